/*
 * Puts one group's profile on a unit's card in a fixed sequence: the records are saved to the
 * group folder, the card is formatted, the site is zipped onto it, loose files are copied, the
 * stop's floor prompt is added and the card is committed. WriteProfile drives the other methods
 * and turns a failed step into an error dialog and false. A file that fails to copy is instead
 * collected in Missing and the run goes on, so the closing message is built from Missing and
 * FirmwareMissing.
 */
#include "refuge/RefugeCard.h"

#include "common/ACommon.h"
#include "common/Dialogs.h"
#include "common/PCommon.h"
#include "common/ZipWriter.h"
#include "lantern/CardFiles.h"
#include "refuge/RefugeStops.h"

#include <QDir>
#include <QFileInfo>

// The prefix is the same literal that the exchange store and the import rules set as
// ArchivePrefix; the three have to change together.
QString RefugeArchiveName(const QString &Site) {
    return QStringLiteral("PROFILE_RFG_") + Site + QStringLiteral(".ZIP");
}

QString RefugeGroupFolder(const QString &Site, int Group) {
    return RFGSitesDir + QLatin1Char('/') + Site + QLatin1Char('/') + QString::number(Group);
}

QString TRefugeCardWriter::CompletionText() const {
    QString Text = RefugeText::Done;
    if (!Missing.isEmpty())
        Text += QStringLiteral("\r\n\r\n") + RefugeText::NotWritten + QStringLiteral("\r\n") +
                Missing.join(QStringLiteral("\r\n"));
    // Both notes can appear at once: firmware that failed to copy is in Missing and sets the flag
    // as well, while firmware not found in FirmwareDir sets the flag alone.
    if (FirmwareMissing)
        Text += QStringLiteral("\r\n\r\n") + RefugeText::NoFirmware;
    return Text;
}

bool TRefugeCardWriter::FormatCard(TCardVolume &Card, IProgress *Progress, QString &ErrStr) {
    CardTitle(Progress, QStringLiteral("Preparing SD, please wait"));
    CardPhase(Progress, TCardPhase::Formatting);
    Progress::GroupBar(Progress, 0);
    Progress::FileBar(Progress, 0);
    Progress::Status(Progress, QStringLiteral("Erasing old files."));
    Progress::Log(Progress, QStringLiteral("Formatting SD"));
    QStringList Lines;
    QString FormatErr;
    if (!Card.Format(TLanternCardWriter::ChooseFAT32(Card, SizeHint), RefugeVolumeLabel, Lines,
                     FormatErr, Progress)) {
        ErrStr =
            QStringLiteral("Format of SD Failed!\r\nDrive = \"") + Card.Id() + QLatin1Char('"');
        if (!FormatErr.isEmpty())
            ErrStr += QStringLiteral("\r\n") + FormatErr;
        return false;
    }
    CardPhase(Progress, TCardPhase::Writing);
    Progress::Log(Progress, QString());
    // The format's report lines are logged only after it has succeeded; on failure FormatErr alone
    // reaches the user, through ErrStr.
    for (const QString &Line : Lines)
        Progress::Log(Progress, Line);
    CardTitle(Progress, QStringLiteral("Writing to SD"));
    Progress::Log(Progress, QStringLiteral("Creating profile"));
    return true;
}

bool TRefugeCardWriter::WriteArchive(const QString &Root, const QString &Site, IProgress *Progress,
                                     QString &ErrStr) {
    const QString SiteFolder = RFGSitesDir + QLatin1Char('/') + Site;
    // A site folder without files gives no archive and still counts as success, so the card is
    // then written without a ZIP.
    if (FilesBelow(SiteFolder).isEmpty())
        return true;
    CardPhase(Progress, TCardPhase::Archiving);
    Progress::FileBar(Progress, 0);
    Progress::Log(Progress, QStringLiteral("Creating profile ZIP . . ."));
    TZipWriter Zip;
    // The chain stops at the first failure, so ErrStr keeps that step's message. AddFolder signals
    // failure with a negative number; zero is accepted.
    const bool Ok =
        Zip.Open(Root + QLatin1Char('/') + RefugeArchiveName(Site), true, ErrStr) &&
        Zip.AddFolder(SiteFolder, RFGSitesDir, ErrStr) >= 0 &&
        Zip.Close(ErrStr, [Progress](int Done, int Total) {
            // Rounded percentage: 2 of 3 gives (200 + 1) / 3 = 67. A total of 0 shows 100 instead
            // of dividing by zero.
            Progress::FileBar(Progress, Total > 0 ? (Done * 100 + Total / 2) / Total : 100);
            Progress::Yield(Progress);
        });
    if (!Ok)
        return false;
    Progress::Log(Progress, QStringLiteral("Finished creating profile ZIP."));
    CardPhase(Progress, TCardPhase::Writing);
    return true;
}

// Copies one file and records the outcome instead of returning it, so one failure does not stop
// the rest. Source and target are listed before the attempt, which keeps failed pairs in the error
// panel; Copied gets the target only on success.
void TRefugeCardWriter::CopyListed(const QString &Source, const QString &Target,
                                   const QString &Shown) {
    QString Err;
    Errors.Sources << Source;
    Errors.Destinations << Target;
    if (!QFileInfo(Source).isFile() ||
        CopyOneFile(Source, Target, false, false, false, false, Err) != 0) {
        ShowErrors = true;
        Missing << Shown;
        return;
    }
    Errors.Copied << Target;
}

void TRefugeCardWriter::TransferProfile(const QString &Root, const QString &CurPath,
                                        IProgress *Progress) {
    Progress::Log(Progress, QStringLiteral("Transferring working profile . . ."));
    Errors.Sources << QString();
    Errors.Destinations << QString();
    Errors.Copied << QString();
    for (const char *Name : {"ID.DAT", "SETUP.CFG", "pis1.abs"})
        CopyListed(CurPath + QLatin1Char('/') + QLatin1String(Name),
                   Root + QLatin1Char('/') + QLatin1String(Name), QLatin1String(Name));
    // The firmware is found whatever the case of its name, but is written to the card in the
    // spelling of RefugeFirmwareFile.
    const QString Firmware = FindEntryNoCase(FirmwareDir, RefugeFirmwareFile);
    if (Firmware.isEmpty()) {
        FirmwareMissing = true;
    } else {
        // CopyListed returns nothing, so a longer Missing list is the sign that the firmware copy
        // failed: 2 entries before and 3 after set the flag.
        const int Before = int(Missing.size());
        CopyListed(Firmware, Root + QLatin1Char('/') + RefugeFirmwareFile, RefugeFirmwareFile);
        FirmwareMissing = Missing.size() > Before;
    }
    const QString Prompts = Root + QStringLiteral("/PROMPTS.SYS");
    QDir().mkpath(Prompts);
    const QStringList Files =
        QDir(SysPromptsDir).entryList(QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    // An empty prompts folder is reported as one entry. The loop below then does not run, so its
    // division by Files.size() never meets zero.
    if (Files.isEmpty())
        Missing << QStringLiteral("PROMPTS.SYS (no system prompts in ") + SysPromptsDir +
                       QLatin1Char(')');
    for (int I = 0; I < Files.size(); ++I) {
        CopyListed(SysPromptsDir + QLatin1Char('/') + Files[I],
                   Prompts + QLatin1Char('/') + Files[I],
                   QStringLiteral("PROMPTS.SYS/") + Files[I]);
        Progress::FileBar(Progress, int((I + 1) * 100 / Files.size()));
        Progress::Yield(Progress);
    }
}

bool TRefugeCardWriter::WriteProfile(TCardVolume &Card, const TRefugeJob &Job, TDM &Data,
                                     IProgress *Progress, QString &ErrStr) {
    // Results of an earlier run are cleared first, so the same writer can be used for several
    // cards.
    ErrStr.clear();
    Missing.clear();
    FirmwareMissing = false;
    Errors.Clear();
    ShowErrors = false;
    // Asked before anything is written. Declining returns false with a message in ErrStr but,
    // unlike the failures below, shows no error dialog.
    if (!ShowMsg(RefugeText::FormatQuestion, taCenter, mkConfirm, 0)) {
        ErrStr = QStringLiteral("Cancelled.");
        return false;
    }
    const QString CurPath = RefugeGroupFolder(Job.Site, Job.Group);
    auto Fail = [&ErrStr](int Seconds) {
        ShowMsg(ErrStr, taCenter, mkError, Seconds);
        return false;
    };
    // Saved first because the archive and the profile copy both read this folder. A failure here
    // ends the run with the card not yet formatted.
    if (!Job.Records->WriteSUs(CurPath, ErrStr))
        return Fail(10);
    if (!FormatCard(Card, Progress, ErrStr))
        return Fail(10);
    QString Root;
    if (!Card.Root(Root, ErrStr))
        return Fail(10);
    // The group's tables go onto the card and into the archive: they are closed first. The data
    // module's connections belong to the caller's thread: the tables are handled there.
    Progress::OnOwnerThread(Progress, [&Data] {
        CloseStopTable(Data);
        Data.Site1.Close();
        Data.SiteDB1.Disconnect();
    });
    if (!WriteArchive(Root, Job.Site, Progress, ErrStr))
        return Fail(10);
    TransferProfile(Root, CurPath, Progress);

    CardTitle(Progress, QStringLiteral("Transferring Final Files . . ."));
    // These plain values are filled on the owner thread, so PrepPI can work from them afterwards
    // without touching the tables. The stop table is opened again only now, after its file has
    // been zipped and copied.
    bool StopsOpen = false;
    QString Symbol;
    TPINames Names;
    Progress::OnOwnerThread(Progress, [&] {
        StopsOpen = OpenStopTable(Data, CurPath, ErrStr);
        if (StopsOpen) {
            Symbol = StopSymbol(Data, Job.Stop);
            Names = PINamesOf(Data);
        }
    });
    if (!StopsOpen)
        return Fail(5);
    Progress::GroupBar(Progress, 50);
    QString Prompt;
    // A floor prompt that could not be placed is not fatal: its name joins Missing and the card is
    // still committed.
    if (!PrepPI(Root, Job.Stop, Symbol, Names, Prompt))
        Missing << Prompt;
    Progress::GroupBar(Progress, 100);
    if (!Card.Commit(ErrStr, Progress))
        return Fail(10);
    Progress::GroupBar(Progress, 0);
    // Missing files outrank absent firmware. Firmware that was never found gives a warning for 5
    // seconds; once Missing has an entry, the message is an error for 10.
    ShowMsg(CompletionText(), taCenter,
            !Missing.isEmpty() ? mkError
            : FirmwareMissing  ? mkWarning
                               : mkInformation,
            Missing.isEmpty() ? 5 : 10);
    return true;
}
