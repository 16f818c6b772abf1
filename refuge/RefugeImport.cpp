#include "refuge/RefugeImport.h"

#include "common/ACommon.h"
#include "common/AtomicFile.h"
#include "common/Dialogs.h"
#include "lantern/SiteImport.h"
#include "refuge/RefugeRecords.h"
#include "refuge/RefugeStops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The refuge store's rules for the shared import engine: "PROFILE_RFG_" archives into
// RFGSitesDir, nothing outside the site's folder, the site list "rfgsites1.abs".
TSiteImportRules RefugeImportRules(TRefugeSites &Sites, TDM &Data) {
    TSiteImportRules Rules;
    Rules.ArchivePrefix = QStringLiteral("PROFILE_RFG_");
    Rules.SitesRoot = Sites.Root();
    Rules.IsValidName = [](const QString &Name) { return IsValidSiteName(Name); };
    Rules.ReleaseSite = [&Sites, &Data](const QString &) {
        Sites.CloseSite();
        CloseStopTable(Data);
    };
    Rules.RecordSite = [&Sites](const QString &Site, int Groups, QString &ErrStr) {
        return Sites.SetGroupCount(Site, Groups, ErrStr);
    };
    return Rules;
}

} // namespace

void TRefugeImport::TakeCardSettings(const QString &ArchivePath, TRefugeImportResult &Result) {
    const QString Folder = QFileInfo(ArchivePath).absolutePath();
    const QString Cfg = FindEntryNoCase(Folder, QStringLiteral("SETUP.CFG"));
    if (Cfg.isEmpty())
        return;
    QFile F(Cfg);
    TSetUp4 SU;
    if (!F.open(QIODevice::ReadOnly) || !SU.FromBytes(F.read(sizeof(TSetUp4) + 1))) {
        Result.Warning = RefugeImportText::ProfileError;
        return;
    }
    Result.CardRecords = true;
    Result.CardSU = SU;
    const QString Id = FindEntryNoCase(Folder, QStringLiteral("ID.DAT"));
    QFile IdFile(Id);
    TIDRec IDR;
    const bool HasId = !Id.isEmpty() && IdFile.open(QIODevice::ReadOnly) &&
                       IDR.FromBytes(IdFile.read(sizeof(TIDRec) + 1));
    if (HasId)
        Result.CardIDR = IDR;
    // The group is read from the serial as a number; anything else is not followed.
    const int Group = RefugeGroupOfSerial(UnpackSN(SU.SN));
    QString Err;
    const QString GroupFolder = FSites.GroupFolder(Result.Site, Group);
    if (Group < 1 || Group > MaxGroups) {
        Result.Warning = RefugeImportText::ProfileError;
        return;
    }
    // A group the archive has no folder for gets one, with the card's identity beside its
    // settings, so that opening it reads the card's records and not defaults.
    const bool NewFolder = !QFileInfo(GroupFolder).isDir();
    if ((NewFolder && !QDir().mkpath(GroupFolder)) ||
        (NewFolder && HasId &&
         !WriteFileAtomic(GroupFolder + QStringLiteral("/ID.DAT"), IDR.ToBytes(), Err)) ||
        !WriteFileAtomic(GroupFolder + QStringLiteral("/SETUP.CFG"), SU.ToBytes(), Err)) {
        Result.Warning = RefugeImportText::ProfileError;
        return;
    }
    Result.CardGroup = Group;
}

QStringList TRefugeImport::RecoverInterrupted() {
    return TSiteImporter(RefugeImportRules(FSites, FData)).RecoverInterrupted();
}

bool TRefugeImport::ImportSite(const QString &ArchivePath, TRefugeImportResult &Result,
                               QString &ErrStr, IProgress *Progress) {
    ErrStr.clear();
    Result = {};
    // The site list is a table of the caller's thread (the import may run on a worker thread).
    bool Listed = false;
    Progress::OnOwnerThread(Progress, [&] { Listed = FSites.LoadSiteList(ErrStr); });
    if (!Listed)
        return false;
    TSiteImporter Importer(RefugeImportRules(FSites, FData));
    QString Site;
    if (!Importer.Check(ArchivePath, Site, ErrStr))
        return false;
    // The replacement is asked here, so callers decide how (window, plv option, test).
    const TReplaceMode Mode = TReplaceMode::Always;
    if (!FindEntryNoCase(FSites.Root(), Site).isEmpty()) {
        const bool Replace =
            ReplaceExisting ? ReplaceExisting(Site)
                            : ShowMsg(RefugeImportText::ReplaceQuestion, taCenter, mkConfirm, 0);
        if (!Replace)
            return false;
    }
    TSiteImportResult Imported;
    if (!Importer.Import(ArchivePath, Mode, Progress, Imported, ErrStr))
        return false;
    Result.Site = Imported.Site;
    Result.Groups = Imported.Groups;
    Result.Replaced = Imported.Replaced;
    TakeCardSettings(ArchivePath, Result);
    return true;
}
