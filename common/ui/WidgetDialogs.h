#pragma once
// The dialog service of the window program: the message dialog and Qt's file pickers.
#include "common/Dialogs.h"

class TWidgetDialogs : public IDialogService {
public:
    bool ShowMsg(const QString &Text, TAlignment Alignment, unsigned char Kind,
                 int Seconds) override;
    bool AskDefaultNo(const QString &Text, TAlignment Alignment, int Seconds) override;
    // A modeless message dialog, deleted when its countdown or "&OK" closes it.
    void ShowNotice(const QString &Text, TAlignment Alignment, unsigned char Kind,
                    int Seconds) override;
    QString OpenFileName(const QString &Caption, const QString &Folder,
                         const QString &Filter) override;
    QStringList OpenFileNames(const QString &Caption, const QString &Folder,
                              const QString &Filter) override;
    QString SaveFileName(const QString &Caption, const QString &Folder, const QString &FileName,
                         const QString &Filter) override;
    QString FolderName(const QString &Caption, const QString &Folder) override;
};
