#pragma once
// A dialog service for tests: records every message and answers from a queue of scripted
// answers (or as an unattended countdown would when the queue is empty).
#include "common/Dialogs.h"

#include <QList>
#include <QStringList>
#include <functional>

struct TShownMsg {
    QString Text;
    unsigned char Kind = 0;
    int Seconds = 0;
    bool DefaultNo = false; // asked with "&No" as the default answer
};

class TScriptedDialogs : public IDialogService {
public:
    TScriptedDialogs() { FPrevious = SetDialogService(this); }
    ~TScriptedDialogs() override { SetDialogService(FPrevious); }

    QList<TShownMsg> Shown;
    QList<bool> Answers;     // for ShowMsg
    QStringList PickedPaths; // for the pickers; empty text = cancelled
    // For the multi-file picker; an empty list = cancelled. While there is none, the picker
    // takes one path of PickedPaths.
    QList<QStringList> PickedLists;
    // When set, answers the single-file picker while it is open, given the folder it opens at
    // (a test can look at that folder then).
    std::function<QString(const QString &Folder)> PickInFolder;
    // When set, called with each message as it is shown (a test can look at the window then).
    std::function<void(const QString &Text)> OnMessage;

    bool ShowMsg(const QString &Text, TAlignment Alignment, unsigned char Kind,
                 int Seconds) override;
    // Recorded as a question (mkConfirm) with DefaultNo set; unscripted, it is answered "&No".
    bool AskDefaultNo(const QString &Text, TAlignment Alignment, int Seconds) override;
    QString OpenFileName(const QString &, const QString &, const QString &) override;
    QStringList OpenFileNames(const QString &, const QString &, const QString &) override;
    QString SaveFileName(const QString &, const QString &, const QString &,
                         const QString &) override;
    QString FolderName(const QString &, const QString &) override;

    QStringList Texts() const;

private:
    bool Answer(const TShownMsg &Msg, bool Unattended);
    QString NextPath();
    IDialogService *FPrevious = nullptr;
};
