// Loading graphical PI profiles and reading them back from cards.
#include "gpi/GPIProfile.h"

#include "common/PCommon.h"
#include "common/ACommon.h"
#include "data/DataMod.h"
#include "gpi/GPICard.h"

#include <QFileInfo>

namespace {

constexpr int StopRows = 50;
constexpr int FirstAddedStop = 41;

QString TwoDigits(int Value) {
    return QStringLiteral("%1").arg(Value, 2, 10, QLatin1Char('0'));
}

void Notice(IProgress *Progress, const QString &Text) {
    if (Progress)
        Progress->Notice(Text, 1 /* mkError */, 5);
}

} // namespace

TLoadResult TGPIProfile::LoadProfile(const QString &SourcePath, bool CopyProfile, QString &ErrStr) {
    ErrStr.clear();
    const QString Source = ExcludeTrailingSeparator(SourcePath);
    CloseStops();
    if (FindEntryNoCase(Source, GPI::SetupFile).isEmpty() &&
        FindEntryNoCase(Source, GPI::CrossFile).isEmpty())
        Records.FLoadDef = true;
    // Loading the current folder onto itself must not empty it first.
    const bool SameFolder =
        QFileInfo(Source).canonicalFilePath() == QFileInfo(GPICurrentDir).canonicalFilePath();
    if ((Records.FLoadDef || CopyProfile) && !(SameFolder && !Records.FLoadDef))
        ClearFolder(GPICurrentDir);
    const bool Read = Records.LoadSUs(Source);

    if (CopyProfile && !Records.FLoadDef && !SameFolder) {
        QStringList Sources, Dests;
        for (const QString &Name : {GPI::CrossFile, GPI::SetupFile, GPI::StopsFile}) {
            const QString Found = FindEntryNoCase(Source, Name);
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
    if (!FData.LoadStops(GPICurrentDir, ErrStr) || !UpgradeStops(ErrStr)) {
        Records.FLoadDef = false;
        return TLoadResult::TableFailed;
    }
    Records.FLoadDef = false;
    return Read ? TLoadResult::Read : TLoadResult::Default;
}

TLoadResult TGPIProfile::LoadDefaultProfile(bool Horizontal, QString &ErrStr) {
    Records.FLoadDef = true;
    Records.FChangeOrient = true;
    Records.FNewOrient = Horizontal;
    return LoadProfile(GPICurrentDir, false, ErrStr);
}

bool TGPIProfile::UpgradeStops(QString &ErrStr) {
    TTable &Stops = FData.Stops2;
    if (Stops.RecordCount() >= StopRows)
        return true;
    // A table from older units stops at stop 40: the missing stops are added and every stop's
    // name is rebuilt from the cross-reference codes.
    for (int Stop = FirstAddedStop; Stop <= StopRows; ++Stop) {
        if (Stops.Locate(QStringLiteral("STOP"), Stop))
            continue;
        if (!Stops.Append() || !Stops.SetFieldValue(QStringLiteral("STOP"), Stop, ErrStr) ||
            !Stops.SetFieldValue(QStringLiteral("NAME"), QString(), ErrStr) || !Stops.Post(ErrStr))
            return false;
    }
    if (!FData.PIList1.Active() && !FData.LoadPIList(ErrStr))
        return false;
    for (int Stop = 1; Stop <= StopRows; ++Stop) {
        if (!Stops.Locate(QStringLiteral("STOP"), Stop))
            continue;
        const int Code = Records.CrossData.Data[Stop - 1];
        QString Name;
        if (Code == GPI::CodeOwnNumber) {
            Name.clear();
        } else if (Code >= 1 && Code <= 50) {
            Name = TwoDigits(Code);
        } else if (Code >= 51 && Code < PIListExtra + 101) {
            const int Extra = Code - GPI::CodeExtraBase;
            if (Extra >= 1 &&
                FData.PIList1.Locate(QStringLiteral("PI"), QLatin1Char('X') + TwoDigits(Extra)))
                Name = FData.PIList1.AsString(QStringLiteral("NAME"));
        } else if (Code == GPI::CodeBlank) {
            Name = QStringLiteral("BLANK");
        } else {
            continue;
        }
        if (!Stops.Edit() || !Stops.SetFieldValue(QStringLiteral("NAME"), Name, ErrStr) ||
            !Stops.Post(ErrStr))
            return false;
    }
    Stops.First();
    return true;
}

QString TGPIProfile::BackgroundName() const {
    TTable &Stops = FData.Stops2;
    if (!Stops.Active() || !Stops.Locate(QStringLiteral("STOP"), 0))
        return {};
    return Stops.AsString(QStringLiteral("NAME"));
}

void TGPIProfile::CloseStops() {
    FData.Stops2.Close();
    FData.StopsDB2.Disconnect();
}

bool TGPIProfile::ReadFromCard(TCardVolume &Card, IProgress *Progress, QStringList &Log,
                               QString &ErrStr, TLoadResult *Outcome) {
    const int Files = ReadGPICardFiles(Card, Progress, Log, ErrStr);
    if (Files == 1 || Files == 2)
        return false;
    if (Files == 3)
        Notice(Progress, ErrStr);
    TLoadResult Result = LoadProfile(TempDir, true, ErrStr);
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

bool ReadBackgroundName(TDM &Data, const QString &Folder, QString &Name, QString &ErrStr) {
    if (!Data.LoadStops(Folder, ErrStr))
        return false;
    Name = Data.Stops2.Locate(QStringLiteral("STOP"), 0)
               ? Data.Stops2.AsString(QStringLiteral("NAME"))
               : QString();
    Data.Stops2.Close();
    Data.StopsDB2.Disconnect();
    return true;
}
