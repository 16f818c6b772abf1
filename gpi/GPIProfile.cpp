// Loading graphical PI profiles and reading them back from cards.
#include "gpi/GPIProfile.h"

#include "common/ACommon.h"
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "gpi/GPICard.h"
#include "gpi/GPIRules.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Stops run from 1 to 50 and use CrossData.Data[0] to [49]. Row 0 of the stop table is no stop:
// its NAME holds the background.
constexpr int StopRows = 50;
constexpr int FirstAddedStop = 41;

// Without a Progress the message is dropped, so callers must not rely on it to report a failure.
void Notice(IProgress *Progress, const QString &Text) {
    if (Progress)
        Progress->Notice(Text, 1 /* mkError */, 5);
}

} // namespace

// Makes a folder the current profile, or builds the default when FLoadDef is set or the folder has
// neither SETUP.CFG nor CROSS.DAT. Read means the records came from Source, Default that they did
// not. FLoadDef is a one-time request: every return leaves it false, so it cannot turn the next
// load into a default one.
TLoadResult TGPIProfile::LoadProfile(const QString &SourcePath, bool CopyProfile, QString &ErrStr) {
    ErrStr.clear();
    LoadNotice.clear();
    const QString Source = ExcludeTrailingSeparator(SourcePath);
    // Damaged record files are refused before anything of the current profile changes.
    if (!Records.FLoadDef && !GPI::CheckProfileFiles(Source, ErrStr))
        return TLoadResult::Refused;
    // The stop table belongs to GPICurrentDir, which may be emptied or overwritten below, so it
    // must not stay open.
    CloseStops();
    if (FindEntryNoCase(Source, GPI::SetupFile).isEmpty() &&
        FindEntryNoCase(Source, GPI::CrossFile).isEmpty())
        Records.FLoadDef = true;
    // Loading the current folder onto itself must not empty it first.
    const bool SameFolder =
        QFileInfo(Source).canonicalFilePath() == QFileInfo(GPICurrentDir).canonicalFilePath();
    // A default load empties the folder even when Source is that same folder. A plain load empties
    // it only when copying from a different folder.
    if ((Records.FLoadDef || CopyProfile) && !(SameFolder && !Records.FLoadDef))
        ClearFolder(GPICurrentDir);
    // Reads from Source itself, before the copy, and fills the cross-reference codes that the stop
    // table steps below need.
    const bool Read = Records.LoadSUs(Source);

    if (CopyProfile && !Records.FLoadDef && !SameFolder) {
        QStringList Sources, Dests;
        for (const QString &Name : {GPI::CrossFile, GPI::SetupFile, GPI::StopsFile}) {
            const QString Found = FindEntryNoCase(Source, Name);
            // A file the source lacks is skipped without an error; a missing stop table is left to
            // OpenOrRebuildStops.
            if (Found.isEmpty())
                continue;
            // Names keep the system's spelling in the profile folder.
            Sources.append(Found);
            Dests.append(GPICurrentDir + QLatin1Char('/') + Name);
        }
        QStringList From, To, Log;
        if (!Sources.isEmpty() && !CopyFileGroups(Sources, Dests, From, To, Log, nullptr, false,
                                                  false, false, false, false)) {
            Records.FLoadDef = false;
            ErrStr = GPIText::LoadingFailed;
            return TLoadResult::CopyFailed;
        }
    }
    // Has to follow the copy, because the table is opened from GPICurrentDir and not from Source.
    if (!OpenOrRebuildStops(ErrStr) || !UpgradeStops(ErrStr)) {
        Records.FLoadDef = false;
        return TLoadResult::TableFailed;
    }
    Records.FLoadDef = false;
    return Read ? TLoadResult::Read : TLoadResult::Default;
}

// Setting FLoadDef skips the check of the record files and lets LoadProfile empty GPICurrentDir
// although it is also the source. A damaged current profile therefore cannot block the default.
TLoadResult TGPIProfile::LoadDefaultProfile(bool Horizontal, QString &ErrStr) {
    Records.FLoadDef = true;
    Records.FChangeOrient = true;
    Records.FNewOrient = Horizontal;
    return LoadProfile(GPICurrentDir, false, ErrStr);
}

bool TGPIProfile::UpgradeStops(QString &ErrStr) {
    TTable &Stops = FData.Stops2;
    // A table with enough records returns here, so its stored names are not overwritten from the
    // codes.
    if (Stops.RecordCount() >= StopRows)
        return true;
    // A table from older units stops at stop 40: the missing stops are added and every stop's
    // name is rebuilt from the cross-reference codes.
    for (int Stop = FirstAddedStop; Stop <= StopRows; ++Stop) {
        // Stops already present are kept, so a table with gaps gets only the missing numbers and
        // no duplicates.
        if (Stops.Locate(QStringLiteral("STOP"), Stop))
            continue;
        if (!Stops.Append() || !Stops.SetFieldValue(QStringLiteral("STOP"), Stop, ErrStr) ||
            !Stops.SetFieldValue(QStringLiteral("NAME"), QString(), ErrStr) || !Stops.Post(ErrStr))
            return false;
    }
    return NamesFromCross(ErrStr);
}

// Needs CrossData loaded and the table open. Stop 1 takes its name from Data[0], stop 50 from
// Data[49]. A code without a name leaves the stored NAME as it is, which for a newly added stop is
// blank.
bool TGPIProfile::NamesFromCross(QString &ErrStr) {
    TTable &Stops = FData.Stops2;
    const GPIRules::TPISymbols Symbols = GPIRules::PISymbols(FData);
    for (int Stop = 1; Stop <= StopRows; ++Stop) {
        if (!Stops.Locate(QStringLiteral("STOP"), Stop))
            continue;
        QString Name;
        if (!GPIRules::NameForCode(Records.CrossData.Data[Stop - 1], PIListExtra, Symbols, Name))
            continue;
        if (!Stops.Edit() || !Stops.SetFieldValue(QStringLiteral("NAME"), Name, ErrStr) ||
            !Stops.Post(ErrStr))
            return false;
    }
    Stops.First();
    return true;
}

bool TGPIProfile::OpenOrRebuildStops(QString &ErrStr) {
    if (FData.LoadStops(GPICurrentDir, ErrStr))
        return true;
    const QString Bad = FindEntryNoCase(GPICurrentDir, GPI::StopsFile);
    // With no file to set aside there is nothing to recover from, so the first error stands.
    if (Bad.isEmpty())
        return false;
    // A stop table that cannot be read (damaged, or written by the older program in its own
    // format) is set aside, not deleted, and the stops are rebuilt from CROSS.DAT.
    CloseStops();
    // Kept for LoadNotice, since ErrStr is cleared and reused by the second attempt.
    const QString Reason = ErrStr;
    const QString AsideDir = GPIDir + QStringLiteral("/Set aside");
    QDir().mkpath(AsideDir);
    const QString Aside =
        AsideDir + QStringLiteral("/stops2 ") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) +
        QStringLiteral(".abs");
    // If the rename fails, the file is copied and then removed. Both must succeed, otherwise the
    // unreadable table would still be in place for the second LoadStops.
    if (!QFile::rename(Bad, Aside) && !(QFile::copy(Bad, Aside) && QFile::remove(Bad)))
        return false;
    ErrStr.clear();
    if (!FData.LoadStops(GPICurrentDir, ErrStr) || !NamesFromCross(ErrStr))
        return false;
    LoadNotice = QStringLiteral("The stop table of this profile could not be read:\r\n") + Reason +
                 QStringLiteral("\r\nIt was set aside as\r\n") + Aside +
                 QStringLiteral("\r\nand the stops were rebuilt from CROSS.DAT.");
    return true;
}

// An empty result means the table is closed, has no row 0, or the stored name is empty. The call
// moves the table to row 0, so a caller in the middle of the rows loses its place.
QString TGPIProfile::BackgroundName() const {
    TTable &Stops = FData.Stops2;
    if (!Stops.Active() || !Stops.Locate(QStringLiteral("STOP"), 0))
        return {};
    return Stops.AsString(QStringLiteral("NAME"));
}

// Returns the name to use and stores it in row 0 when it differs. If storing fails, the old name
// is returned with the reason in ErrStr; if the table is closed or has no row 0, the new name is
// returned without being stored.
QString TGPIProfile::FixBackground(QString &ErrStr) {
    const QString Stored = BackgroundName();
    const QString InUse = GPIRules::BackgroundInUse(Stored, GPI::IsHorizontal(Records.GPISU));
    TTable &Stops = FData.Stops2;
    if (InUse != Stored && Stops.Active() && Stops.Locate(QStringLiteral("STOP"), 0)) {
        if (!Stops.Edit() || !Stops.SetFieldValue(QStringLiteral("NAME"), InUse, ErrStr) ||
            !Stops.Post(ErrStr))
            return Stored;
    }
    return InUse;
}

bool TGPIProfile::SetStopSymbol(int Stop, const QString &Name, uint16_t Code, QString &ErrStr) {
    TTable &Stops = FData.Stops2;
    // Row 0 is excluded because it holds the background and would index Data[-1].
    if (Stop < 1 || Stop > StopRows || !Stops.Active() ||
        !Stops.Locate(QStringLiteral("STOP"), Stop)) {
        ErrStr = QStringLiteral("The stop %1 is not in the stop table.").arg(Stop);
        return false;
    }
    // CROSS.DAT first: when the table cannot take the name, the old code goes back.
    const uint16_t OldCode = Records.CrossData.Data[Stop - 1];
    Records.CrossData.Data[Stop - 1] = Code;
    if (!Records.WriteCross(GPICurrentDir, ErrStr)) {
        Records.CrossData.Data[Stop - 1] = OldCode;
        return false;
    }
    if (!Stops.Edit() || !Stops.SetFieldValue(QStringLiteral("NAME"), Name, ErrStr) ||
        !Stops.Post(ErrStr)) {
        // Undoes both halves: the open edit is dropped, then the old code goes back into memory
        // and CROSS.DAT. An error of that second write goes to Ignored, so ErrStr keeps the
        // original cause.
        Stops.Cancel();
        Records.CrossData.Data[Stop - 1] = OldCode;
        QString Ignored;
        Records.WriteCross(GPICurrentDir, Ignored);
        return false;
    }
    return true;
}

void TGPIProfile::CloseStops() {
    FData.Stops2.Close();
    FData.StopsDB2.Disconnect();
}

bool TGPIProfile::ReadFromCard(TCardVolume &Card, IProgress *Progress, QStringList &Log,
                               QString &ErrStr, TLoadResult *Outcome) {
    const int Files = ReadGPICardFiles(Card, Progress, Log, ErrStr);
    // Codes 1 and 2 end here with the current profile unchanged. Code 3 goes on after a notice,
    // and LoadReadProfile works with whatever reached TempDir.
    if (Files == 1 || Files == 2)
        return false;
    if (Files == 3)
        Notice(Progress, ErrStr);
    // The records and the stop table belong to the caller's thread: the files read from the
    // card are loaded there.
    bool Loaded = false;
    // The lambda writes to locals by reference and Loaded is returned right after, so this relies
    // on OnOwnerThread coming back only when the lambda has finished.
    Progress::OnOwnerThread(Progress, [&] { Loaded = LoadReadProfile(Progress, ErrStr, Outcome); });
    return Loaded;
}

// Refused leaves the current profile alone and gets no default. CopyFailed and Default both end in
// a horizontal default profile, reported as Default. TableFailed is passed on and gives false.
bool TGPIProfile::LoadReadProfile(IProgress *Progress, QString &ErrStr, TLoadResult *Outcome) {
    TLoadResult Result = LoadProfile(TempDir, true, ErrStr);
    if (Result == TLoadResult::Refused) {
        if (Outcome)
            *Outcome = Result;
        return false;
    }
    // Shown before the fallback below, because LoadDefaultProfile calls LoadProfile, which clears
    // LoadNotice.
    if (!LoadNotice.isEmpty())
        Notice(Progress, LoadNotice);
    if (Result == TLoadResult::CopyFailed) {
        Notice(Progress, ErrStr);
        Result = TLoadResult::Default;
    }
    if (Result == TLoadResult::Default) {
        Result = LoadDefaultProfile(true, ErrStr);
        if (Result != TLoadResult::TableFailed) {
            Notice(Progress, GPIText::BadProfile);
            Result = TLoadResult::Default;
        }
    }
    if (Outcome)
        *Outcome = Result;
    return Result != TLoadResult::TableFailed;
}

// Opens the table of any folder through Data and closes it again after reading. A name that
// changes when normalised is written back, so the call can modify the folder. Without a row 0 the
// stored name counts as empty and nothing is written.
bool ReadBackgroundName(TDM &Data, const QString &Folder, QString &Name, QString &ErrStr) {
    if (!Data.LoadStops(Folder, ErrStr))
        return false;
    TTable &Stops = Data.Stops2;
    const QString Stored = Stops.Locate(QStringLiteral("STOP"), 0)
                               ? Stops.AsString(QStringLiteral("NAME"))
                               : QString();
    Name = GPIRules::NormalBackgroundName(Stored);
    bool Ok = true;
    if (Name != Stored && Stops.Locate(QStringLiteral("STOP"), 0))
        Ok = Stops.Edit() && Stops.SetFieldValue(QStringLiteral("NAME"), Name, ErrStr) &&
             Stops.Post(ErrStr);
    Stops.Close();
    Data.StopsDB2.Disconnect();
    // False here means only that the write-back failed; Name already holds the normalised name.
    return Ok;
}
