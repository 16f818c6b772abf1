/*
 * Shares site folders between computers through numbered revision folders on an FTP server.
 * Publish packs a site, claims the next folder r<N> by creating it, and uploads the archive and
 * then a manifest; a folder without a manifest is an unfinished claim and is passed over by
 * readers. Fetch takes the newest complete revision, checks its hash, keeps a changed local site
 * as an archive and imports. TExchangeSettings remembers for each site the last revision and a
 * fingerprint of its files, from which conflicts and local changes are told. An operation starts
 * with Open, and the folder steps after it depend on the server's current directory.
 */
#include "lantern/SiteExchange.h"

#include "common/ACommon.h"
#include "common/AtomicFile.h"
#include "common/PCommon.h"
#include "common/ZipWriter.h"
#include "data/DataMod.h"
#include "lantern/Sites.h"
#include "net/FtpClient.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

namespace {

// Uploads carry this ending until they are complete, so a reader looking for the manifest's real
// name does not meet half a file.
const QString TempSuffix = QStringLiteral(".part");

// Refuses empty text, text over MaxLength and control characters, line breaks among them; accented
// letters pass. The publisher's name must meet this both when it is sent and when it is read back.
bool IsPlainText(const QString &Text, int MaxLength) {
    if (Text.isEmpty() || Text.size() > MaxLength)
        return false;
    for (const QChar Ch : Text)
        if (Ch.unicode() < 0x20 || Ch.unicode() == 0x7F)
            return false;
    return true;
}

QString Quoted(const QString &Site) {
    return QLatin1Char('"') + Site + QLatin1Char('"');
}

// Shown in UTC so that computers in different time zones name the same moment alike.
QString WhoAndWhen(const TSiteManifest &M) {
    return QStringLiteral("published by %1 on %2")
        .arg(M.Publisher, M.Published.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")));
}

} // namespace

// Describes the lantern kind to TSiteExchange, which reaches local sites through these functions
// and the paths. The functions hold a reference to Data, so Data has to outlive the store and its
// copies.
TExchangeStore LanternExchangeStore(TDM &Data) {
    TExchangeStore S;
    S.Kind = QStringLiteral("lantern");
    S.RemoteFolder = QStringLiteral("LANTERN");
    S.ArchivePrefix = QStringLiteral("PROFILE_");
    S.SitesRoot = SitesDir;
    // Held by shared pointer because two of the functions use the same tree and the store may be
    // copied; the last copy frees it.
    auto Tree = std::make_shared<TSiteTree>(Data);
    S.Exists = [Tree](const QString &Site, QString &ErrStr) {
        return Tree->SiteExists(Site, ErrStr);
    };
    S.SiteNames = [Tree](QString &ErrStr) { return Tree->SiteNames(ErrStr); };
    // The yes or no of the exchange becomes Always or Never, so the import itself has nothing to
    // ask: Fetch has settled that question by then.
    S.Import = [&Data](const QString &Archive, bool Replace, IProgress *Progress, QString &ErrStr) {
        TSiteImportResult Result;
        return ImportLanternSite(Data, Archive,
                                 Replace ? TReplaceMode::Always : TReplaceMode::Never, Progress,
                                 Result, ErrStr);
    };
    S.Release = [&Data] { LanternSiteImportRules(Data).ReleaseSite(QString()); };
    return S;
}

// The keys must stay those ParseManifest reads, since other computers parse this text.
QByteArray ManifestJson(const TSiteManifest &M) {
    const QJsonObject O{{QStringLiteral("site"), M.Site},
                        {QStringLiteral("kind"), M.Kind},
                        {QStringLiteral("revision"), M.Revision},
                        {QStringLiteral("sha256"), M.Sha256},
                        {QStringLiteral("publisher"), M.Publisher},
                        {QStringLiteral("published"), M.Published.toUTC().toString(Qt::ISODate)}};
    return QJsonDocument(O).toJson(QJsonDocument::Indented);
}

// Fills M before checking it, so M may hold refused values when the result is false and must not
// be used then. The checks run in order and the message names the first that fails.
bool ParseManifest(const QByteArray &Bytes, TSiteManifest &M, QString &ErrStr) {
    QJsonParseError Error;
    const QJsonDocument Doc = QJsonDocument::fromJson(Bytes, &Error);
    if (!Doc.isObject()) {
        ErrStr = QStringLiteral("The manifest is not valid JSON: ") + Error.errorString();
        return false;
    }
    const QJsonObject O = Doc.object();
    M.Site = O.value(QStringLiteral("site")).toString();
    M.Kind = O.value(QStringLiteral("kind")).toString();
    // A missing, fractional or non-numeric revision becomes 0, which the check below refuses.
    M.Revision = O.value(QStringLiteral("revision")).toInt(0);
    M.Sha256 = O.value(QStringLiteral("sha256")).toString();
    M.Publisher = O.value(QStringLiteral("publisher")).toString();
    M.Published =
        QDateTime::fromString(O.value(QStringLiteral("published")).toString(), Qt::ISODate);
    // Lower case only, as FileSha256 writes it: Fetch compares the two texts exactly, and a hash
    // in capitals would never match.
    static const QRegularExpression Hex(QStringLiteral("^[0-9a-f]{64}$"));
    QString Wrong;
    if (!IsValidSiteName(M.Site))
        Wrong = QStringLiteral("site name");
    else if (M.Kind != QLatin1String("lantern") && M.Kind != QLatin1String("refuge"))
        Wrong = QStringLiteral("kind");
    else if (M.Revision <= 0)
        Wrong = QStringLiteral("revision");
    else if (!Hex.match(M.Sha256).hasMatch())
        Wrong = QStringLiteral("SHA-256");
    else if (!IsPlainText(M.Publisher, ExchangeText::MaxPublisherLength))
        Wrong = QStringLiteral("publisher");
    else if (!M.Published.isValid())
        Wrong = QStringLiteral("date");
    if (Wrong.isEmpty())
        return true;
    ErrStr = QStringLiteral("The manifest's %1 is not valid.").arg(Wrong);
    return false;
}

// Gives the number of a revision folder or 0 for any other name: r12 gives 12, while r0, r012 and
// 12 give 0. Leading zeros are refused so that one revision has one folder name, and nine digits
// at most always fit an int.
int RevisionOfFolder(const QString &Name) {
    static const QRegularExpression Re(QStringLiteral("^r([1-9][0-9]{0,8})$"));
    const QRegularExpressionMatch M = Re.match(Name);
    return M.hasMatch() ? M.captured(1).toInt() : 0;
}

// Tower at revision 3 gives Tower.r3.zip. Publish and Fetch both build the name here, as the
// manifest does not carry it.
QString SiteArchiveOnServer(const QString &Site, int Revision) {
    return Site + QStringLiteral(".r") + QString::number(Revision) + QStringLiteral(".zip");
}

// Hashes through the open file and so does not hold it in memory whole. A failure gives empty
// text, which cannot equal a hash that ParseManifest accepted.
QString FileSha256(const QString &Path) {
    QFile F(Path);
    QCryptographicHash Hash(QCryptographicHash::Sha256);
    if (!F.open(QIODevice::ReadOnly) || !Hash.addData(&F))
        return QString();
    return QString::fromLatin1(Hash.result().toHex());
}

// One hash over the names and contents of a folder's files, so a renamed, added, removed or edited
// file changes it, while file times do not count. The files enter one running hash, so their order
// matters as well.
QString FolderFingerprint(const QString &Folder) {
    QCryptographicHash Hash(QCryptographicHash::Sha256);
    for (const QString &File : FilesBelow(Folder)) {
        Hash.addData(ZipEntryName(File, Folder).toUtf8());
        // The zero byte marks where the name ends and the content hash begins.
        Hash.addData(QByteArray(1, '\0'));
        Hash.addData(FileSha256(File).toLatin1());
    }
    return QString::fromLatin1(Hash.result().toHex());
}

// ---- local state ----

QString TExchangeSettings::Path() const {
    return DataDir + QStringLiteral("/SiteExchange.json");
}

// A missing file is no error: a new computer starts with the values already in the object. Entries
// are merged into Records, which is not cleared first.
bool TExchangeSettings::Load(QString &ErrStr) {
    QFile F(Path());
    if (!F.exists())
        return true;
    if (!F.open(QIODevice::ReadOnly)) {
        ErrStr =
            QStringLiteral("Could not read ") + Path() + QStringLiteral(": ") + F.errorString();
        return false;
    }
    const QJsonObject O = QJsonDocument::fromJson(F.readAll()).object();
    const QString Dir = O.value(QStringLiteral("SiteExchangeDir")).toString();
    // An empty folder name does not displace the one already set.
    if (!Dir.isEmpty())
        ExchangeDir = Dir;
    const QString Name = O.value(QStringLiteral("TechnicianName")).toString();
    // A name that Publish would refuse is not taken over.
    if (IsPlainText(Name, ExchangeText::MaxPublisherLength))
        Technician = Name;
    const QJsonObject Sites = O.value(QStringLiteral("Sites")).toObject();
    for (auto It = Sites.begin(); It != Sites.end(); ++It) {
        const QJsonObject S = It.value().toObject();
        // The key is the kind and the site joined by a slash, as SetRecord builds it, so a lantern
        // site and a refuge site of the same name keep separate records.
        Records.insert(It.key(), {S.value(QStringLiteral("Revision")).toInt(),
                                  S.value(QStringLiteral("Fingerprint")).toString(),
                                  S.value(QStringLiteral("Claimed")).toInt()});
    }
    return true;
}

// Builds the whole file anew from the object, so a key that Load does not read is lost at the next
// save.
bool TExchangeSettings::Save(QString &ErrStr) const {
    QJsonObject Sites;
    for (auto It = Records.begin(); It != Records.end(); ++It)
        Sites.insert(It.key(), QJsonObject{{QStringLiteral("Revision"), It->Revision},
                                           {QStringLiteral("Fingerprint"), It->Fingerprint},
                                           {QStringLiteral("Claimed"), It->Claimed}});
    const QJsonObject O{{QStringLiteral("SiteExchangeDir"), ExchangeDir},
                        {QStringLiteral("TechnicianName"), Technician},
                        {QStringLiteral("Sites"), Sites}};
    return WriteFileAtomic(Path(), QJsonDocument(O).toJson(), ErrStr);
}

// A site never exchanged gives a default record; its revision counts as 0 in the comparisons with
// the server.
TExchangeRecord TExchangeSettings::Record(const QString &Kind, const QString &Site) const {
    return Records.value(Kind + QLatin1Char('/') + Site);
}

void TExchangeSettings::SetRecord(const QString &Kind, const QString &Site,
                                  const TExchangeRecord &Record) {
    Records.insert(Kind + QLatin1Char('/') + Site, Record);
}

// ---- the exchange ----

TSiteExchange::TSiteExchange(TExchangeStore Store, TExchangeSettings &Settings)
    : FStore(std::move(Store)), FSettings(Settings) {}

TSiteExchange::~TSiteExchange() = default;

QString TSiteExchange::BackupFolder() {
    return DocsDir + QStringLiteral("/Site Backups");
}

// Reports a stage and lets the caller's interface run, then asks whether to stop. False means
// cancelled and sets no message, so callers return at once and leave ErrStr as it is.
bool TSiteExchange::Step(const QString &Status) {
    Progress::Status(Progress, Status);
    Progress::Log(Progress, Status);
    Progress::Yield(Progress);
    return !(Cancelled && Cancelled());
}

// Adds the client's last error, so it needs the client made by Open and has to be called before
// another FTP command can replace that error.
QString TSiteExchange::Failed(const QString &What) const {
    return What + QStringLiteral("\r\n") + FFtp->LastErrorText();
}

// Makes a fresh client for each operation, which drops an earlier connection. It ends in the start
// folder, from which EnterSiteFolder walks on.
bool TSiteExchange::Open(QString &ErrStr) {
    FFtp = std::make_unique<TFTPClient>();
    // Values set on the object win; empty ones fall back to the program-wide settings.
    FFtp->Hostname = Host.isEmpty() ? FTPHost : Host;
    FFtp->Username = User.isEmpty() ? FTPUser : User;
    FFtp->Password = Password.isEmpty() ? FTPPassword : Password;
    FFtp->ExtraCAFile = CAFile.isEmpty() ? DataDir + QStringLiteral("/FTP-CA.pem") : CAFile;
    FFtp->ConnectTimeout = 20;
    FFtp->StallTimeout = 30;
    // These callbacks use this object, which also owns the client.
    FFtp->OnPercentDone = [this](int Percent) { Progress::FileBar(Progress, Percent, 100); };
    FFtp->OnIdle = [this] { Progress::Yield(Progress); };
    FFtp->ShouldCancel = [this] { return Cancelled && Cancelled(); };
    if (!Step(QStringLiteral("Connecting to Server...")))
        return false;
    if (!FFtp->Connect()) {
        ErrStr = Failed(QStringLiteral("Could not connect to the server."));
        return false;
    }
    // Null and empty differ here: a null StartDir means not set and takes FTPDir, an empty one
    // means staying in the login folder.
    const QString Start = StartDir.isNull() ? FTPDir : StartDir;
    if (!Start.isEmpty() && !FFtp->ChangeRemoteDir(Start)) {
        ErrStr = Failed(QStringLiteral("The folder ") + Start +
                        QStringLiteral(" could not be opened on the server."));
        return false;
    }
    FBase = {FSettings.ExchangeDir, FStore.RemoteFolder};
    return true;
}

// Goes from the start folder into <exchange>/<kind>/<site>, making the folders when Create.
bool TSiteExchange::EnterSiteFolder(const QString &Site, bool Create, QString &ErrStr) {
    // With an empty Site the walk ends in the kind's folder, where List finds the sites.
    QStringList Path = FBase;
    if (!Site.isEmpty())
        Path << Site;
    for (const QString &Part : Path) {
        // Entering comes first, so an existing folder needs no attempt to make it.
        if (FFtp->ChangeRemoteDir(Part))
            continue;
        // A folder another computer made meanwhile is as good as one made here.
        if (Create)
            FFtp->MakeDir(Part);
        // Entering again decides the outcome, not the result of MakeDir, which also fails when the
        // folder has just appeared.
        if (!Create || !FFtp->ChangeRemoteDir(Part)) {
            // Without Create the message stays empty to say that the folder is not there: List
            // takes that as nothing published, and Fetch puts in its own text.
            ErrStr = Create ? Failed(QStringLiteral("The folder ") + Part +
                                     QStringLiteral(" could not be made on the server."))
                            : QString();
            return false;
        }
    }
    return true;
}

// Finds the newest complete revision, starting in the site's folder and returning there after each
// revision it enters. Highest also counts unfinished claims: with a bare r3 and a complete r2 it
// is 3 while Manifest.Revision is 2. A site with no complete revision gives true and revision 0,
// so callers must test the number.
bool TSiteExchange::Latest(const QString &Site, TSiteManifest &Manifest, int &Highest,
                           QString &ErrStr) {
    Manifest = {};
    Highest = 0;
    QList<TFTPEntry> Entries;
    if (FFtp->List(QStringLiteral("r*"), Entries) < 0) {
        ErrStr = Failed(QStringLiteral("The revisions of ") + Quoted(Site) +
                        QStringLiteral(" could not be listed."));
        return false;
    }
    QList<int> Revisions;
    for (const TFTPEntry &E : Entries)
        if (E.IsDirectory && RevisionOfFolder(E.Name) > 0)
            Revisions << RevisionOfFolder(E.Name);
    // Sorted as numbers, since by name r9 would come after r10.
    std::sort(Revisions.begin(), Revisions.end(), std::greater<int>());
    if (!Revisions.isEmpty())
        Highest = Revisions.first();
    for (const int N : Revisions) {
        const QString Folder = QStringLiteral("r") + QString::number(N);
        // A claim can be withdrawn between the listing and this step. The folder is skipped here
        // but still counts in Highest.
        if (!FFtp->ChangeRemoteDir(Folder))
            continue;
        QList<TFTPEntry> Files;
        // Listing first tells a missing manifest from one that could not be read. The former is an
        // unfinished claim; the latter has to stop the search, or an older revision would pass for
        // the latest.
        const bool Listed = FFtp->List(QStringLiteral("*"), Files) >= 0;
        bool Complete = false;
        for (const TFTPEntry &F : Files)
            Complete = Complete || (!F.IsDirectory && F.Name == ExchangeText::ManifestName);
        QByteArray Bytes;
        // The size limit keeps an oversized manifest from being read into memory whole.
        const bool Got =
            Listed && Complete &&
            FFtp->GetBytes(ExchangeText::ManifestName, Bytes, ExchangeText::MaxManifestBytes);
        // Kept now because the step back to the parent folder may replace it.
        const QString FetchError = FFtp->LastErrorText();
        FFtp->ChangeRemoteDir(QStringLiteral(".."));
        if (!Listed || (Complete && !Got)) {
            ErrStr = QStringLiteral("Revision %1 of %2 could not be read.\r\n")
                         .arg(N)
                         .arg(Quoted(Site)) +
                     FetchError;
            return false;
        }
        if (!Complete)
            continue; // claimed, never finished
        QString Why;
        // A well-formed manifest must also name the site, kind and revision of the folder it lies
        // in, so one copied to another place is refused.
        if (!ParseManifest(Bytes, Manifest, Why) || Manifest.Site != Site ||
            Manifest.Kind != FStore.Kind || Manifest.Revision != N) {
            ErrStr = QStringLiteral("The manifest of %1 revision %2 on the server is refused. ")
                         .arg(Quoted(Site))
                         .arg(N) +
                     (Why.isEmpty() ? QStringLiteral("It names another site or revision.") : Why);
            // ParseManifest may have filled it in part, and callers should not see refused values.
            Manifest = {};
            return false;
        }
        return true;
    }
    return true;
}

// True when the files differ from those last fetched or published. A site without a recorded
// revision counts as changed, which makes Fetch keep an archive of it before replacing it.
bool TSiteExchange::LocalChanged(const QString &Site) {
    const TExchangeRecord R = FSettings.Record(FStore.Kind, Site);
    // Released before hashing, so that open tables do not hold back part of the files.
    if (FStore.Release)
        FStore.Release();
    return R.Revision == 0 ||
           R.Fingerprint != FolderFingerprint(FStore.SitesRoot + QLatin1Char('/') + Site);
}

// Collects the newest revision of each shared site and compares it with the local copy. One bad
// entry goes to Result.Refused and the rest are still read; only connection, listing and
// cancelling end the whole call.
bool TSiteExchange::List(QList<TRemoteSite> &Sites, TExchangeResult &Result, QString &ErrStr) {
    Sites.clear();
    Result = {};
    if (!Open(ErrStr))
        return false;
    if (!EnterSiteFolder(QString(), false, ErrStr)) {
        // The folder is made by the first Publish, so its absence just means an empty list.
        if (ErrStr.isEmpty())
            return true; // nothing published yet
        return false;
    }
    QList<TFTPEntry> Entries;
    if (FFtp->List(QStringLiteral("*"), Entries) < 0) {
        ErrStr = Failed(QStringLiteral("The shared sites could not be listed."));
        return false;
    }
    QString Err;
    const QStringList LocalNames = FStore.SiteNames(Err);
    for (const TFTPEntry &E : Entries) {
        if (!E.IsDirectory)
            continue;
        // Names come from the server and are later used as local folder names, so they are checked
        // before any use.
        if (!IsValidSiteName(E.Name)) {
            Result.Refused << E.Name;
            // Cut to 80 characters to keep the log readable.
            Progress::Log(Progress, QStringLiteral("Refused the remote name \"%1\": not a valid "
                                                   "site name.")
                                        .arg(E.Name.left(80)));
            continue;
        }
        if (!Step(QStringLiteral("Reading ") + E.Name + QStringLiteral("...")))
            return false;
        TRemoteSite S;
        S.Site = E.Name;
        int Highest = 0;
        if (!FFtp->ChangeRemoteDir(E.Name))
            continue;
        const bool Read = Latest(E.Name, S.Latest, Highest, Err);
        // Back to the kind's folder before the result is looked at, because the next entry is
        // entered from here.
        FFtp->ChangeRemoteDir(QStringLiteral(".."));
        if (!Read) {
            Progress::Log(Progress, Err);
            Result.Refused << E.Name;
            continue;
        }
        S.Local = LocalNames.contains(E.Name);
        const TExchangeRecord R = FSettings.Record(FStore.Kind, E.Name);
        // Without a record any complete revision is newer; a folder holding unfinished claims
        // alone has revision 0 and is not.
        S.Newer = S.Latest.Revision > R.Revision;
        // Asked only for sites that exist here, as it hashes all files of the site.
        S.LocalChanged = S.Local && LocalChanged(E.Name);
        Sites << S;
    }
    FFtp->Disconnect();
    return true;
}

// Packs relative to the sites folder, so the archive has the site's own folder at its top. Fetch
// relies on that when it renames a site. Both Publish and the backup in Fetch use this.
bool TSiteExchange::WriteArchive(const QString &Site, const QString &Path, QString &ErrStr) {
    const QString Folder = FStore.SitesRoot + QLatin1Char('/') + Site;
    if (FStore.Release)
        FStore.Release();
    TZipWriter Zip;
    return Zip.Open(Path, true, ErrStr) && Zip.AddFolder(Folder, FStore.SitesRoot, ErrStr) >= 0 &&
           Zip.Close(ErrStr);
}

// Reads the uploaded archive back until the server gives it whole: some servers confirm an
// upload before the file is complete on their disk, and the manifest may only go in after it.
bool TSiteExchange::VerifyUpload(const QString &RemoteName, const QString &Sha256,
                                 const QString &LocalPath) {
    // Up to ten readings with 100 ms between them. A wrong hash is tried again, a failed download
    // ends the check at once.
    for (int Attempt = 0; Attempt < 10; ++Attempt) {
        if (Attempt > 0)
            QThread::msleep(100);
        if (!FFtp->GetFile(RemoteName, LocalPath))
            return false;
        if (FileSha256(LocalPath) == Sha256)
            return true;
    }
    FVerifyError = QStringLiteral("The server did not keep the archive whole (%1 bytes read back).")
                       .arg(QFileInfo(LocalPath).size());
    return false;
}

// Packs locally, then looks at the server, claims a number and uploads. Without Force it stops
// with Result.Conflict when the server holds a complete revision this computer has not seen.
// Earlier revisions stay on the server in either case.
bool TSiteExchange::Publish(const QString &Site, bool Force, TExchangeResult &Result,
                            QString &ErrStr) {
    Result = {};
    Result.Site = Site;
    ErrStr.clear();
    QString Err;
    if (!IsValidSiteName(Site) || !FStore.Exists(Site, Err)) {
        ErrStr =
            Err.isEmpty() ? QStringLiteral("The site %1 does not exist!").arg(Quoted(Site)) : Err;
        return false;
    }
    // Checked before any work because ParseManifest on other computers would refuse a manifest
    // with such a name.
    if (!IsPlainText(FSettings.Technician, ExchangeText::MaxPublisherLength)) {
        ErrStr = QStringLiteral("The technician's name is not set.");
        return false;
    }
    // The archive and the state it was made from.
    QTemporaryDir Work(TempDir + QStringLiteral("/exchange-XXXXXX"));
    const QString Archive = Work.filePath(FStore.ArchivePrefix + Site + QStringLiteral(".ZIP"));
    if (!Step(QStringLiteral("Packing ") + Site + QStringLiteral("...")))
        return false;
    // Open tables let go first, so the files are complete on their own.
    if (FStore.Release)
        FStore.Release();
    // Taken before packing: if a file changes in between, the recorded fingerprint no longer fits
    // the folder and LocalChanged reports it, instead of the change passing as published.
    const QString Fingerprint = FolderFingerprint(FStore.SitesRoot + QLatin1Char('/') + Site);
    if (!Work.isValid() || !WriteArchive(Site, Archive, ErrStr))
        return false;
    TSiteManifest Mine;
    Mine.Site = Site;
    Mine.Kind = FStore.Kind;
    Mine.Sha256 = FileSha256(Archive);
    Mine.Publisher = FSettings.Technician;
    Mine.Published = QDateTime::currentDateTimeUtc();

    // Connects only once the archive is ready, so a local failure leaves the server untouched.
    if (!Open(ErrStr) || !EnterSiteFolder(Site, true, ErrStr))
        return false;
    TSiteManifest Server;
    int Highest = 0;
    if (!Latest(Site, Server, Highest, ErrStr))
        return false;
    TExchangeRecord Record = FSettings.Record(FStore.Kind, Site);
    // With revision 3 recorded here and 5 on the server, two publications have not been seen and
    // would be passed over. Equal numbers mean this computer built on the latest state.
    if (Server.Revision > Record.Revision && !Force) {
        Result.Conflict = true;
        Result.Server = Server;
        ErrStr = QStringLiteral("The server holds revision %1 of %2, %3; this computer last "
                                "fetched or published revision %4.\r\nFetch it first, or publish "
                                "anyway (it is kept on the server as %5).")
                     .arg(Server.Revision)
                     .arg(Quoted(Site), WhoAndWhen(Server))
                     .arg(Record.Revision)
                     .arg(SiteArchiveOnServer(Site, Server.Revision));
        return false;
    }
    // Claim the next revision: the folder is made by this computer or the claim is refused.
    const int N = Force ? std::max(Highest, Server.Revision) + 1
                        : std::max(Record.Revision, Server.Revision) + 1;
    const QString Folder = QStringLiteral("r") + QString::number(N);
    if (!Step(QStringLiteral("Claiming revision %1...").arg(N)))
        return false;
    // A claim left by an interrupted run of this computer is taken up again: the number was saved
    // here, the folder exists and holds no complete revision. Without this the computer would be
    // blocked by its own folder.
    const bool OwnClaim = Record.Claimed == N && Highest >= N && Server.Revision < N;
    // Making the folder is the lock between computers, as a second attempt at the same name fails.
    if (!OwnClaim && !FFtp->MakeDir(Folder)) {
        TSiteManifest Now;
        int NowHighest = 0;
        QString ReadErr;
        // The refusal alone does not say why, so the server is read again: a complete revision
        // means someone was faster, a bare folder an upload still running or broken off, and
        // neither a refusal by the server itself.
        if (Latest(Site, Now, NowHighest, ReadErr) && Now.Revision >= N) {
            Result.Conflict = true;
            Result.Server = Now;
            ErrStr = QStringLiteral("Revision %1 of %2 was just %3.\r\nFetch it first, or publish "
                                    "anyway.")
                         .arg(Now.Revision)
                         .arg(Quoted(Site), WhoAndWhen(Now));
        } else if (NowHighest >= N) {
            ErrStr = QStringLiteral("Revision %1 of %2 is being published from another computer, "
                                    "or its upload there was interrupted.\r\nTry again later, or "
                                    "publish anyway.")
                         .arg(N)
                         .arg(Quoted(Site));
        } else {
            ErrStr = Failed(QStringLiteral("The server refused the new revision of ") +
                            Quoted(Site) + QLatin1Char('.'));
        }
        return false;
    }
    // Saved before the upload starts, so that the claim is recognised as our own after a crash or
    // a lost connection.
    Record.Claimed = N;
    FSettings.SetRecord(FStore.Kind, Site, Record);
    if (!FSettings.Save(ErrStr))
        return false;
    Mine.Revision = N;
    const QString ArchiveName = SiteArchiveOnServer(Site, N);
    // Worded from the state read before the claim, and added to failures so the user knows what
    // others will still get.
    const QString Kept = QStringLiteral("The server's latest revision of %1 is still %2.")
                             .arg(Quoted(Site))
                             .arg(Server.Revision);
    if (!FFtp->ChangeRemoteDir(Folder)) {
        ErrStr = Failed(QStringLiteral("The new revision's folder could not be opened.")) +
                 QStringLiteral("\r\n") + Kept;
        return false;
    }
    // Upload under temporary names, then rename; the manifest last.
    bool Ok = Step(QStringLiteral("Uploading ") + ArchiveName + QStringLiteral("...")) &&
              FFtp->PutFile(Archive, ArchiveName + TempSuffix) &&
              VerifyUpload(ArchiveName + TempSuffix, Mine.Sha256,
                           Work.filePath(QStringLiteral("check"))) &&
              FFtp->PutBytes(ManifestJson(Mine), ExchangeText::ManifestName + TempSuffix) &&
              FFtp->Rename(ArchiveName + TempSuffix, ArchiveName) &&
              FFtp->Rename(ExchangeText::ManifestName + TempSuffix, ExchangeText::ManifestName);
    // The steps above stop at the first failure, so the manifest gets its final name only after
    // the archive was read back whole and renamed.
    if (!Ok) {
        // The message is put together before the clean-up, whose own commands may replace the
        // client's last error.
        if (!FVerifyError.isEmpty())
            ErrStr = QStringLiteral("The upload of %1 failed.\r\n").arg(Quoted(Site)) +
                     FVerifyError + QStringLiteral("\r\n") + Kept;
        else
            ErrStr = (FFtp->LastErrorText() == QLatin1String("Cancelled.")
                          ? QStringLiteral("Cancelled.")
                          : Failed(QStringLiteral("The upload of %1 failed.").arg(Quoted(Site)))) +
                     QStringLiteral("\r\n") + Kept;
        // Take the unfinished claim back where the connection still allows it.
        FFtp->DeleteFile(ArchiveName + TempSuffix);
        FFtp->DeleteFile(ExchangeText::ManifestName + TempSuffix);
        FFtp->DeleteFile(ArchiveName);
        // A folder can be removed only from outside it and when empty. The claim is forgotten only
        // if the folder is really gone; otherwise it stays recorded and the next Publish can take
        // it up.
        if (FFtp->ChangeRemoteDir(QStringLiteral("..")) && FFtp->RemoveDir(Folder)) {
            Record.Claimed = 0;
            FSettings.SetRecord(FStore.Kind, Site, Record);
            // A separate string, so a failed save does not cover the reason the upload failed.
            QString SaveErr;
            FSettings.Save(SaveErr);
        }
        return false;
    }
    FFtp->Disconnect();
    // Clears the claim and records the fingerprint from before packing, the state the archive was
    // made from.
    Record = {N, Fingerprint, 0};
    FSettings.SetRecord(FStore.Kind, Site, Record);
    // The revision is already complete on the server here; a failure concerns the local record
    // alone.
    if (!FSettings.Save(ErrStr))
        return false;
    Result.Revision = N;
    Progress::Log(Progress,
                  QStringLiteral("Published %1 as revision %2.").arg(Quoted(Site)).arg(N));
    return true;
}

// Nothing local is replaced until the download has passed the hash and import checks and a changed
// site has been archived. The question of replacing is put late for the same reason: it comes only
// when there is something usable to import.
bool TSiteExchange::Fetch(const QString &Site, const QString &AsName, TReplaceMode Replace,
                          TExchangeResult &Result, QString &ErrStr) {
    Result = {};
    ErrStr.clear();
    // Site names the folder on the server, Target the local site; they differ only when AsName is
    // given.
    const QString Target = AsName.isEmpty() ? Site : AsName;
    Result.Site = Target;
    if (!IsValidSiteName(Site) || !IsValidSiteName(Target)) {
        ErrStr = QStringLiteral("%1 is not a valid site name.")
                     .arg(Quoted(IsValidSiteName(Site) ? Target : Site));
        return false;
    }
    QString Err;
    const bool Exists = FStore.Exists(Target, Err);
    // Without this a failed lookup would look like a site that does not exist.
    if (!Err.isEmpty()) {
        ErrStr = Err;
        return false;
    }
    // Settled before connecting, as no download could change the answer.
    if (Exists && Replace == TReplaceMode::Never) {
        ErrStr = ImportText::SiteExists;
        return false;
    }
    if (!Open(ErrStr))
        return false;
    if (!EnterSiteFolder(Site, false, ErrStr)) {
        if (ErrStr.isEmpty())
            ErrStr = QStringLiteral("The site %1 is not on the server.").arg(Quoted(Site));
        return false;
    }
    TSiteManifest M;
    int Highest = 0;
    if (!Latest(Site, M, Highest, ErrStr))
        return false;
    // Latest succeeds for a site whose folders are all unfinished claims.
    if (M.Revision == 0) {
        ErrStr =
            QStringLiteral("The site %1 has no complete revision on the server.").arg(Quoted(Site));
        return false;
    }
    QTemporaryDir Work(TempDir + QStringLiteral("/exchange-XXXXXX"));
    const QString Download = Work.filePath(QStringLiteral("download.zip"));
    const QString ArchiveName = SiteArchiveOnServer(Site, M.Revision);
    if (!Work.isValid() ||
        !FFtp->ChangeRemoteDir(QStringLiteral("r") + QString::number(M.Revision)))
        return (ErrStr = Failed(QStringLiteral("The revision could not be opened."))), false;
    if (!Step(QStringLiteral("Downloading ") + ArchiveName + QStringLiteral("...")))
        return false;
    if (!FFtp->GetFile(ArchiveName, Download)) {
        ErrStr = FFtp->LastErrorText() == QLatin1String("Cancelled.")
                     ? QStringLiteral("Cancelled.")
                     : Failed(QStringLiteral("The download of %1 failed; nothing was changed.")
                                  .arg(ArchiveName));
        return false;
    }
    // The rest is local work and may wait for the user, so the connection is not held open for it.
    FFtp->Disconnect();
    // Compares the downloaded bytes with the hash the publisher computed before the upload.
    if (FileSha256(Download) != M.Sha256) {
        ErrStr = QStringLiteral("The archive %1 does not match its manifest (SHA-256 differs): it "
                                "was changed or damaged on the server. Nothing was imported.")
                     .arg(ArchiveName);
        return false;
    }
    // The archive goes to the import under the name the import reads the site from.
    QString Archive = Work.filePath(FStore.ArchivePrefix + Site + QStringLiteral(".ZIP"));
    if (!QFile::rename(Download, Archive))
        return (ErrStr = QStringLiteral("Could not prepare the downloaded archive.")), false;
    TSiteImportRules Rules;
    Rules.ArchivePrefix = FStore.ArchivePrefix;
    Rules.SitesRoot = FStore.SitesRoot;
    Rules.IsValidName = [](const QString &Name) { return IsValidSiteName(Name); };
    Rules.Extras = {{QStringLiteral("SOURCE.ADS"), {QStringLiteral("*.PNG")}, AdsSrcDir}};
    QString Checked;
    // Runs before anything is unpacked or replaced; the import comes later, under the rules of the
    // store.
    if (!TSiteImporter(Rules).Check(Archive, Checked, ErrStr))
        return false;
    if (Target != Site) {
        // Another name: unpack the checked archive, rename the site's folder, pack it again.
        const QString Unpacked = Work.filePath(QStringLiteral("unpacked"));
        QDir().mkpath(Unpacked);
        if (!ExtractZipArchive(Archive, Unpacked, TZipLimits(), nullptr, ErrStr))
            return false;
        // Looked up without regard to case, since the folder in the archive may be written
        // differently from the site's name on the server.
        const QString Folder = FindEntryNoCase(Unpacked, Site);
        const QString Renamed =
            Work.filePath(FStore.ArchivePrefix + Target + QStringLiteral(".ZIP"));
        TZipWriter Zip;
        // Packing the unpacked folder relative to itself puts the renamed site at the top again,
        // the layout WriteArchive gives. Each step needs the one before it, and the first failure
        // ends the chain.
        if (Folder.isEmpty() || !QDir().rename(Folder, Unpacked + QLatin1Char('/') + Target) ||
            !Zip.Open(Renamed, true, ErrStr) || Zip.AddFolder(Unpacked, Unpacked, ErrStr) < 0 ||
            !Zip.Close(ErrStr)) {
            // The folder lookup and the rename set no message of their own.
            if (ErrStr.isEmpty())
                ErrStr =
                    QStringLiteral("The archive could not be renamed to %1.").arg(Quoted(Target));
            return false;
        }
        Archive = Renamed;
    }
    // An unchanged copy is still what was last fetched or published, so it is replaced without a
    // question or an archive.
    if (Exists && LocalChanged(Target)) {
        // Without a callback the answer counts as no. Always skips the question but not the
        // archive below.
        if (Replace == TReplaceMode::Ask &&
            !(ConfirmReplaceChanged && ConfirmReplaceChanged(Target))) {
            // False with an empty message tells the caller that the user declined, not that
            // something failed.
            ErrStr.clear();
            return false; // kept as it is
        }
        // A folder for each moment, so an archive made earlier under the same name is not
        // overwritten.
        const QString Stamp =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        const QString Backup = BackupFolder() + QLatin1Char('/') + Stamp;
        Result.BackupArchive =
            Backup + QLatin1Char('/') + FStore.ArchivePrefix + Target + QStringLiteral(".ZIP");
        // The import may not start unless the archive was written and closed.
        if (!QDir().mkpath(Backup) || !WriteArchive(Target, Result.BackupArchive, ErrStr)) {
            ErrStr = QStringLiteral("The local site could not be kept as an archive; nothing was "
                                    "replaced.\r\n") +
                     ErrStr;
            return false;
        }
        Progress::Log(
            Progress,
            QStringLiteral("Kept the local %1 as %2").arg(Quoted(Target), Result.BackupArchive));
    }
    // The last point where cancelling leaves the local site as it was.
    if (!Step(QStringLiteral("Importing ") + Target + QStringLiteral("...")))
        return false;
    // Exists serves as the permission to replace; a refusal has already returned above.
    if (!FStore.Import(Archive, Exists, Progress, ErrStr))
        return false;
    if (FStore.Release)
        FStore.Release();
    // The fingerprint is taken from the files as they lie after the import, so the next
    // LocalChanged finds them equal. The record belongs to Target: a copy of revision 5 under a
    // new name, not yet on the server, is first published as revision 6 unless forced.
    FSettings.SetRecord(
        FStore.Kind, Target,
        {M.Revision, FolderFingerprint(FStore.SitesRoot + QLatin1Char('/') + Target), 0});
    if (!FSettings.Save(ErrStr))
        return false;
    // Set at the very end, so a revision in the result means the import and its record both
    // succeeded.
    Result.Revision = M.Revision;
    Result.Server = M;
    return true;
}
