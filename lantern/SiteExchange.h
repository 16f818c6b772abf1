#pragma once
// The site exchange: a team shares its sites through a folder of the company's FTPS account,
// with the server as the one place where a site's latest revision lives.
//
// Remote layout, below FTPDir: <SiteExchangeDir>/<LANTERN|REFUGE>/<site>/r<N>/ holding the
// site's archive "<site>.r<N>.zip" and "manifest.json" (site, kind, revision, SHA-256 of the
// archive, publisher, when). FTP has no locks, so a revision is claimed by making its folder
// (MKD r<N>, refused when another computer claimed N first); the archive and the manifest go in
// under temporary names and are renamed into place, the manifest last. A revision counts once
// its manifest is there, so a reader takes the highest complete revision and never half a file;
// earlier revisions stay on the server as they were.
//
// Local state ("SiteExchange.json" in DataDir): the exchange folder, the technician's name, and
// per site the revision last fetched or published here with a fingerprint of the site's folder
// at that moment, so a later change of the local copy is seen.
//
//     TSiteExchange Exchange(LanternExchangeStore(Data), Settings);
//     Exchange.Progress = &Progress;
//     if (!Exchange.Publish("Hotel", false, Result, Err)) ...   // a newer revision:
//     Result.Conflict if (!Exchange.Fetch("Hotel", {}, TReplaceMode::Ask, Result, Err)) ...
#include "common/Progress.h"
#include "lantern/SiteImport.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>

class TDM;
class TFTPClient;

// One site line's store as the exchange sees it.
struct TExchangeStore {
    QString Kind;          // "lantern", "refuge" (manifest) ...
    QString RemoteFolder;  // ... "LANTERN", "REFUGE" (folder below the exchange folder)
    QString ArchivePrefix; // "PROFILE_", "PROFILE_RFG_"
    QString SitesRoot;     // SitesDir, RFGSitesDir
    std::function<bool(const QString &Site, QString &ErrStr)> Exists;
    std::function<QStringList(QString &ErrStr)> SiteNames;
    // Imports a checked archive named as the store expects ("PROFILE_<site>.ZIP").
    std::function<bool(const QString &Archive, bool Replace, IProgress *Progress, QString &ErrStr)>
        Import;
    // Lets go of the site's open tables before its folder is archived.
    std::function<void()> Release;
};

TExchangeStore LanternExchangeStore(TDM &Data);

struct TSiteManifest {
    QString Site, Kind;
    int Revision = 0;
    QString Sha256; // lower-case hex
    QString Publisher;
    QDateTime Published; // UTC
};

namespace ExchangeText {
inline const QString ManifestName = QStringLiteral("manifest.json");
constexpr int MaxPublisherLength = 40;
constexpr qint64 MaxManifestBytes = 64 * 1024;
} // namespace ExchangeText

QByteArray ManifestJson(const TSiteManifest &Manifest);
// Everything in a manifest comes from the server: the site must be a valid site name, the kind
// and revision the expected ones, the digest 64 hex digits, the publisher a plain short text.
bool ParseManifest(const QByteArray &Bytes, TSiteManifest &Manifest, QString &ErrStr);
// "r12" -> 12; 0 for anything else.
int RevisionOfFolder(const QString &Name);
QString SiteArchiveOnServer(const QString &Site, int Revision); // "<site>.r<N>.zip"
// SHA-256 of a file (lower-case hex); empty when it cannot be read.
QString FileSha256(const QString &Path);
// A digest of every file below Folder: relative names and contents.
QString FolderFingerprint(const QString &Folder);

// What this computer knows of one site.
struct TExchangeRecord {
    int Revision = 0;    // last fetched or published here (0: never)
    QString Fingerprint; // of the site's folder right after that
    int Claimed = 0;     // a revision folder this computer made whose upload did not finish
};

class TExchangeSettings {
public:
    // Loads DataDir/SiteExchange.json (defaults when it is missing).
    bool Load(QString &ErrStr);
    bool Save(QString &ErrStr) const;
    QString Path() const;

    QString ExchangeDir = QStringLiteral("SITES"); // SiteExchangeDir, below FTPDir
    QString Technician;                            // asked once
    QMap<QString, TExchangeRecord> Records;        // "lantern/Hotel"
    TExchangeRecord Record(const QString &Kind, const QString &Site) const;
    void SetRecord(const QString &Kind, const QString &Site, const TExchangeRecord &Record);
};

// A site as the list shows it.
struct TRemoteSite {
    QString Site;
    TSiteManifest Latest;      // Revision 0: no complete revision yet
    bool Local = false;        // a local site of that name exists
    bool Newer = false;        // the server's revision is newer than the one last taken here
    bool LocalChanged = false; // the local site changed since its last fetch or publish
};

struct TExchangeResult {
    int Revision = 0;
    QString Site;
    // Publish refused because of a newer revision: its manifest (who and when).
    bool Conflict = false;
    TSiteManifest Server;
    QString BackupArchive; // the local copy kept before a fetch replaced it
    QStringList Refused;   // remote names that are not valid site names (listing)
};

class TSiteExchange {
public:
    TSiteExchange(TExchangeStore Store, TExchangeSettings &Settings);
    ~TSiteExchange();

    IProgress *Progress = nullptr;
    // Asked between steps and while the network is waited on: true gives the work up.
    std::function<bool()> Cancelled;
    // Asked when a fetch would replace a local site that changed since its last exchange (the
    // window asks; the tool has answered with --replace already).
    std::function<bool(const QString &Site)> ConfirmReplaceChanged;
    // The account (from the stored FTP settings unless set).
    QString Host, User, Password, StartDir, CAFile;

    bool List(QList<TRemoteSite> &Sites, TExchangeResult &Result, QString &ErrStr);
    // Publishes the local site as the next revision. Refused (Result.Conflict) when the server
    // holds a newer revision than the one last fetched or published here, unless Force.
    bool Publish(const QString &Site, bool Force, TExchangeResult &Result, QString &ErrStr);
    // Fetches the latest revision, checks its SHA-256 and imports it as AsName (default: its
    // own name). Replace: Never refuses an existing local site, Always/Ask replace it (Ask asks
    // first when it changed since the last exchange); a changed one is first kept as an archive
    // in the backup folder.
    bool Fetch(const QString &Site, const QString &AsName, TReplaceMode Replace,
               TExchangeResult &Result, QString &ErrStr);

    // The folder that keeps local sites a fetch replaced.
    static QString BackupFolder();
    // Writes the site's archive (the site's folder, names relative to the store) to Path.
    bool WriteArchive(const QString &Site, const QString &Path, QString &ErrStr);
    bool LocalChanged(const QString &Site);

private:
    bool Open(QString &ErrStr);
    bool EnterSiteFolder(const QString &Site, bool Create, QString &ErrStr);
    // The highest complete revision of the current site folder, and the highest folder number.
    bool Latest(const QString &Site, TSiteManifest &Manifest, int &Highest, QString &ErrStr);
    bool Step(const QString &Status);
    bool VerifyUpload(const QString &RemoteName, const QString &Sha256, const QString &LocalPath);
    QString Failed(const QString &What) const;
    TExchangeStore FStore;
    TExchangeSettings &FSettings;
    std::unique_ptr<TFTPClient> FFtp;
    QString FVerifyError;
    QStringList FBase; // folders from the login folder to the kind's folder
};
