#include "refuge/RefugeImport.h"

#include "common/ACommon.h"
#include "common/AtomicFile.h"
#include "common/Dialogs.h"
#include "common/PCommon.h"
#include "common/ZipArchive.h"
#include "refuge/RefugeRecords.h"
#include "refuge/RefugeStops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

const QString Prefix = QStringLiteral("PROFILE_RFG_");
const QString Suffix = QStringLiteral(".ZIP");

// Sub-folders named as a group number 1-50.
int CountGroupFolders(const QString &SiteFolder) {
    int Count = 0;
    for (const QString &Name : QDir(SiteFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool IsNumber = false;
        const int Group = Name.toInt(&IsNumber);
        Count += IsNumber && Group >= 1 && Group <= 50 && Name == QString::number(Group);
    }
    return Count;
}

} // namespace

bool TRefugeImport::SiteNameOf(const QString &ArchivePath, QString &Site, QString &ErrStr) {
    const QString File = QFileInfo(ArchivePath).fileName();
    if (!File.startsWith(Prefix, Qt::CaseInsensitive) ||
        !File.endsWith(Suffix, Qt::CaseInsensitive) ||
        File.size() <= Prefix.size() + Suffix.size()) {
        ErrStr =
            QStringLiteral("\"%1\" is not a refuge profile\r\n(PROFILE_RFG_<site>.ZIP)!").arg(File);
        return false;
    }
    Site = File.mid(Prefix.size(), File.size() - Prefix.size() - Suffix.size());
    if (!IsValidSiteName(Site)) {
        ErrStr = QStringLiteral("The site name \"%1\" of the archive is not valid!").arg(Site);
        return false;
    }
    return true;
}

// Checked whole, unpacked into a staging folder in the store, then swapped in.
bool TRefugeImport::ExtractSite(const QString &ArchivePath, const QString &Site,
                                IProgress *Progress, QString &ErrStr) {
    const TZipLimits Limits;
    QList<TZipEntryInfo> Entries;
    if (!CheckZipArchive(ArchivePath, Limits, Entries, ErrStr))
        return false;
    for (const TZipEntryInfo &Entry : Entries)
        if (!Entry.Name.startsWith(Site + QLatin1Char('/')) || !IsSafeArchivePath(Entry.Name)) {
            ErrStr = QStringLiteral("The archive is refused: the entry \"%1\"\r\nlies outside "
                                    "the site's folder!")
                         .arg(Entry.Name);
            return false;
        }
    QTemporaryDir Staging(FSites.Root() + QStringLiteral("/.import-XXXXXX"));
    if (!Staging.isValid()) {
        ErrStr = QStringLiteral("No staging folder could be made in ") + FSites.Root();
        return false;
    }
    if (!ExtractZipArchive(ArchivePath, Staging.path(), Limits, Progress, ErrStr))
        return false;
    const QString Staged = Staging.path() + QLatin1Char('/') + Site;
    const QString Target = FSites.SiteFolder(Site);
    const QString Old = Staging.path() + QStringLiteral("/.old");
    FSites.CloseSite();
    CloseStopTable(FData);
    if (QFileInfo::exists(Target) && !QDir().rename(Target, Old)) {
        ErrStr = QStringLiteral("The site \"%1\" could not be replaced!").arg(Site);
        return false;
    }
    if (!QDir().rename(Staged, Target)) {
        QDir().rename(Old, Target);
        ErrStr = QStringLiteral("The site \"%1\" could not be replaced!").arg(Site);
        return false;
    }
    return true; // the old folder goes with the staging folder
}

void TRefugeImport::TakeCardSettings(const QString &ArchivePath, TRefugeImportResult &Result) {
    const QString Folder = QFileInfo(ArchivePath).absolutePath();
    const QString Cfg = FindEntryNoCase(Folder, QStringLiteral("SETUP.CFG"));
    if (Cfg.isEmpty())
        return;
    QFile F(Cfg);
    TSetUp4 SU;
    const int Group = F.open(QIODevice::ReadOnly) && SU.FromBytes(F.readAll())
                          ? RefugeGroupOfSerial(UnpackSN(SU.SN))
                          : 0;
    QString Err;
    const QString GroupFolder = FSites.GroupFolder(Result.Site, Group);
    if (Group == 0 || !QFileInfo(GroupFolder).isDir() ||
        !WriteFileAtomic(GroupFolder + QStringLiteral("/SETUP.CFG"), SU.ToBytes(), Err)) {
        Result.Warning = RefugeImportText::ProfileError;
        return;
    }
    Result.CardGroup = Group;
}

bool TRefugeImport::ImportSite(const QString &ArchivePath, TRefugeImportResult &Result,
                               QString &ErrStr, IProgress *Progress) {
    ErrStr.clear();
    Result = {};
    QString Site;
    if (!SiteNameOf(ArchivePath, Site, ErrStr))
        return false;
    if (!FSites.LoadSiteList(ErrStr))
        return false;
    const bool Exists =
        QFileInfo::exists(FSites.SiteFolder(Site)) || FSites.SiteExists(Site, ErrStr);
    ErrStr.clear();
    if (Exists) {
        const bool Replace =
            ReplaceExisting ? ReplaceExisting(Site)
                            : ShowMsg(RefugeImportText::ReplaceQuestion, taCenter, mkConfirm, 0);
        if (!Replace)
            return false;
        Result.Replaced = true;
    }
    if (!ExtractSite(ArchivePath, Site, Progress, ErrStr))
        return false;
    Result.Site = Site;
    Result.Groups = CountGroupFolders(FSites.SiteFolder(Site));
    if (!FSites.SetGroupCount(Site, Result.Groups, ErrStr))
        return false;
    TakeCardSettings(ArchivePath, Result);
    return true;
}
