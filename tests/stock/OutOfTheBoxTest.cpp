// The out-of-the-box promise of the shipped content: on a fresh account whose only content is
// the stock tree, plv writes every kind of card with exit 0 and each card holds every file its
// layout lists (read back with mtools). Firmware is not shipped: its absence is a warning.
#include "common/PCommon.h"
#include "gpi/GPIRecords.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

struct TRun {
    int Exit = -1;
    QString Out, Err;
    QByteArray Raw;
};

class OutOfTheBox : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Home.isValid() && Work.isValid()); }

    // A program started on the fresh account, in the work folder.
    TRun Run(const QString &Program, const QStringList &Args) {
        QProcess P;
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        const QString H = Home.path();
        Env.insert(QStringLiteral("HOME"), H);
        Env.insert(QStringLiteral("XDG_CONFIG_HOME"), H + QStringLiteral("/.config"));
        Env.insert(QStringLiteral("XDG_DATA_HOME"), H + QStringLiteral("/.local/share"));
        Env.insert(QStringLiteral("XDG_CACHE_HOME"), H + QStringLiteral("/.cache"));
        Env.insert(QStringLiteral("XDG_STATE_HOME"), H + QStringLiteral("/.local/state"));
        Env.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
        Env.insert(QStringLiteral("MTOOLS_SKIP_CHECK"), QStringLiteral("1"));
        P.setProcessEnvironment(Env);
        P.setWorkingDirectory(Work.path());
        P.start(Program, Args);
        P.waitForFinished(300000);
        const QByteArray Out = P.readAllStandardOutput();
        return {P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1, QString::fromUtf8(Out),
                QString::fromUtf8(P.readAllStandardError()), Out};
    }
    TRun Plv(const QStringList &Args) {
        return Run(QStringLiteral(PLV_TOOL),
                   QStringList{QStringLiteral("--prog"), QStringLiteral(PLV_STOCK_DIR)} + Args);
    }
    QString Image(const QString &Name) const { return Work.filePath(Name); }

    // Every file of a card image ("PIS/M200.SZZ"), folders left out.
    QStringList CardFiles(const QString &Img) {
        const TRun R = Run(QStringLiteral("mdir"), {QStringLiteral("-i"), Img, QStringLiteral("-b"),
                                                    QStringLiteral("-/"), QStringLiteral("::")});
        EXPECT_EQ(R.Exit, 0) << R.Err.toStdString();
        QStringList Files;
        for (const QString &Line : R.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (!Line.endsWith(QLatin1Char('/')))
                Files.append(Line.trimmed().mid(3)); // "::/"
        Files.sort();
        return Files;
    }
    QByteArray CardFile(const QString &Img, const QString &Name) {
        return Run(QStringLiteral("mtype"),
                   {QStringLiteral("-i"), Img, QStringLiteral("::/") + Name})
            .Raw;
    }
    QString Label(const QString &Img) {
        const TRun R = Run(QStringLiteral("mlabel"),
                           {QStringLiteral("-i"), Img, QStringLiteral("-s"), QStringLiteral("::")});
        return R.Out.section(QStringLiteral(" is "), 1).trimmed();
    }
    // A folder of the account, as plv reports it.
    QString Folder(const QString &Name) {
        const TRun R =
            Plv({QStringLiteral("settings"), QStringLiteral("show"), QStringLiteral("--json")});
        return QJsonDocument::fromJson(R.Raw).object().value(Name).toString();
    }

    QTemporaryDir Home, Work;
};

int Count(const QStringList &Files, const QString &Pattern) {
    const QRegularExpression Re(QRegularExpression::anchoredPattern(Pattern));
    return int(std::count_if(Files.begin(), Files.end(),
                             [&](const QString &F) { return Re.match(F).hasMatch(); }));
}

TEST_F(OutOfTheBox, LanternCardOfANewCarForEachModel) {
    ASSERT_EQ(Plv({QStringLiteral("site"), QStringLiteral("create"), QStringLiteral("Demo")}).Exit,
              0);
    ASSERT_EQ(Plv({QStringLiteral("site"), QStringLiteral("add-group"), QStringLiteral("Demo"),
                   QStringLiteral("Main")})
                  .Exit,
              0);
    // The group's stand-alone car, as "site list" names it.
    const TRun List =
        Plv({QStringLiteral("site"), QStringLiteral("list"), QStringLiteral("--json")});
    const QJsonObject First = QJsonDocument::fromJson(List.Raw)
                                  .array()
                                  .at(0)[QStringLiteral("Groups")][0][QStringLiteral("Cars")][0]
                                  .toObject();
    const QString Car = First.value(QStringLiteral("Folder")).toString();
    const QString CarNo = QString::number(First.value(QStringLiteral("CAR")).toInt());
    ASSERT_FALSE(Car.isEmpty()) << List.Out.toStdString();
    for (int Model = 1; Model <= 6; ++Model) {
        SCOPED_TRACE(Model);
        ASSERT_EQ(Plv({QStringLiteral("lantern"), QStringLiteral("defaults"), Car,
                       QStringLiteral("--group"), QStringLiteral("1"), QStringLiteral("--car"),
                       CarNo, QStringLiteral("--model"), QString::number(Model)})
                      .Exit,
                  0);
        const QString Img = Image(QStringLiteral("lantern%1.img").arg(Model));
        const TRun W =
            Plv({QStringLiteral("card"), QStringLiteral("lantern"), QStringLiteral("Demo"),
                 QStringLiteral("Main"), CarNo, QStringLiteral("--to"), Img});
        ASSERT_EQ(W.Exit, 0) << W.Err.toStdString();
        const QStringList Files = CardFiles(Img);
        // The TQN model takes its pictures as PNG, the others as device images.
        const QString Ext = Model == 6 ? QStringLiteral("PNG") : QStringLiteral("SZZ");
        for (const char *Name :
             {"ID.DAT", "SETUP.DAT", "SETUP2.DAT", "SETUP.CFG", "pis1.abs", "ads1.abs",
              "PROFILE_Demo.ZIP", "PROMPTS.SYS/S001.WAV", "PROMPTS.SYS/S033.WAV",
              "PROMPTS.FLR/F100.WAV", "PROMPTS.FLR/F101.WAV", "I001.PNG", "DATA.BIN"})
            EXPECT_TRUE(Files.contains(QLatin1String(Name))) << Name;
        for (int N = 1; N <= 16; ++N) {
            const QString Sys =
                QStringLiteral("VIDEO.SYS/I%1.").arg(N, 3, 10, QLatin1Char('0')) + Ext;
            EXPECT_TRUE(Files.contains(Sys)) << Sys.toStdString();
        }
        // A picture and a prompt for every stop of the new car, in each direction.
        const int Stops = Count(Files, QStringLiteral("PROMPTS\\.FLR/F0\\d\\d\\.WAV"));
        EXPECT_GT(Stops, 0);
        for (const char *Direction : {"L0", "L1", "L2"})
            EXPECT_EQ(Count(Files, QStringLiteral("VIDEO\\.FLR/") + QLatin1String(Direction) +
                                       QStringLiteral("\\d\\d\\.") + Ext),
                      Stops)
                << Direction;
        EXPECT_GT(Count(Files, QStringLiteral("VIDEO\\.ADS/C0\\d\\d\\.") + Ext), 0);
        EXPECT_GT(Count(Files, QStringLiteral("PROMPTS\\.ALM/.+\\.WAV")), 0);
        // The date and time glyphs go at their source size, as device images for every model.
        EXPECT_EQ(Count(Files, QStringLiteral("VIDEO\\.3DT/3.+\\.SZZ")), 217);
        QFile::remove(Img);
    }
}

// The default graphical PI profile of a model in the current profile folder, as the window's
// "Load Default Info" makes it with the model chosen as the model list sets it.
bool WriteDefaultGPIProfile(const QString &Current, bool KP73, bool Horizontal) {
    QDir(Current).removeRecursively();
    TGPIRecords R;
    R.FChangeOrient = true;
    R.FNewOrient = Horizontal;
    R.FillDefaults();
    R.GPISU.SU_Flags1 &= uint16_t(~(GPI::ModelKP73 | GPI::ModelZR35));
    R.GPISU.SU_Flags1 |= KP73 ? GPI::ModelKP73 : GPI::ModelZR35;
    return QDir().mkpath(Current) && R.WriteSUs(Current);
}

TEST_F(OutOfTheBox, GraphicalPICardOfTheDefaultProfileForEachModelAndOrientation) {
    // The first plv command copies the shipped content; the default profile is then written
    // into the current profile folder as the window's "Load Default Info" makes it, with the
    // model chosen as the model list sets it.
    const QString Current = Folder(QStringLiteral("GPICurrentDir"));
    ASSERT_FALSE(Current.isEmpty());
    struct TCase {
        bool KP73, Horizontal;
        QSize Size; // of every device image, as the model's screen is mounted
    };
    const TCase Cases[] = {{true, true, {800, 480}},
                           {true, false, {480, 800}},
                           {false, true, {480, 272}},
                           {false, false, {480, 272}}};
    for (const TCase &C : Cases) {
        SCOPED_TRACE(std::string(C.KP73 ? "KP-73 " : "ZR-35 ") + (C.Horizontal ? "H" : "V"));
        ASSERT_TRUE(WriteDefaultGPIProfile(Current, C.KP73, C.Horizontal));

        const QString Img = Image(QStringLiteral("gpi.img"));
        const TRun W =
            Plv({QStringLiteral("card"), QStringLiteral("gpi"), QStringLiteral("--to"), Img});
        ASSERT_EQ(W.Exit, 0) << W.Err.toStdString();
        EXPECT_TRUE(
            W.Err.contains(C.KP73 ? QStringLiteral("KP73.ROM") : QStringLiteral("ZR35BOOT.ROM")))
            << "missing firmware is a warning: " << W.Err.toStdString();
        EXPECT_EQ(Label(Img),
                  C.KP73 ? QStringLiteral("KP-73___WQZ") : QStringLiteral("ZR-35___PLV"));

        const QStringList Files = CardFiles(Img);
        QStringList Expected{QStringLiteral("CROSS.DAT"),     QStringLiteral("SETUP.CFG"),
                             QStringLiteral("ZR35.DAT"),      QStringLiteral("stops2.abs"),
                             QStringLiteral("JNCM.SZZ"),      QStringLiteral("JFSR/M200.SZZ"),
                             QStringLiteral("JINS/M200.SZZ"), QStringLiteral("JOOS/M200.SZZ"),
                             QStringLiteral("JEMS/M200.SZZ"), QStringLiteral("PIS/M200.SZZ")};
        // The standard blank background with travelling arrows: every symbol in every arrow.
        for (int Arrow = 0; Arrow <= 2; ++Arrow) {
            for (int N = 1; N <= 50; ++N)
                Expected.append(
                    QStringLiteral("PIS/M%1%2.SZZ").arg(Arrow).arg(N, 2, 10, QLatin1Char('0')));
            for (int K = 1; K <= 64; ++K)
                Expected.append(
                    QStringLiteral("PIS/X%1%2.SZZ").arg(Arrow).arg(K, 2, 10, QLatin1Char('0')));
        }
        Expected.sort();
        EXPECT_EQ(Files, Expected);
        EXPECT_EQ(Count(Files, QStringLiteral("PIS/.+")), 343);
        for (const char *Name : {"PIS/M200.SZZ", "PIS/X164.SZZ", "JNCM.SZZ", "JFSR/M200.SZZ"}) {
            const QByteArray Head = CardFile(Img, QLatin1String(Name)).left(4);
            ASSERT_EQ(Head.size(), 4) << Name;
            EXPECT_EQ(QSize(qFromLittleEndian<quint16>(Head.constData()),
                            qFromLittleEndian<quint16>(Head.constData() + 2)),
                      C.Size)
                << Name;
        }
        QFile::remove(Img);
    }
}

// Lines "path digest" by the folder of each path; staging folders (".name") left out.
QMap<QString, QStringList> ByFolder(const QStringList &Listing) {
    QMap<QString, QStringList> Folders;
    for (const QString &Line : Listing) {
        const QString Path = Line.section(QLatin1Char(' '), 0, -2);
        const QString Folder = Path.section(QLatin1Char('/'), 0, -2);
        if (!Folder.section(QLatin1Char('/'), -1).startsWith(QLatin1Char('.')))
            Folders[Folder] << Path + QLatin1Char(' ') + Line.section(QLatin1Char(' '), -1);
    }
    return Folders;
}

// The first graphical PI card makes the device images of the standard background and the
// system screens from their shipped pictures and places them with renames, the bare background
// last. Killed at any of those renames, the next card write makes what it needs whole: the same
// images as a run that was never interrupted, and a card that holds them.
TEST_F(OutOfTheBox, AFirstCardKilledWhileItsDeviceImagesArePlacedLeavesThemToBeMadeWhole) {
    const QString Current = Folder(QStringLiteral("GPICurrentDir"));
    ASSERT_FALSE(Current.isEmpty());
    ASSERT_TRUE(WriteDefaultGPIProfile(Current, true, true));
    QStringList Made; // the folders the first use writes into
    for (const char *Key : {"KP73AdsH", "KP73AdsV", "ZR35AdsH", "ZR35AdsV", "KP73SysH", "KP73SysV",
                            "ZR35SysH", "ZR35SysV"})
        Made << Folder(QLatin1String(Key));
    // Every file of those folders by its path and digest. Remove: the device images go, which
    // leaves the shipped pictures, as on a fresh account.
    const auto Images = [&Made](bool Remove) {
        QStringList Listing;
        for (const QString &Root : Made) {
            QDirIterator It(Root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (It.hasNext()) {
                const QString File = It.next();
                if (Remove && File.endsWith(QStringLiteral(".SZZ"), Qt::CaseInsensitive)) {
                    QFile::remove(File);
                    continue;
                }
                QFile F(File);
                F.open(QIODevice::ReadOnly);
                Listing << File + QLatin1Char(' ') +
                               QString::fromLatin1(
                                   QCryptographicHash::hash(F.readAll(), QCryptographicHash::Sha256)
                                       .toHex());
            }
        }
        Listing.sort();
        return Listing;
    };
    const QStringList Shipped = Images(false);
    const QString Img = Image(QStringLiteral("gpi.img"));
    const QStringList Card{QStringLiteral("card"), QStringLiteral("gpi"), QStringLiteral("--to"),
                           Img};
    // plv under strace: Inject ends it at a rename of its main thread, where the images are
    // placed (strace counts each thread's calls apart).
    const auto Traced = [&](const QString &Inject) {
        QStringList Args{QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/stderr"),
                         QStringLiteral("-e"), QStringLiteral("trace=rename,renameat,renameat2")};
        if (!Inject.isEmpty())
            Args << QStringLiteral("-e") << Inject;
        return Run(QStringLiteral("strace"),
                   Args +
                       QStringList{QStringLiteral(PLV_TOOL), QStringLiteral("--prog"),
                                   QStringLiteral(PLV_STOCK_DIR)} +
                       Card);
    };
    // strace counts each system call apart: the images are placed by renameat2.
    const QString Renaming = QStringLiteral("renameat2");
    const TRun Whole = Traced(QString());
    ASSERT_EQ(Whole.Exit, 0) << Whole.Err.right(600).toStdString();
    const int Renames = int(Whole.Err.count(QStringLiteral("renameat2(")));
    ASSERT_GT(Renames, 1000) << "every device image is placed by a rename";
    const QStringList Reference = Images(false);
    ASSERT_GT(Reference.size(), Shipped.size());
    for (const int At : {Renames / 2, Renames - 1}) {
        SCOPED_TRACE(At);
        // A fresh account again: the shipped pictures and no picture cache.
        ASSERT_EQ(Images(true), Shipped);
        QDir(Home.filePath(QStringLiteral(".cache"))).removeRecursively();
        QFile::remove(Img);
        const TRun Killed =
            Traced(QStringLiteral("inject=%1:signal=SIGKILL:when=%2").arg(Renaming).arg(At));
        ASSERT_NE(Killed.Exit, 0);
        const TRun Next = Plv(Card);
        ASSERT_EQ(Next.Exit, 0) << Next.Err.toStdString();
        // Every folder that holds its bare image holds what an uninterrupted run made; the
        // others (the orientations this card does not use) are made when a card needs them.
        const QMap<QString, QStringList> After = ByFolder(Images(false)),
                                         Meant = ByFolder(Reference);
        EXPECT_TRUE(After.value(Made[0] + QStringLiteral("/00")).size() > 100);
        for (auto It = After.cbegin(); It != After.cend(); ++It) {
            const QString Bare = It.key() + QStringLiteral("/M200.SZZ ");
            if (std::any_of(It.value().cbegin(), It.value().cend(),
                            [&Bare](const QString &Line) { return Line.startsWith(Bare); })) {
                EXPECT_EQ(It.value(), Meant.value(It.key())) << It.key().toStdString();
            }
        }
        EXPECT_EQ(Count(CardFiles(Img), QStringLiteral("PIS/.+")), 343);
    }
}

TEST_F(OutOfTheBox, RefugeCardOfANewGroup) {
    ASSERT_EQ(Plv({QStringLiteral("refuge"), QStringLiteral("site"), QStringLiteral("create"),
                   QStringLiteral("Tower")})
                  .Exit,
              0);
    ASSERT_EQ(Plv({QStringLiteral("refuge"), QStringLiteral("site"), QStringLiteral("add-group"),
                   QStringLiteral("Tower"), QStringLiteral("Lobby")})
                  .Exit,
              0);
    const QString Img = Image(QStringLiteral("refuge.img"));
    const TRun W = Plv({QStringLiteral("card"), QStringLiteral("refuge"), QStringLiteral("Tower"),
                        QStringLiteral("Lobby"), QStringLiteral("1"), QStringLiteral("--to"), Img});
    ASSERT_EQ(W.Exit, 0) << W.Err.toStdString();
    // The result of a card write, its firmware warning included, is written to stdout.
    EXPECT_TRUE(W.Out.contains(QStringLiteral("QV64RFG.ROM"))) << W.Out.toStdString();
    const QStringList Files = CardFiles(Img);
    for (const char *Name : {"ID.DAT", "SETUP.CFG", "pis1.abs", "PROMPTS.FLR/F001.WAV"})
        EXPECT_TRUE(Files.contains(QLatin1String(Name))) << Name;
    EXPECT_EQ(Count(Files, QStringLiteral("PROMPTS\\.FLR/.+")), 1);
    // Every system prompt of the account.
    const QStringList Prompts =
        QDir(Folder(QStringLiteral("SysPromptsDir"))).entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(Prompts.isEmpty());
    for (const QString &Prompt : Prompts)
        EXPECT_TRUE(Files.contains(QStringLiteral("PROMPTS.SYS/") + Prompt))
            << Prompt.toStdString();
}

} // namespace
