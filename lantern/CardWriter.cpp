#include "lantern/CardWriter.h"

#include "common/PCommon.h"
#include "common/ACommon.h"
#include "common/Dialogs.h"
#include "common/ZipWriter.h"
#include "data/DataMod.h"
#include "lantern/CardFiles.h"
#include "lantern/SetupParams.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <functional>

namespace {

void Title(IProgress *P, const QString &Text) {
    CardTitle(P, Text);
}
void Phase(IProgress *P, TCardPhase Value) {
    CardPhase(P, Value);
}

// Runs the jobs (on the thread pool when Parallel), keeping the window alive and the file bar
// moving; the results come back in job order.
QList<TPrepResult> RunPrepJobs(const QList<std::function<TPrepResult()>> &Jobs, bool Parallel,
                               IProgress *Progress) {
    QList<TPrepResult> Results;
    if (!Parallel || Jobs.size() < 2) {
        for (int I = 0; I < Jobs.size(); ++I) {
            Results << Jobs[I]();
            Progress::FileBar(Progress, int((I + 1) * 100 / Jobs.size()));
            Progress::Yield(Progress);
        }
        return Results;
    }
    QFuture<TPrepResult> Future =
        QtConcurrent::mapped(Jobs, [](const std::function<TPrepResult()> &Job) { return Job(); });
    while (!Future.isFinished()) {
        const int Done = Future.progressValue();
        Progress::FileBar(Progress, int(Done * 100 / Jobs.size()));
        Progress::Yield(Progress);
        QThread::msleep(10);
    }
    Progress::FileBar(Progress, 100);
    return Future.results();
}

QString SiteArchiveName(const QString &Site) {
    return QStringLiteral("PROFILE_") + Site + QStringLiteral(".ZIP");
}

void AppendLines(QStringList &Target, const QStringList &Lines) {
    Target.append(QString());
    Target.append(Lines);
}

} // namespace

bool VoiceMailNumberMissing(const TSetUp4 &SU4) {
    return FlagBit(SU4, &TSetUp4::SU_Flag1, SetupBits::VoiceMailOn) &&
           UnpackCode(SU4.SU_PhoneNo4).isEmpty();
}

void TLanternCardWriter::DriveChanged() {
    FFormat = false;
    FFormattedId.clear();
}

bool TLanternCardWriter::ChooseFAT32(TCardVolume &Card, qint64 SizeHint) {
    TDriveInfo Info;
    QString Err;
    qint64 Size = Card.Info(Info, Err) ? Info.Size : 0;
    if (Size <= 0)
        Size = SizeHint;
    return Size <= 0 || Size >= (qint64(1) << 31);
}

void TLanternCardWriter::ShowNotices(const QStringList &Texts, IProgress *Progress) {
    for (const QString &Text : Texts) {
        Notices << Text;
        if (Progress)
            Progress->Notice(Text, mkConfirm, 5);
    }
}

bool TLanternCardWriter::CopyGroups(const QStringList &Sources, const QStringList &Dests,
                                    IProgress *Progress) {
    QStringList From, To, Log;
    const bool Ok =
        CopyFileGroups(Sources, Dests, From, To, Log, Progress, false, false, false, false, false);
    if (!Ok)
        ShowErrors = true;
    AppendLines(Errors.Sources, From);
    AppendLines(Errors.Destinations, To);
    AppendLines(Errors.Copied, Log);
    return Ok;
}

bool TLanternCardWriter::FormatUSB(TCardVolume &Card, bool Required, IProgress *Progress) {
    if (FFormat && FFormattedId != Card.Id())
        DriveChanged();
    if ((Required || !FFormat) && !ShowMsg(CardText::FormatUSBQuestion, taCenter, mkConfirm, 0))
        return false;
    if (FFormat)
        return true;
    QStringList Lines;
    QString Err;
    if (!Card.Format(false, UpdateVolumeLabel, Lines, Err, Progress)) {
        ShowMsg(QStringLiteral("Format of USB Stick Failed!\r\nDrive = \"") + Card.Id() +
                    QStringLiteral("\"") +
                    (Err.isEmpty() ? QString() : QStringLiteral("\r\n") + Err),
                taCenter, mkError, 10);
        return false;
    }
    Progress::Log(Progress, QString());
    for (const QString &Line : Lines)
        Progress::Log(Progress, Line);
    FFormat = true;
    FFormattedId = Card.Id();
    return true;
}

bool TLanternCardWriter::WriteProfile(TCardVolume &Card, const TProfileJob &Job,
                                      IProgress *Progress, QString &ErrStr) {
    ErrStr.clear();
    Notices.clear();
    TLanternRecords &R = *Job.Records;
    const int Model = ModelIndexOfHardware(R.SU4.HardwareVer);
    if (!ShowMsg(ProfileWriteConfirmation(Model), taCenter, mkConfirm, 0)) {
        ErrStr = QStringLiteral("Cancelled.");
        return false;
    }
    if (VoiceMailNumberMissing(R.SU4)) {
        ErrStr = CardText::VoiceMailMissing;
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return false;
    }
    const QString CurPath = SitesDir + QLatin1Char('/') + Job.Site + QLatin1Char('/') +
                            QString::number(Job.Group) + QLatin1Char('/') +
                            QString::number(Job.Car);
    R.SU4.FirmwareVer = uint16_t(FirmwareWord(LineFirmwareVer));
    if (!R.WriteSUs(CurPath, ErrStr)) {
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return false;
    }

    Progress::GroupBar(Progress, 0);
    Progress::FileBar(Progress, 0);
    Title(Progress, QStringLiteral("Preparing SD/USB, please wait"));
    Phase(Progress, TCardPhase::Formatting);
    Progress::Status(Progress, QStringLiteral("Erasing old files."));
    Progress::Log(Progress, QStringLiteral("Formatting SD/USB"));
    QStringList Lines;
    QString FormatErr;
    if (!Card.Format(ChooseFAT32(Card, SizeHint), LanternModelInfo(Model).VolumeLabel, Lines,
                     FormatErr, Progress)) {
        ErrStr = QStringLiteral("Format of SD/USB Failed!\r\nDrive = \"") + Card.Id() +
                 QStringLiteral("\"");
        if (!FormatErr.isEmpty())
            ErrStr += QStringLiteral("\r\n") + FormatErr;
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return false;
    }
    Progress::Log(Progress, QString());
    for (const QString &Line : Lines)
        Progress::Log(Progress, Line);
    Phase(Progress, TCardPhase::Writing);
    Title(Progress, QStringLiteral("Writing to SD/USB"));
    Progress::Log(Progress, QStringLiteral("Creating profile"));
    QString X;
    if (!Card.Root(X, ErrStr)) {
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return false;
    }
    // The car's tables go onto the card and into the archive: they are closed first.
    if (DM) {
        DM->PIs1.Close();
        DM->PIsDB1.Disconnect();
        DM->ADs1.Close();
        DM->ADsDB1.Disconnect();
        DM->Site1.Close();
        DM->SiteDB1.Disconnect();
    }
    Errors.Clear();
    ShowErrors = false;

    // Site archive.
    const QString SiteFolder = SitesDir + QLatin1Char('/') + Job.Site;
    const QString Archive = X + QLatin1Char('/') + SiteArchiveName(Job.Site);
    const QStringList SiteFiles = FilesBelow(SiteFolder);
    if (!SiteFiles.isEmpty()) {
        Phase(Progress, TCardPhase::Archiving);
        Progress::Log(Progress, QStringLiteral("Creating profile ZIP . . ."));
        TZipWriter Zip;
        bool Zipped = Zip.Open(Archive, true, ErrStr);
        for (const QString &File : SiteFiles)
            Zipped = Zipped && Zip.AddFile(File, ZipEntryName(File, SitesDir), ErrStr);
        Zipped = Zipped && Zip.Close(ErrStr, [Progress](int Done, int Total) {
            Progress::FileBar(Progress, Total > 0 ? (Done * 100 + Total / 2) / Total : 100);
            Progress::Yield(Progress);
        });
        if (!Zipped) {
            ShowMsg(ErrStr, taCenter, mkError, 10);
            return false;
        }
        Progress::Log(Progress, QStringLiteral("Finished creating profile ZIP."));
        Phase(Progress, TCardPhase::Writing);
        if (Job.Site == QStringLiteral("Quick Import"))
            QFile::remove(Archive);
    }

    QString Err;
    if (DM && DM->LoadSite(SiteFolder, Err)) {
        QString FilterErr;
        QString Quoted = Job.GroupName;
        Quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        DM->Site1.SetFilter(QStringLiteral("GRPNAME = '") + Quoted + QLatin1Char('\''), FilterErr);
        DM->Site1.SetFiltered(true, FilterErr);
    }

    Progress::Log(Progress, QStringLiteral("Transferring working profile . . ."));
    TCardContext C = CardContextOf(R.SU4, CurPath);
    C.WriteUSBDrivers = Job.WriteUSBDrivers;
    const TTransferList Transfer = TransferList(C, X);
    CopyGroups(Transfer.Sources, Transfer.Dests, Progress);

    // PI pictures and announcements.
    Title(Progress, QStringLiteral("Transferring Final Files . . ."));
    TDM LocalData;
    TDM *Data = DM ? DM : &LocalData;
    if (!Data->LoadPIs(CurPath, ErrStr)) {
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return false;
    }
    Progress::GroupBar(Progress, 20);
    Progress::FileBar(Progress, 0);
    TTable &PIs = Data->PIs1;
    if (PIs.Locate(QStringLiteral("IDX"), 0, false))
        PIs.Delete(Err);
    const TPINames Names = [Data] {
        TDM *Saved = DM;
        DM = Data;
        TPINames N = PINamesFromDataModule();
        DM = Saved;
        return N;
    }();
    QList<int> PIRows;
    QList<std::function<TPrepResult()>> Jobs;
    for (PIs.First(); !PIs.Eof(); PIs.Next()) {
        const int Idx = PIs.AsInteger(QStringLiteral("IDX"));
        const QString Name = PIs.AsString(QStringLiteral("NAME"));
        PIRows << PIs.RecNo();
        Jobs << [C, X, Idx, Name, &Names] { return PrepPI(C, X, Idx, Name, Names); };
    }
    const QList<TPrepResult> PIResults = RunPrepJobs(Jobs, Parallel, Progress);
    for (int I = 0; I < PIResults.size(); ++I) {
        ShowNotices(PIResults[I].Notices, Progress);
        if (PIResults[I].NameCleared) {
            PIs.MoveTo(PIRows[I]);
            if (PIs.Edit() && PIs.SetFieldValue(QStringLiteral("NAME"), QString(), Err))
                PIs.Post(Err);
        }
    }
    PIs.Close();
    Data->PIsDB1.Disconnect();
    QDir().mkpath(X + QStringLiteral("/PROMPTS.FLR"));
    for (const char *Name : {"/F100.WAV", "/F101.WAV"})
        if (QFileInfo(FloorPromptsDir + QLatin1String(Name)).isFile())
            CopyOneFile(FloorPromptsDir + QLatin1String(Name),
                        X + QStringLiteral("/PROMPTS.FLR") + QLatin1String(Name), false, false,
                        false, false, Err);

    // Advertisements.
    if (!Data->LoadADs(CurPath, ErrStr)) {
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return false;
    }
    Progress::GroupBar(Progress, 40);
    Jobs.clear();
    Jobs << [C, X] { return PrepAd(C, X, QString(), 0); };
    TTable &Ads = Data->ADs1;
    for (Ads.First(); !Ads.Eof(); Ads.Next()) {
        const int Idx = Ads.AsInteger(QStringLiteral("IDX"));
        const QString Name = Ads.AsString(QStringLiteral("NAME"));
        Jobs << [C, X, Idx, Name] { return PrepAd(C, X, Name, Idx); };
    }
    Ads.Close();
    Data->ADsDB1.Disconnect();
    for (const TPrepResult &Result : RunPrepJobs(Jobs, Parallel, Progress))
        ShowNotices(Result.Notices, Progress);

    const QString SourceAds = X + QStringLiteral("/SOURCE.ADS");
    const QStringList Sources = FilesBelow(SourceAds);
    if (QFileInfo(Archive).isFile() && !Sources.isEmpty()) {
        Progress::Log(Progress, QStringLiteral("Adding source ADs . . ."));
        TZipWriter Zip;
        bool Zipped = Zip.Open(Archive, false, ErrStr);
        for (const QString &File : Sources)
            Zipped = Zipped && Zip.AddFile(File, ZipEntryName(File, X), ErrStr);
        if (!Zipped || !Zip.Close(ErrStr)) {
            ShowMsg(ErrStr, taCenter, mkError, 10);
            return false;
        }
    }

    // Logo, system pictures, glyphs and the USB access code.
    Progress::GroupBar(Progress, 60);
    ShowNotices(PrepLogo(C, X).Notices, Progress);
    Progress::GroupBar(Progress, 80);
    ShowNotices(PrepSys(C, X).Notices, Progress);
    Progress::GroupBar(Progress, 100);
    PrepDT(C, X);
    if (!SaveAdKey(R.SU4, X, ErrStr) || !Card.Commit(ErrStr, Progress)) {
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return false;
    }
    Progress::GroupBar(Progress, 0);
    ShowMsg(CardText::ProfileDone, taCenter, mkInformation, 5);
    FFormat = true;
    FFormattedId = Card.Id();
    return true;
}

bool TLanternCardWriter::WriteSetup(TCardVolume &Card, TLanternRecords &Records,
                                    const QString &CurPath, IProgress *Progress, QString &ErrStr) {
    ErrStr.clear();
    if (VoiceMailNumberMissing(Records.SU4)) {
        ErrStr = CardText::VoiceMailMissingOneLine;
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return false;
    }
    if (!FormatUSB(Card, false, Progress)) {
        ErrStr = QStringLiteral("The card was not formatted.");
        return false;
    }
    QString X;
    if (!Records.WriteSUs(CurPath, ErrStr) || !Card.Root(X, ErrStr)) {
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return false;
    }
    Errors.Clear();
    ShowErrors = false;
    CopyGroups({ExcludeTrailingSeparator(CurPath) + QStringLiteral("/*.DAT")},
               {X + QLatin1Char('/')}, Progress);
    if (!SaveAdKey(Records.SU4, X, ErrStr) || !Card.Commit(ErrStr, Progress)) {
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return false;
    }
    ShowMsg(CardText::SetupDone, taCenter, mkInformation, 5);
    FFormat = true;
    FFormattedId = Card.Id();
    return true;
}

bool TLanternCardWriter::ExportFiles(TCardVolume &Card, const TSetUp4 &SU4, const QString &Mask,
                                     const QString &Done, IProgress *Progress, QString &ErrStr) {
    ErrStr.clear();
    if (!FormatUSB(Card, false, Progress)) {
        ErrStr = QStringLiteral("The card was not formatted.");
        return false;
    }
    QString X;
    if (!Card.Root(X, ErrStr)) {
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return false;
    }
    Errors.Clear();
    ShowErrors = false;
    CopyGroups({Mask}, {X + QLatin1Char('/')}, Progress);
    if (!SaveAdKey(SU4, X, ErrStr) || !Card.Commit(ErrStr, Progress)) {
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return false;
    }
    ShowMsg(Done, taCenter, mkInformation, 5);
    FFormat = true;
    FFormattedId = Card.Id();
    return true;
}

bool TLanternCardWriter::WriteFirmware(TCardVolume &Card, const TSetUp4 &SU4, IProgress *Progress,
                                       QString &ErrStr) {
    return ExportFiles(Card, SU4, FirmwareDir + QStringLiteral("/QV*.ROM"), CardText::FirmwareDone,
                       Progress, ErrStr);
}

bool TLanternCardWriter::WriteUSBDrivers(TCardVolume &Card, const TSetUp4 &SU4, IProgress *Progress,
                                         QString &ErrStr) {
    return ExportFiles(Card, SU4, USBDir + QStringLiteral("/*.ROM"), CardText::DriversDone,
                       Progress, ErrStr);
}
