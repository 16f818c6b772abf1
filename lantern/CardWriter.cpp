#include "lantern/CardWriter.h"

#include "common/ACommon.h"
#include "common/Dialogs.h"
#include "common/FileLock.h"
#include "common/PCommon.h"
#include "common/WorkPool.h"
#include "common/ZipWriter.h"
#include "data/DataMod.h"
#include "imaging/ScratchMemory.h"
#include "lantern/CardFiles.h"
#include "lantern/CardHistory.h"
#include "lantern/CardVerify.h"
#include "lantern/SetupParams.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <QtConcurrent>
#include <QtEndian>
#include <cstdio>
#include <future>
#include <memory>

namespace {

void Title(IProgress *P, const QString &Text) {
    CardTitle(P, Text);
}
void Phase(IProgress *P, TCardPhase Value) {
    CardPhase(P, Value);
}

QString SiteArchiveName(const QString &Site) {
    return QStringLiteral("PROFILE_") + Site + QStringLiteral(".ZIP");
}

void AppendLines(QStringList &Target, const QStringList &Lines) {
    Target.append(QString());
    Target.append(Lines);
}

// The names of the PI name list of Data (the window's data module or the writer's own).
TPINames PINamesOf(TDM &Data) {
    TDM *Saved = DM;
    DM = &Data;
    TPINames Names = PINamesFromDataModule();
    DM = Saved;
    return Names;
}

// Loads the car's PI and advertisement lists with every repair made (names resolved, the IDX 0
// PI row removed, NAMEs the PI name list does not hold cleared) and closes them again, so the
// tables copied to the card and into the site archive carry the names the pictures are made
// from. The rows come back in list order.
bool LoadCardLists(TDM &Data, const QString &CurPath, QList<TSlotRow> &PIRows,
                   QList<TSlotRow> &AdRows, QString &ErrStr) {
    const QString IDX = QStringLiteral("IDX"), NAME = QStringLiteral("NAME");
    if (!Data.LoadPIs(CurPath, ErrStr))
        return false;
    TTable &PIs = Data.PIs1;
    QString Err;
    if (PIs.Locate(IDX, 0, false))
        PIs.Delete(Err);
    const TPINames Names = PINamesOf(Data);
    for (PIs.First(); !PIs.Eof(); PIs.Next()) {
        TSlotRow Row{PIs.AsInteger(IDX), PIs.AsString(NAME)};
        QString Code;
        if (!Row.Name.isEmpty() && !Names.Find(Row.Name, Code)) {
            if (PIs.Edit() && PIs.SetFieldValue(NAME, QString(), Err))
                PIs.Post(Err);
            Row.Name.clear();
        }
        PIRows << Row;
    }
    PIs.Close();
    Data.PIsDB1.Disconnect();
    if (!Data.LoadADs(CurPath, ErrStr))
        return false;
    TTable &Ads = Data.ADs1;
    for (Ads.First(); !Ads.Eof(); Ads.Next())
        AdRows << TSlotRow{Ads.AsInteger(IDX), Ads.AsString(NAME)};
    Ads.Close();
    Data.ADsDB1.Disconnect();
    return true;
}

// False with the message when a profile of Needed bytes (CardBytesOf) does not fit the card
// CardId of CardSize bytes; a card whose size is unknown is not refused. The file system's tables,
// the folders and the root take their share of a card.
bool ProfileFits(qint64 Needed, qint64 CardSize, const QString &CardId, QString &ErrStr) {
    const qint64 Reserve = 512 * 1024;
    if (CardSize <= 0 || Needed <= CardSize - CardSize / 20 - Reserve)
        return true;
    const qint64 MiB = 1024 * 1024;
    const qint64 CardNeeded = (Needed + Reserve) * 20 / 19;
    ErrStr = QStringLiteral("The card is too small for this profile:\r\n"
                            "it needs a card of at least %1 MiB (%2 MiB of files);\r\n"
                            "the card %3 holds %4 MiB.\r\nThe card was not touched.")
                 .arg((CardNeeded + MiB - 1) / MiB)
                 .arg((Needed + MiB - 1) / MiB)
                 .arg(CardId)
                 .arg(CardSize / MiB);
    return false;
}

// Moves the files made in Stage onto the card's root, stopping at the first file that cannot be
// written (a card pulled or an image deleted is noticed there).
bool MoveStagedFiles(TCardVolume &Card, const QString &Stage, const QString &Root,
                     IProgress *Progress, QString &ErrStr) {
    const QDir From(Stage);
    const auto CardThere = [&Card, &Root] {
        return Card.IsImage() ? QFileInfo(Card.Device()).isFile() : QFileInfo(Root).isDir();
    };
    const auto Gone = [&Card] {
        return QStringLiteral("The card %1 is no longer there.").arg(Card.Id());
    };
    // A file or folder the card's root does not hold yet (in any case) goes over in one rename
    // when both are on one file system, as a card image's staging folder is: a folder of
    // hundreds of pictures is not moved file by file. What is left goes file by file below.
    for (const QString &Name :
         From.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        if (!CardThere()) {
            ErrStr = Gone();
            return false;
        }
        if (FindEntryNoCase(Root, Name).isEmpty())
            (void)std::rename(QFile::encodeName(From.filePath(Name)).constData(),
                              QFile::encodeName(Root + QLatin1Char('/') + Name).constData());
    }
    QStringList Folders, Files;
    QDirIterator It(Stage, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (It.hasNext()) {
        const QFileInfo Entry = It.nextFileInfo();
        (Entry.isDir() ? Folders : Files) << From.relativeFilePath(Entry.filePath());
    }
    Folders.sort();
    Files.sort();
    for (const QString &Folder : Folders)
        if (!CardThere() || !QDir(Root).mkpath(Folder)) {
            ErrStr =
                CardThere()
                    ? QStringLiteral("The folder %1 could not be made on the card.").arg(Folder)
                    : Gone();
            return false;
        }
    qsizetype Done = 0;
    for (const QString &File : Files) {
        QString Reason;
        if (!CardThere()) {
            ErrStr = Gone();
            return false;
        }
        if (MoveScratchFile(From.filePath(File), Root + QLatin1Char('/') + File, Reason) < 0) {
            ErrStr =
                CardThere()
                    ? QStringLiteral("%1 could not be written to the card:\r\n%2").arg(File, Reason)
                    : Gone();
            return false;
        }
        Progress::FileBar(Progress, int(++Done * 100 / Files.size()));
        Progress::Yield(Progress);
    }
    Progress::FileBar(Progress, 100);
    return true;
}

} // namespace

double LineFirmwareVersion(int ModelIndex) {
    switch (ModelIndex) {
    case lmAC:
    case lmDC:
    case lmWQZ:
        return FWVerQV64;
    case lmWQZ2:
        return FWVerQV64WQZ2;
    case lmWQZ3:
        return FWVerQV64WQZ3;
    default:
        return 1.00; // the TQN's version is fixed
    }
}

QString IncompleteCardText(const QStringList &Missing) {
    return QStringLiteral("The card is NOT complete!\r\nThese files of the profile could not be "
                          "written to it:\r\n") +
           Missing.join(QStringLiteral("\r\n"));
}

QString IncompleteExportText(const QStringList &Missing) {
    return QStringLiteral("The export is NOT complete!\r\nThese files could not be written to "
                          "the USB:\r\n") +
           Missing.join(QStringLiteral("\r\n"));
}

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
    Phase(Progress, TCardPhase::Formatting);
    const bool Formatted = Card.Format(false, UpdateVolumeLabel, Lines, Err, Progress);
    Phase(Progress, TCardPhase::Writing);
    if (!Formatted) {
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
    Missing.clear();
    NoFirmware = false;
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
    // The 10-inch display exists only on the TQN; a record of another model never claims it.
    if (Model != lmTQN)
        SetFlagBit(R.SU4, &TSetUp4::AltFlags, SetupBits::Use10Inch, false);
    if (!R.WriteSUs(CurPath, ErrStr)) {
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return false;
    }

    Progress::GroupBar(Progress, 0);
    Progress::FileBar(Progress, 0);
    // The card of an image that was there must still be there when it is formatted.
    const bool ImageWasThere = Card.IsImage() && QFileInfo(Card.Device()).isFile();
    Errors.Clear();
    ShowErrors = false;

    // The car's tables go onto the card and into the archive: they are closed first, and the
    // lists are repaired before anything is copied. The data module's connections belong to the
    // caller's thread: the tables are handled there.
    std::unique_ptr<TDM> LocalData;
    QList<TSlotRow> PIRows, AdRows;
    TPINames Names;
    bool ListsRead = false;
    Progress::OnOwnerThread(Progress, [&] {
        if (DM) {
            DM->PIs1.Close();
            DM->PIsDB1.Disconnect();
            DM->ADs1.Close();
            DM->ADsDB1.Disconnect();
            DM->Site1.Close();
            DM->SiteDB1.Disconnect();
        } else {
            LocalData = std::make_unique<TDM>();
        }
        TDM &Data = DM ? *DM : *LocalData;
        ListsRead = LoadCardLists(Data, CurPath, PIRows, AdRows, ErrStr);
        if (ListsRead)
            Names = PINamesOf(Data);
    });
    if (!ListsRead) {
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return false;
    }
    // Advertisements without a source picture are asked about once, before the card changes;
    // the card gets no picture for them.
    AdRows.prepend(TSlotRow{0, QString()}); // C000 from 00.PNG first
    const QList<TMissingAd> NoPicture = MissingAdPictures(AdRows);
    if (!NoPicture.isEmpty() &&
        !ShowMsg(MissingAdsQuestion(NoPicture), taLeftJustify, mkConfirm, 0)) {
        ErrStr = QStringLiteral("Cancelled; the card was not touched.");
        return false;
    }
    QList<int> Skipped;
    for (const TMissingAd &Ad : NoPicture)
        Skipped << Ad.Idx;
    QList<TSlotRow> AdsToMake;
    for (const TSlotRow &Row : AdRows)
        if (!Skipped.contains(Row.Idx))
            AdsToMake << Row;

    // The whole profile is made in a staging folder first: the card is formatted only once it
    // is known to fit. The folder has room for the card twice over (in memory when there is
    // room there), and a run that is killed leaves it to be removed by the next one.
    TDriveInfo StageInfo;
    QString StageInfoErr;
    qint64 StageRoom = Card.Info(StageInfo, StageInfoErr) ? StageInfo.Size : SizeHint;
    if (StageRoom <= 0)
        StageRoom = 1024LL * 1024 * 1024;
    QString StageErr;
    const auto Stage =
        TStagingFolder::Make(StagingParent(2 * StageRoom), QStringLiteral("plv-card-"), StageErr);
    const QString X = Stage ? Stage->Path() + QStringLiteral("/CARD") : QString();
    const QString Scratch = Stage ? Stage->Path() + QStringLiteral("/SCRATCH") : QString();
    if (!Stage || !QDir().mkdir(X) || !QDir().mkdir(Scratch)) {
        ErrStr = QStringLiteral("No staging folder could be made for the profile: ") +
                 (StageErr.isEmpty() ? QStringLiteral("the folder could not be made.") : StageErr) +
                 QStringLiteral("\r\nThe card was not touched.");
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return false;
    }
    // A card image's empty card is made while the files are; the card itself is not touched.
    const QString Label = LanternModelInfo(Model).VolumeLabel;
    Card.PrepareFormat(ChooseFAT32(Card, SizeHint), Label);
    const auto DropPrepared = qScopeGuard([&Card] { Card.DropPreparedFormat(); });
    Phase(Progress, TCardPhase::Writing);
    Title(Progress, QStringLiteral("Creating profile . . ."));
    Progress::Log(Progress, QStringLiteral("Creating profile"));

    // The site's database is opened for the window before anything of the site is read.
    const QString SiteFolder = SitesDir + QLatin1Char('/') + Job.Site;
    QString Err;
    Progress::OnOwnerThread(Progress, [&] {
        if (DM && DM->LoadSite(SiteFolder, Err)) {
            QString FilterErr;
            QString Quoted = Job.GroupName;
            Quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
            DM->Site1.SetFilter(QStringLiteral("GRPNAME = '") + Quoted + QLatin1Char('\''),
                                FilterErr);
            DM->Site1.SetFiltered(true, FilterErr);
        }
    });

    // The site archive: the site's files, then the custom advertisements' pictures straight
    // from their sources. It is made on another core while the rest of the profile is made:
    // nothing else touches the archive, and nothing writes to the site until the card is done.
    // A quick import has no site to archive.
    const QString Archive = X + QLatin1Char('/') + SiteArchiveName(Job.Site);
    const QStringList SiteFiles =
        Job.Site == QStringLiteral("Quick Import") ? QStringList() : FilesBelow(SiteFolder);
    QFuture<QString> Archiving;
    if (!SiteFiles.isEmpty()) {
        Progress::Log(Progress, QStringLiteral("Creating profile ZIP . . ."));
        // Where the card's volume has a quicker place for it than the staging folder (beside a
        // card image on a local disk), the archive is written there and linked into the card;
        // when it cannot be written there, it goes into the staging folder after all.
        const auto MakeArchive = [Archive, Aside = Card.LargeFilePlace(), SiteFiles,
                                  Base = SitesDir, AdSources = AdSourceCopies(AdsToMake)] {
            const auto Write = [&](const QString &Path, QString &Err) {
                TZipWriter Zip;
                bool Zipped = Zip.Open(Path, true, Err);
                for (const QString &File : SiteFiles)
                    Zipped = Zipped && Zip.AddFile(File, ZipEntryName(File, Base), Err);
                for (const TAdSourceCopy &Copy : AdSources)
                    Zipped = Zipped && Zip.AddFile(Copy.Source,
                                                   QStringLiteral("SOURCE.ADS/") + Copy.Name, Err);
                return Zipped && Zip.Close(Err);
            };
            QString Err;
            if (!Aside.isEmpty() && Write(Aside, Err) && QFile::link(Aside, Archive))
                return QString();
            Err.clear();
            if (!Write(Archive, Err))
                return Err.isEmpty() ? QStringLiteral("The site archive could not be made.") : Err;
            return QString();
        };
        Archiving = Parallel ? QtConcurrent::run(&WorkPool(), MakeArchive)
                             : QtFuture::makeReadyFuture(MakeArchive());
    }

    Progress::Log(Progress, QStringLiteral("Transferring working profile . . ."));
    TCardContext C = CardContextOf(R.SU4, CurPath);
    C.WriteUSBDrivers = Job.WriteUSBDrivers;
    C.Scratch = Scratch;
    C.InPlace = true;
    // The logo, the system pictures and the glyphs touch neither the files transferred nor the
    // PI pictures nor the advertisements: they are made on other cores meanwhile, and taken in
    // their order below.
    const auto MakeExtras = [C, X] {
        return QList<TPrepResult>{PrepLogo(C, X), PrepSys(C, X), PrepDT(C, X)};
    };
    QFuture<QList<TPrepResult>> Extras =
        Parallel ? QtConcurrent::run(&WorkPool(), MakeExtras) : QFuture<QList<TPrepResult>>();
    const TTransferList Transfer = TransferList(C, X);
    CopyGroups(Transfer.Sources, Transfer.Dests, Progress);
    NoFirmware = false;
    Missing = MissingTransferFiles(Transfer, NoFirmware);

    // The custom advertisements' unconverted pictures, also kept in SOURCE.ADS.
    CopyAdSources(X, AdsToMake);

    // PI pictures and announcements.
    Title(Progress, QStringLiteral("Transferring Final Files . . ."));
    Progress::GroupBar(Progress, 20);
    Progress::FileBar(Progress, 0);
    // The PI pictures and the advertisements are made side by side; the results are taken in
    // their order, the PIs first.
    const TPIAndAdResults Pictures =
        PrepPIAndAdPictureRows(C, X, PIRows, Names, AdsToMake, Parallel, Progress);
    for (const TPrepResult &Result : Pictures.PIs)
        Take(Result, Progress);
    QDir().mkpath(X + QStringLiteral("/PROMPTS.FLR"));
    for (const char *Name : {"/F100.WAV", "/F101.WAV"})
        if (!QFileInfo(FloorPromptsDir + QLatin1String(Name)).isFile() ||
            CopyOneFile(FloorPromptsDir + QLatin1String(Name),
                        X + QStringLiteral("/PROMPTS.FLR") + QLatin1String(Name), false, false,
                        false, false, Err) < 0)
            Missing << FloorPromptsDir + QLatin1String(Name);

    // Advertisements: the rows with a picture; the others were answered for above.
    Progress::GroupBar(Progress, 40);
    for (const TPrepResult &Result : Pictures.Ads)
        Take(Result, Progress);
    QDir().mkpath(X + QStringLiteral("/VIDEO.ADS"));
    for (const TMissingAd &Ad : NoPicture)
        Missing << Ad.Source;

    // Logo, system pictures, glyphs and the USB access code.
    const QList<TPrepResult> Made = Extras.isValid() ? Extras.result() : MakeExtras();
    for (int Step = 0; Step < int(Made.size()); ++Step) {
        Progress::GroupBar(Progress, 60 + 20 * Step);
        Take(Made[Step], Progress);
    }
    if (Archiving.isValid()) {
        if (!Archiving.isFinished())
            Phase(Progress, TCardPhase::Archiving);
        ErrStr = Archiving.result();
        Phase(Progress, TCardPhase::Writing);
        if (!ErrStr.isEmpty()) {
            ShowMsg(ErrStr, taCenter, mkError, 10);
            return false;
        }
        Progress::Log(Progress, QStringLiteral("Finished creating profile ZIP."));
    }
    if (!SaveAdKey(R.SU4, X, ErrStr)) {
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return false;
    }

    // Nothing on the card has changed so far: a card too small for the profile is refused.
    if (ImageWasThere && !QFileInfo(Card.Device()).isFile()) {
        ErrStr = QStringLiteral("The card image %1 is no longer there; nothing was written.")
                     .arg(Card.Device());
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return false;
    }
    TDriveInfo Info;
    QString InfoErr;
    qint64 CardSize = Card.Info(Info, InfoErr) ? Info.Size : 0;
    if (CardSize <= 0)
        CardSize = SizeHint;
    if (!ProfileFits(CardBytesOf(X), CardSize, Card.Id(), ErrStr)) {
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
    if (!Card.Format(ChooseFAT32(Card, SizeHint), Label, Lines, FormatErr, Progress)) {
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
    // The pictures are made and the card is formatted: the memory the picture threads keep for
    // more goes back to the system while the card is written, rather than all at once when the
    // program ends (and not while the formatter starts, which has to wait for it). Waited for on
    // the way out.
    const auto Released = std::async(std::launch::async, PictureMemory::ReleaseKeptMemory);
    // From here on a failure leaves an erased card without the whole profile.
    const QString Erased = QStringLiteral("\r\nThe card was erased and is incomplete.");
    QString CardRoot;
    bool Written =
        Card.Root(CardRoot, ErrStr) && MoveStagedFiles(Card, X, CardRoot, Progress, ErrStr);
    if (Written) {
        QList<TCardFileDigest> Digests;
        Written = CommitVerified(Card, CardRoot, Progress, ErrStr, &Digests);
        // The staged files are not read again once the card holds them.
        if (Written && !Digests.isEmpty())
            Card.ReleaseRoot();
        // The car's folder keeps a record of every card written for it, verified or not; the
        // files of a verified card were hashed as they were read back.
        QString HistoryErr;
        if (!(Written && !Digests.isEmpty()
                  ? RecordCardWrite(CurPath, Card.Id(), Digests, Written, HistoryErr)
                  : RecordCardWrite(CurPath, Card.Id(), CardRoot, Written, HistoryErr)))
            Progress::Log(Progress, HistoryErr);
    }
    if (!Written) {
        // A card image keeps its old card until the new one replaces it in one step.
        ErrStr += Card.HoldsItsOldCard() ? QStringLiteral("\r\nThe card image was left as it was.")
                                         : Erased;
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return false;
    }
    Progress::GroupBar(Progress, 0);
    FFormat = true;
    FFormattedId = Card.Id();
    Missing.removeDuplicates();
    NoteMissing();
    const QString NoFirmwareText = QStringLiteral("No firmware files were written: the unit keeps "
                                                  "the firmware it has.");
    if (!Missing.isEmpty()) {
        // Everything else was written; the card is not reported complete.
        ErrStr = IncompleteCardText(Missing);
        if (NoFirmware)
            ErrStr += QStringLiteral("\r\n") + NoFirmwareText;
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return false;
    }
    if (NoFirmware)
        ShowMsg(CardText::ProfileDone + QStringLiteral("\r\n\r\n") + NoFirmwareText, taCenter,
                mkWarning, 5);
    else
        ShowMsg(CardText::ProfileDone, taCenter, mkInformation, 5);
    return true;
}

void TLanternCardWriter::Take(const TPrepResult &Result, IProgress *Progress) {
    ShowNotices(Result.Notices, Progress);
    Missing << Result.Missing;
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
    if (!SaveAdKey(Records.SU4, X, ErrStr) || !CommitVerified(Card, X, Progress, ErrStr)) {
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return false;
    }
    ShowMsg(CardText::SetupDone, taCenter, mkInformation, 5);
    FFormat = true;
    FFormattedId = Card.Id();
    return true;
}

bool TLanternCardWriter::ExportItem(TCardVolume &Card, const TSetUp4 &SU4,
                                    const std::function<TPrepResult(const QString &Root)> &Prep,
                                    const QString &Done, IProgress *Progress, QString &ErrStr) {
    ErrStr.clear();
    Notices.clear();
    Missing.clear();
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
    Take(Prep(X), Progress);
    // What was prepared stays on the card even when a file of the item is missing.
    if (!SaveAdKey(SU4, X, ErrStr) || !CommitVerified(Card, X, Progress, ErrStr)) {
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return false;
    }
    FFormat = true;
    FFormattedId = Card.Id();
    Missing.removeDuplicates();
    if (!Missing.isEmpty()) {
        NoteMissing();
        ErrStr = IncompleteExportText(Missing);
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return false;
    }
    ShowMsg(Done, taCenter, mkInformation, 5);
    return true;
}

void TLanternCardWriter::NoteMissing() {
    if (Missing.isEmpty())
        return;
    ShowErrors = true;
    // First in the lists, so the panel opens on them; source and destination rows stay paired.
    QStringList Sources{QStringLiteral("Not written:")}, Dests{QString()};
    for (const QString &File : Missing)
        Sources << File, Dests << QStringLiteral("(not on the card)");
    Errors.Sources = Sources + Errors.Sources;
    Errors.Destinations = Dests + Errors.Destinations;
}

bool TLanternCardWriter::ExportFiles(TCardVolume &Card, const TSetUp4 &SU4, const QString &Mask,
                                     const QString &Done, IProgress *Progress, QString &ErrStr) {
    ErrStr.clear();
    // Nothing to copy is said plainly: the card is neither formatted nor reported exported.
    const QFileInfo Pattern(Mask);
    const QStringList Files = QDir(Pattern.path()).entryList({Pattern.fileName()}, QDir::Files);
    if (Files.isEmpty()) {
        ErrStr = CardText::NothingToExport.arg(Mask);
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return false;
    }
    const auto Copy = [&](const QString &X) {
        TPrepResult R;
        if (!CopyGroups({Mask}, {X + QLatin1Char('/')}, Progress))
            for (const QString &File : Files)
                if (!QFileInfo::exists(ResolvePathNoCase(X + QLatin1Char('/') + File, false)))
                    R.Missing << Pattern.path() + QLatin1Char('/') + File;
        return R;
    };
    return ExportItem(Card, SU4, Copy, Done, Progress, ErrStr);
}

bool TLanternCardWriter::ExportPI(TCardVolume &Card, const TSetUp4 &SU4, const QString &CurPath,
                                  int Idx, const QString &Name, const TPINames &Names,
                                  IProgress *Progress, QString &ErrStr, bool *NameCleared) {
    if (NameCleared)
        *NameCleared = false;
    if (SU4.HardwareVer >= 6) {
        ErrStr = CardText::NotForTQN;
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return false;
    }
    const TCardContext C = CardContextOf(SU4, CurPath);
    const auto Prep = [&](const QString &X) {
        TPrepResult R = PrepPI(C, X, Idx, Name, Names);
        if (NameCleared)
            *NameCleared = R.NameCleared;
        return R;
    };
    return ExportItem(Card, SU4, Prep, CardText::PIDone, Progress, ErrStr);
}

bool TLanternCardWriter::ExportAd(TCardVolume &Card, const TSetUp4 &SU4, const QString &CurPath,
                                  const QString &Name, int Idx, IProgress *Progress,
                                  QString &ErrStr) {
    if (SU4.HardwareVer >= 6) {
        ErrStr = CardText::NotForTQN;
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return false;
    }
    const TCardContext C = CardContextOf(SU4, CurPath);
    return ExportItem(
        Card, SU4, [&](const QString &X) { return PrepAd(C, X, Name, Idx); }, CardText::AdDone,
        Progress, ErrStr);
}

bool TLanternCardWriter::ExportLogo(TCardVolume &Card, const TSetUp4 &SU4, const QString &CurPath,
                                    IProgress *Progress, QString &ErrStr) {
    const TCardContext C = CardContextOf(SU4, CurPath);
    return ExportItem(
        Card, SU4, [&](const QString &X) { return PrepLogo(C, X); }, CardText::LogoDone, Progress,
        ErrStr);
}

bool TLanternCardWriter::ExportAccessCode(TCardVolume &Card, const TSetUp4 &SU4,
                                          const QString &FileName, IProgress *Progress,
                                          QString &ErrStr) {
    ErrStr.clear();
    const QString Target = QFileInfo(FileName).absoluteFilePath();
    // A file below the card's root lands on the card only with the card's commit.
    QString X, RootErr;
    QString OnCard;
    if (Card.Root(X, RootErr)) {
        const QString Relative = QDir(X).relativeFilePath(Target);
        if (!Relative.startsWith(QStringLiteral("..")) && !QDir::isAbsolutePath(Relative))
            OnCard = Relative;
    }
    uchar Bytes[4];
    qToLittleEndian<quint32>(USBAccessCode(SU4), Bytes);
    QSaveFile F(Target);
    if (!QDir().mkpath(QFileInfo(Target).path()) || !F.open(QIODevice::WriteOnly) ||
        F.write(reinterpret_cast<const char *>(Bytes), 4) != 4 || !F.commit()) {
        ErrStr = QStringLiteral("The USB access code could not be written to ") + Target +
                 QStringLiteral(":\r\n") + F.errorString();
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return false;
    }
    if (!OnCard.isEmpty() && !CommitVerified(Card, X, Progress, ErrStr)) {
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return false;
    }
    // A file on the card is named as on the card, not by the folder it was staged in.
    const QString Shown = OnCard.isEmpty() ? Target : Card.Id() + QStringLiteral(":/") + OnCard;
    ShowMsg(QStringLiteral("Output file is> ") + Shown +
                QStringLiteral("\r\nSafely Eject the USB\r\nBEFORE removing it!"),
            taCenter, mkInformation, 5);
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
