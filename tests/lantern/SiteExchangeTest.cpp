// Two technicians (two HOME folders) share sites through the FTPS test server with the plv tool:
// a round trip, a conflict resolved without losing either change, connections cut in the middle
// of an upload and of a download, a full server, a refused write, a tampered archive and hostile
// names from the server.
#include "tests/lantern/ImportSupport.h"
#include "tests/update/UpdateTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TRun {
    int Exit = -1;
    QByteArray Out, Err;
};

// One technician's computer: a private HOME whose FTP account points at the test server.
class TTechnician {
public:
    TRun Plv(const QStringList &Args) const {
        QProcess P;
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        const QString H = FHome.path();
        Env.insert(QStringLiteral("HOME"), H);
        Env.insert(QStringLiteral("XDG_CONFIG_HOME"), H + QStringLiteral("/.config"));
        Env.insert(QStringLiteral("XDG_DATA_HOME"), H + QStringLiteral("/.local/share"));
        Env.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), H + QStringLiteral("/Documents"));
        P.setProcessEnvironment(Env);
        P.start(QStringLiteral(PLV_TOOL),
                QStringList{QStringLiteral("--prog"), QStringLiteral(PLV_BINARY_DIR "/stock")} +
                    Args);
        P.waitForFinished(120000);
        return {P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1,
                P.readAllStandardOutput(), P.readAllStandardError()};
    }
    QString Setting(const QString &Name) const {
        const TRun R =
            Plv({QStringLiteral("settings"), QStringLiteral("show"), QStringLiteral("--json")});
        return QJsonDocument::fromJson(R.Out).object().value(Name).toString();
    }
    void UseServer(const TFtpsTestServer &Server) const {
        const QString Data = Setting(QStringLiteral("DataDir"));
        ASSERT_FALSE(Data.isEmpty());
        const TRun R =
            Plv({QStringLiteral("ftp-config"), QStringLiteral("write"),
                 Data + QStringLiteral("/FTP.cfg"), QStringLiteral("--host"),
                 QStringLiteral("127.0.0.1:%1").arg(Server.Port()), QStringLiteral("--user"),
                 QStringLiteral("tech"), QStringLiteral("--password"), QStringLiteral("secret"),
                 QStringLiteral("--dir"), QString()});
        ASSERT_EQ(R.Exit, 0) << R.Err.toStdString();
        QFile::remove(Data + QStringLiteral("/FTP-CA.pem"));
        ASSERT_TRUE(QFile::copy(Server.CertFile(), Data + QStringLiteral("/FTP-CA.pem")));
    }
    TRun Site(const QStringList &Args) const {
        return Plv(QStringList{QStringLiteral("site")} + Args);
    }
    // The group names of a site, as "site list" shows them.
    QStringList Groups(const QString &Name) const {
        QStringList Names;
        const TRun R = Site({QStringLiteral("list"), QStringLiteral("--json")});
        for (const QJsonValue &S : QJsonDocument::fromJson(R.Out).array())
            if (S[QStringLiteral("NAME")].toString() == Name)
                for (const QJsonValue &G : S[QStringLiteral("Groups")].toArray())
                    Names << G[QStringLiteral("GRPNAME")].toString();
        Names.sort();
        return Names;
    }
    QString Home() const { return FHome.path(); }

private:
    QTemporaryDir FHome;
};

class SiteExchange : public ::testing::Test {
protected:
    void SetUp() override { Serve(); }
    void Serve(const QString &CutName = QString(),
               const QStringList &Options = {QStringLiteral("write")}) {
        Server.Stop();
        ASSERT_TRUE(Server.Start(Root.path(), QStringLiteral("tech"), QStringLiteral("secret"),
                                 CutName, Options))
            << Server.Error.toStdString();
        Ann.UseServer(Server);
        Bob.UseServer(Server);
    }
    QString SiteOnServer(const QString &Site) const {
        return Root.filePath(QStringLiteral("SITES/LANTERN/") + Site);
    }
    // The highest revision whose manifest is in place.
    int Latest(const QString &Site) const {
        int Best = 0;
        for (const QString &D :
             QDir(SiteOnServer(Site)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (QFile::exists(SiteOnServer(Site) + QLatin1Char('/') + D +
                              QStringLiteral("/manifest.json")))
                Best = std::max(Best, D.mid(1).toInt());
        return Best;
    }
    void Publish(const TTechnician &T, const QString &Name) {
        const TRun R = T.Site({QStringLiteral("publish"), QStringLiteral("Hotel"),
                               QStringLiteral("--technician"), Name});
        ASSERT_EQ(R.Exit, 0) << R.Err.toStdString();
    }
    // Ann publishes Hotel (group Lobby) and Bob fetches it.
    void Share() {
        ASSERT_EQ(Ann.Site({QStringLiteral("create"), QStringLiteral("Hotel")}).Exit, 0);
        ASSERT_EQ(Ann.Site({QStringLiteral("add-group"), QStringLiteral("Hotel"),
                            QStringLiteral("Lobby")})
                      .Exit,
                  0);
        Publish(Ann, QStringLiteral("Ann"));
        const TRun R = Bob.Site({QStringLiteral("fetch"), QStringLiteral("Hotel")});
        ASSERT_EQ(R.Exit, 0) << R.Err.toStdString();
    }
    QTemporaryDir Root;
    TFtpsTestServer Server;
    TTechnician Ann, Bob;
};

TEST_F(SiteExchange, RoundTripAndAConflictResolvedWithoutLosingEitherChange) {
    Share();
    EXPECT_EQ(Bob.Groups(QStringLiteral("Hotel")), QStringList{QStringLiteral("Lobby")});
    const TRun Listed = Bob.Site({QStringLiteral("remote"), QStringLiteral("--json")});
    ASSERT_EQ(Listed.Exit, 0) << Listed.Err.toStdString();
    const QJsonObject Entry = QJsonDocument::fromJson(Listed.Out).array().at(0).toObject();
    EXPECT_EQ(Entry[QStringLiteral("site")].toString(), QStringLiteral("Hotel"));
    EXPECT_EQ(Entry[QStringLiteral("revision")].toInt(), 1);
    EXPECT_EQ(Entry[QStringLiteral("publisher")].toString(), QStringLiteral("Ann"));
    EXPECT_FALSE(Entry[QStringLiteral("newer")].toBool());
    EXPECT_FALSE(Entry[QStringLiteral("changed")].toBool());

    // Both change the site; Ann publishes first, Bob is refused, named who and when.
    Ann.Site({QStringLiteral("add-group"), QStringLiteral("Hotel"), QStringLiteral("East")});
    Bob.Site({QStringLiteral("add-group"), QStringLiteral("Hotel"), QStringLiteral("West")});
    Publish(Ann, QStringLiteral("Ann"));
    const TRun Refused = Bob.Site({QStringLiteral("publish"), QStringLiteral("Hotel"),
                                   QStringLiteral("--technician"), QStringLiteral("Bob")});
    EXPECT_EQ(Refused.Exit, 1);
    EXPECT_TRUE(Refused.Err.contains("revision 2 of \"Hotel\", published by Ann on"))
        << Refused.Err.toStdString();
    EXPECT_EQ(Latest(QStringLiteral("Hotel")), 2);
    const QJsonObject Marks =
        QJsonDocument::fromJson(Bob.Site({QStringLiteral("remote"), QStringLiteral("--json")}).Out)
            .array()
            .at(0)
            .toObject();
    EXPECT_TRUE(Marks[QStringLiteral("newer")].toBool());
    EXPECT_TRUE(Marks[QStringLiteral("changed")].toBool());

    // Fetching over a changed site needs --replace and keeps Bob's copy as an archive.
    EXPECT_EQ(Bob.Site({QStringLiteral("fetch"), QStringLiteral("Hotel")}).Exit, 1);
    const TRun Fetched =
        Bob.Site({QStringLiteral("fetch"), QStringLiteral("Hotel"), QStringLiteral("--replace")});
    ASSERT_EQ(Fetched.Exit, 0) << Fetched.Err.toStdString();
    EXPECT_TRUE(Fetched.Out.contains("kept the local copy as ")) << Fetched.Out.toStdString();
    const QString Backup = QString::fromUtf8(Fetched.Out.split('\n').first().mid(23));
    EXPECT_TRUE(QFile::exists(Backup)) << Backup.toStdString();
    EXPECT_EQ(Bob.Groups(QStringLiteral("Hotel")),
              (QStringList{QStringLiteral("East"), QStringLiteral("Lobby")}));

    // Bob makes his change again on top of Ann's and publishes; Ann fetches both.
    Bob.Site({QStringLiteral("add-group"), QStringLiteral("Hotel"), QStringLiteral("West")});
    Publish(Bob, QStringLiteral("Bob"));
    EXPECT_EQ(Latest(QStringLiteral("Hotel")), 3);
    ASSERT_EQ(
        Ann.Site({QStringLiteral("fetch"), QStringLiteral("Hotel"), QStringLiteral("--replace")})
            .Exit,
        0);
    EXPECT_EQ(
        Ann.Groups(QStringLiteral("Hotel")),
        (QStringList{QStringLiteral("East"), QStringLiteral("Lobby"), QStringLiteral("West")}));

    // --force publishes past a newer revision, which stays on the server under its name.
    Bob.Site({QStringLiteral("add-group"), QStringLiteral("Hotel"), QStringLiteral("North")});
    Ann.Site({QStringLiteral("add-group"), QStringLiteral("Hotel"), QStringLiteral("South")});
    Publish(Ann, QStringLiteral("Ann"));
    const TRun Forced =
        Bob.Site({QStringLiteral("publish"), QStringLiteral("Hotel"), QStringLiteral("--force")});
    ASSERT_EQ(Forced.Exit, 0) << Forced.Err.toStdString();
    EXPECT_EQ(Latest(QStringLiteral("Hotel")), 5);
    EXPECT_TRUE(
        QFile::exists(SiteOnServer(QStringLiteral("Hotel")) + QStringLiteral("/r4/Hotel.r4.zip")));

    // --as takes the site in under another name.
    const TRun As = Ann.Site({QStringLiteral("fetch"), QStringLiteral("Hotel"),
                              QStringLiteral("--as"), QStringLiteral("Hotel Copy")});
    ASSERT_EQ(As.Exit, 0) << As.Err.toStdString();
    EXPECT_TRUE(Ann.Groups(QStringLiteral("Hotel Copy")).contains(QStringLiteral("North")));
}

// A connection cut in the middle of an upload or a download, a full server and a server that
// refuses writes: the server's latest revision and the local site stay as they were, and the
// message says what happened. The next publish after a cut goes through.
TEST_F(SiteExchange, FaultsLeaveBothSidesAsTheyWere) {
    Share();
    const QString AnnSites = Ann.Setting(QStringLiteral("SitesDir"));
    const QString BobSites = Bob.Setting(QStringLiteral("SitesDir"));
    ASSERT_FALSE(AnnSites.isEmpty());
    Ann.Site({QStringLiteral("add-group"), QStringLiteral("Hotel"), QStringLiteral("East")});
    const auto AnnBefore = TreeHashes(AnnSites);
    const auto ServerBefore = TreeHashes(SiteOnServer(QStringLiteral("Hotel")));

    struct TCase {
        const char *What;
        QStringList Options;
        const char *Says;
    };
    const TCase Cases[] = {
        {"cut mid-upload",
         {QStringLiteral("write"), QStringLiteral("cut-upload=100")},
         "The upload of \"Hotel\" failed."},
        {"full server",
         {QStringLiteral("write"), QStringLiteral("full")},
         "The upload of \"Hotel\" failed."},
        {"refused write", {}, "The server refused the new revision of \"Hotel\"."},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.What);
        Serve(QString(), C.Options);
        const TRun R = Ann.Site({QStringLiteral("publish"), QStringLiteral("Hotel")});
        EXPECT_EQ(R.Exit, 1);
        EXPECT_TRUE(R.Err.contains(C.Says)) << R.Err.toStdString();
        EXPECT_FALSE(R.Err.contains("secret") || R.Out.contains("secret"));
        EXPECT_EQ(Latest(QStringLiteral("Hotel")), 1);
        EXPECT_EQ(TreeHashes(AnnSites), AnnBefore);
    }
    // After the cut the claimed folder r2 stayed; this computer's own claim is taken up again.
    Serve();
    Publish(Ann, QStringLiteral("Ann"));
    EXPECT_EQ(Latest(QStringLiteral("Hotel")), 2);
    EXPECT_NE(TreeHashes(SiteOnServer(QStringLiteral("Hotel"))), ServerBefore);

    // A download cut half-way changes nothing of Bob's.
    Serve(QStringLiteral("Hotel.r2.zip"));
    const auto BobBefore = TreeHashes(BobSites);
    ASSERT_EQ(Bob.Groups(QStringLiteral("Hotel")), QStringList{QStringLiteral("Lobby")});
    const TRun Cut =
        Bob.Site({QStringLiteral("fetch"), QStringLiteral("Hotel"), QStringLiteral("--replace")});
    EXPECT_EQ(Cut.Exit, 1);
    EXPECT_TRUE(Cut.Err.contains("The download of Hotel.r2.zip failed")) << Cut.Err.toStdString();
    EXPECT_EQ(TreeHashes(BobSites), BobBefore);
    EXPECT_EQ(Bob.Groups(QStringLiteral("Hotel")), QStringList{QStringLiteral("Lobby")});
}

TEST_F(SiteExchange, ATamperedArchiveAndHostileNamesAreRefused) {
    Share();
    const QString BobSites = Bob.Setting(QStringLiteral("SitesDir"));
    const auto BobBefore = TreeHashes(BobSites);
    QFile Archive(SiteOnServer(QStringLiteral("Hotel")) + QStringLiteral("/r1/Hotel.r1.zip"));
    ASSERT_TRUE(Archive.open(QIODevice::Append));
    Archive.write("tampered");
    Archive.close();
    const TRun R =
        Bob.Site({QStringLiteral("fetch"), QStringLiteral("Hotel"), QStringLiteral("--replace")});
    EXPECT_EQ(R.Exit, 1);
    EXPECT_TRUE(R.Err.contains("Hotel.r1.zip does not match its manifest (SHA-256 differs)"))
        << R.Err.toStdString();
    EXPECT_EQ(TreeHashes(BobSites), BobBefore);

    // Names given for the server and names the server lists are site names or nothing.
    for (const char *Name : {"../Hotel", "/etc", "Hotel/../../x"}) {
        SCOPED_TRACE(Name);
        const TRun Bad = Bob.Site({QStringLiteral("fetch"), QString::fromUtf8(Name)});
        EXPECT_EQ(Bad.Exit, 1);
        EXPECT_TRUE(Bad.Err.contains("is not a valid site name")) << Bad.Err.toStdString();
    }
    const QString Long(200, QLatin1Char('L'));
    ASSERT_TRUE(QDir().mkpath(Root.filePath(QStringLiteral("SITES/LANTERN/") + Long + "/r1")));
    ASSERT_TRUE(QDir().mkpath(Root.filePath(QStringLiteral("SITES/LANTERN/bad$name/r1"))));
    // A manifest naming another site (a path) is refused with the site it came with.
    ASSERT_TRUE(QDir().mkpath(Root.filePath(QStringLiteral("SITES/LANTERN/Lure/r1"))));
    QFile Lure(Root.filePath(QStringLiteral("SITES/LANTERN/Lure/r1/manifest.json")));
    ASSERT_TRUE(Lure.open(QIODevice::WriteOnly));
    Lure.write(R"({"site":"../../etc","kind":"lantern","revision":1,"sha256":"00",)"
               R"("publisher":"x","published":"2026-01-01T00:00:00Z"})");
    Lure.close();
    const TRun Listed = Bob.Site({QStringLiteral("remote"), QStringLiteral("--json")});
    ASSERT_EQ(Listed.Exit, 0) << Listed.Err.toStdString();
    QStringList Shown;
    for (const QJsonValue &S : QJsonDocument::fromJson(Listed.Out).array())
        Shown << S[QStringLiteral("site")].toString();
    EXPECT_EQ(Shown, QStringList{QStringLiteral("Hotel")});
    EXPECT_TRUE(Listed.Err.contains("refused remote name: bad$name")) << Listed.Err.toStdString();
    EXPECT_TRUE(Listed.Err.contains("refused remote name: Lure"));
    EXPECT_EQ(Bob.Site({QStringLiteral("fetch"), QStringLiteral("Lure")}).Exit, 1);
    EXPECT_FALSE(QDir(BobSites).exists(QStringLiteral("Lure")));
}

} // namespace
