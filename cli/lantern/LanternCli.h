#pragma once
// Helpers shared by the lantern-line commands.
#include "cli/Cli.h"
#include "cli/ConsoleProgress.h"
#include "common/Dialogs.h"
#include "lantern/SetupRecords.h"
#include "lantern/Sites.h"

#include <QJsonObject>
#include <QString>
#include <cstdio>

namespace LanternCli {
// The group named Group (or numbered so, when no group has that name); 0 when none.
int ResolveGroup(TSiteTree &Tree, const QString &Site, const QString &Group, QString &ErrStr);
// The message when SiteExists said no: "does not exist" + Suffix, or the reason the site list
// could not be opened.
QString MissingSite(const QString &Site, const QString &ErrStr, const QString &Suffix);
// The fields of the two records as JSON (texts, words, the numbers and codes unpacked).
void RecordsJson(const TIDRec &IDR, const TSetUp4 &SU4, QJsonObject &Id4, QJsonObject &Setup);
// Reads ID.DAT and SETUP.CFG of the folder Dir; Cli::Success, or the failure after its message.
int ReadFolderRecords(const QString &Dir, TIDRec &IDR, TSetUp4 &SU4);

// Errors go to stderr below the progress line; the result (the card is complete, with its
// warnings) goes to stdout on a line of its own. The questions of a card write are answered
// "Yes": running the command is the technician's answer.
class TCardDialogs : public TConsoleDialogs {
public:
    // Quiet keeps the messages off the console (the reference card of plv card verify).
    explicit TCardDialogs(bool Quiet = false) : FQuiet(Quiet) {}
    bool ShowMsg(const QString &Text, TAlignment, unsigned char Kind, int) override {
        if (Kind == mkConfirm || FQuiet)
            return true;
        const QString Lines = QString(Text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (Kind == mkError) {
            Cli::EndProgressLine();
            std::fprintf(stderr, "%s\n", Lines.toLocal8Bit().constData());
        } else {
            Cli::PrintResult(Lines);
        }
        return true;
    }

private:
    bool FQuiet = false;
};
} // namespace LanternCli
