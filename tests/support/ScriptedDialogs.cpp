/*
 * Both message methods end in Answer, which records the message, runs OnMessage and then takes the
 * next scripted answer or else the caller's default. The pickers draw on the shared PickedPaths
 * queue, unless PickInFolder or PickedLists answers first.
 */
#include "tests/support/ScriptedDialogs.h"

bool TScriptedDialogs::Answer(const TShownMsg &Msg, bool Unattended) {
    Shown.append(Msg);
    // Runs before the queue is read, so the callback can still add the answer to this very
    // message.
    if (OnMessage)
        OnMessage(Msg.Text);
    if (!Answers.isEmpty())
        return Answers.takeFirst();
    return Unattended;
}

bool TScriptedDialogs::ShowMsg(const QString &Text, TAlignment, unsigned char Kind, int Seconds) {
    // Unscripted, a question with no countdown gives false; one with 10 seconds gives true.
    return Answer({Text, Kind, Seconds, false}, !(Kind == mkConfirm && Seconds <= 0));
}

bool TScriptedDialogs::AskDefaultNo(const QString &Text, TAlignment, int Seconds) {
    return Answer({Text, mkConfirm, Seconds, true}, false);
}

QString TScriptedDialogs::NextPath() {
    return PickedPaths.isEmpty() ? QString() : PickedPaths.takeFirst();
}
QString TScriptedDialogs::OpenFileName(const QString &, const QString &Folder, const QString &) {
    if (PickInFolder)
        return PickInFolder(Folder);
    return NextPath();
}
QStringList TScriptedDialogs::OpenFileNames(const QString &, const QString &, const QString &) {
    if (!PickedLists.isEmpty())
        return PickedLists.takeFirst();
    const QString Path = NextPath();
    return Path.isEmpty() ? QStringList() : QStringList{Path};
}
QString TScriptedDialogs::SaveFileName(const QString &, const QString &, const QString &,
                                       const QString &) {
    return NextPath();
}
QString TScriptedDialogs::FolderName(const QString &, const QString &) {
    return NextPath();
}

QStringList TScriptedDialogs::Texts() const {
    QStringList Out;
    for (const TShownMsg &M : Shown)
        Out.append(M.Text);
    return Out;
}
