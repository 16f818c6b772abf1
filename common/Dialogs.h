#pragma once
// The one way the program talks to the user: messages and file/folder pickers. The window
// program installs the widget implementation, the plv tool a console one, tests a scripted one.
#include <QString>
#include <QStringList>

enum TAlignment { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };

enum TMsgKind : unsigned char {
    mkWarning = 0,
    mkError = 1,
    mkInformation = 2,
    mkConfirm = 3,
};

class IDialogService {
public:
    virtual ~IDialogService() = default;
    // Returns false only when the user answered "&No".
    virtual bool ShowMsg(const QString &Text, TAlignment Alignment, unsigned char Kind,
                         int Seconds) = 0;
    // A Yes/No question whose safe answer is "&No" (a removal that cannot be undone): "&No" is
    // the default button, so Enter, Escape and the countdown all keep things as they are. True
    // only when the user answered "&Yes". A service without its own form asks the plain
    // question without a countdown, which an unattended service answers "&No".
    virtual bool AskDefaultNo(const QString &Text, TAlignment Alignment, int Seconds) {
        (void)Seconds;
        return ShowMsg(Text, Alignment, mkConfirm, 0);
    }
    // A message that asks nothing (information, a warning) and holds no work up: the window
    // program shows it beside the work, which goes on, until its countdown or "&OK" closes it.
    // The default shows it as ShowMsg does. A confirmation is a question: ShowMsg asks it.
    virtual void ShowNotice(const QString &Text, TAlignment Alignment, unsigned char Kind,
                            int Seconds) {
        ShowMsg(Text, Alignment, Kind, Seconds);
    }
    // Pickers return the chosen path, or an empty text when cancelled.
    virtual QString OpenFileName(const QString &Caption, const QString &Folder,
                                 const QString &Filter) = 0;
    // Several files at once, in the order chosen; an empty list when cancelled.
    virtual QStringList OpenFileNames(const QString &Caption, const QString &Folder,
                                      const QString &Filter) = 0;
    virtual QString SaveFileName(const QString &Caption, const QString &Folder,
                                 const QString &FileName, const QString &Filter) = 0;
    virtual QString FolderName(const QString &Caption, const QString &Folder) = 0;
};

// The service in force; a console service until another one is installed.
IDialogService &Dialogs();
// Installs a service (not owned); nullptr restores the console service. Returns the previous one.
IDialogService *SetDialogService(IDialogService *Service);

// Writes each message to stderr and answers as an unattended countdown would: "&OK"/"&Yes" for
// timed dialogs and for plain messages, "&No" for a real question (kind 3 with no countdown).
class TConsoleDialogs : public IDialogService {
public:
    bool ShowMsg(const QString &Text, TAlignment Alignment, unsigned char Kind,
                 int Seconds) override;
    QString OpenFileName(const QString &, const QString &, const QString &) override { return {}; }
    QStringList OpenFileNames(const QString &, const QString &, const QString &) override {
        return {};
    }
    QString SaveFileName(const QString &, const QString &, const QString &,
                         const QString &) override {
        return {};
    }
    QString FolderName(const QString &, const QString &) override { return {}; }
};

// Shows a message through the installed service.
bool ShowMsg(const QString &Text, TAlignment Alignment, unsigned char Kind, int Seconds);
// Asks through the installed service, "&No" being the default answer.
bool AskDefaultNo(const QString &Text, TAlignment Alignment = taCenter, int Seconds = 0);

// Shows a notice through the installed service (IDialogService::ShowNotice).
void ShowNotice(const QString &Text, TAlignment Alignment, unsigned char Kind, int Seconds);

// The caption of each kind.
QString MsgKindCaption(unsigned char Kind);
