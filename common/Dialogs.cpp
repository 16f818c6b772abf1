/*
 * Passes the program's messages to the installed dialog service, or to a static console object
 * when none is installed. The service is looked up on every call, so a change takes effect with
 * the next message. Only a pointer is kept, so a service must outlive its installation.
 */
#include "common/Dialogs.h"

#include "common/Progress.h"

#include <cstdio>

namespace {
TConsoleDialogs ConsoleDialogs;
IDialogService *Current = nullptr;
} // namespace

IDialogService &Dialogs() {
    return Current ? *Current : ConsoleDialogs;
}

IDialogService *SetDialogService(IDialogService *Service) {
    IDialogService *Previous = Current;
    Current = Service;
    return Previous;
}

QString MsgKindCaption(unsigned char Kind) {
    switch (Kind) {
    case mkWarning:
        return QStringLiteral("Warning");
    case mkError:
        return QStringLiteral("Error");
    case mkInformation:
        return QStringLiteral("Information");
    case mkConfirm:
        return QStringLiteral("Confirm");
    default:
        return QString();
    }
}

bool TConsoleDialogs::ShowMsg(const QString &Text, TAlignment, unsigned char Kind, int Seconds) {
    // Line ends are unified on a copy, so no line is printed with a stray carriage return.
    const QStringList Lines = QString(Text)
                                  .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                  .split(QLatin1Char('\n'));
    for (const QString &Line : Lines)
        std::fprintf(stderr, "%s\n", Line.toLocal8Bit().constData());
    // A confirmation with Seconds 0 gives false; one with 10 seconds gives true, as does an error
    // with 0.
    return !(Kind == mkConfirm && Seconds <= 0);
}

bool ShowMsg(const QString &Text, TAlignment Alignment, unsigned char Kind, int Seconds) {
    return Dialogs().ShowMsg(Text, Alignment, Kind, Seconds);
}

bool AskDefaultNo(const QString &Text, TAlignment Alignment, int Seconds) {
    return Dialogs().AskDefaultNo(Text, Alignment, Seconds);
}

void ShowNotice(const QString &Text, TAlignment Alignment, unsigned char Kind, int Seconds) {
    Dialogs().ShowNotice(Text, Alignment, Kind, Seconds);
}

// Shows nothing by default and answers by the same rule as the console service.
bool IProgress::Notice(const QString &Text, int Kind, int Seconds) {
    (void)Text;
    return !(Kind == mkConfirm && Seconds <= 0);
}
