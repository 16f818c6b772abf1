// plv drives and plv card list as a user runs them.
#include "media/CardVolume.h"
#include "tests/support/TestFolders.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Exit starts at -1 and keeps that value for a run that did not end normally. The tool's own exit
// codes are not negative, so the two cannot be mixed up.
struct TRun {
    int Exit = -1;
    QByteArray Out, Err;
};

// Runs the built tool and collects both of its outputs. PathFirst is put in front of the existing
// PATH, so a program in that folder is found before the installed one, while the rest of the
// system tools, such as the cat used by the script below, stay reachable.
TRun Plv(const QStringList &Args, const QString &PathFirst = QString()) {
    QProcess P;
    if (!PathFirst.isEmpty()) {
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert(QStringLiteral("PATH"),
                   PathFirst + QLatin1Char(':') + Env.value(QStringLiteral("PATH")));
        P.setProcessEnvironment(Env);
    }
    P.start(QStringLiteral(PLV_TOOL), Args);
    P.waitForFinished(60000);
    return {P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1, P.readAllStandardOutput(),
            P.readAllStandardError()};
}

TEST(PlvCard, ListShowsLabelTypeAndFiles) {
    QTemporaryDir Dir;
    const QString Image = Dir.filePath(QStringLiteral("lantern.img"));
    QString Err, Root;
    auto Card = TCardVolume::Open(Image, Err);
    ASSERT_TRUE(Card);
    // The image file does not exist yet, so its size has to be set before Format. The same
    // 67108864 bytes are expected back as Size.
    Card->SetImageSize(64LL << 20);
    QStringList Lines;
    ASSERT_TRUE(Card->Format(true, QStringLiteral("QV64-TQN"), Lines, Err)) << Err.toStdString();
    ASSERT_TRUE(Card->Root(Root, Err));
    // Files are written as ordinary files below Root. Commit has to follow before the tool is run,
    // since the tool reads the image file.
    WriteTestFile(Root + QStringLiteral("/VIDEO.ADS/C001.SZZ"), QByteArray(1234, 'v'));
    WriteTestFile(Root + QStringLiteral("/ID.DAT"), QByteArray(16, 'i'));
    ASSERT_TRUE(Card->Commit(Err)) << Err.toStdString();

    const TRun R =
        Plv({QStringLiteral("card"), QStringLiteral("list"), Image, QStringLiteral("--json")});
    ASSERT_EQ(R.Exit, 0) << R.Err.toStdString();
    const QJsonObject J = QJsonDocument::fromJson(R.Out).object();
    EXPECT_EQ(J.value(QStringLiteral("DriveLabel")).toString(), QStringLiteral("QV64-TQN"));
    EXPECT_EQ(J.value(QStringLiteral("FatType")).toString(), QStringLiteral("FAT32"));
    // JSON numbers are doubles, and 67108864 is represented exactly, so comparing for equality
    // works.
    EXPECT_EQ(J.value(QStringLiteral("Size")).toDouble(), double(64LL << 20));
    const QJsonArray Files = J.value(QStringLiteral("Files")).toArray();
    // Two files were written, so the folder VIDEO.ADS has no entry of its own. ID.DAT comes first
    // although it was written last.
    ASSERT_EQ(Files.size(), 2);
    EXPECT_EQ(Files[0].toObject().value(QStringLiteral("Path")).toString(),
              QStringLiteral("ID.DAT"));
    EXPECT_EQ(Files[1].toObject().value(QStringLiteral("Path")).toString(),
              QStringLiteral("VIDEO.ADS/C001.SZZ"));
    EXPECT_EQ(Files[1].toObject().value(QStringLiteral("Size")).toInt(), 1234);

    const TRun Text = Plv({QStringLiteral("card"), QStringLiteral("list"), Image});
    EXPECT_TRUE(Text.Out.startsWith("Label: QV64-TQN\nFAT type: FAT32\n")) << Text.Out.data();
}

TEST(PlvCard, ExFatAndNtfsCardsAreListedAsNeedingAFormat) {
    // lsblk on the PATH prints a recorded output: a new exFAT SDXC card and an NTFS stick.
    QTemporaryDir Bin;
    const QString Lsblk = Bin.filePath(QStringLiteral("lsblk"));
    // The script has to be called lsblk, because the tool finds it by that name on the PATH.
    WriteTestFile(Lsblk, "#!/bin/sh\ncat '" MEDIA_FIXTURES "/exfat_ntfs_cards.json'\n");
    QFile::setPermissions(Lsblk, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const TRun D = Plv({QStringLiteral("drives")}, Bin.path());
    ASSERT_EQ(D.Exit, 0) << D.Err.data();
    // Two line ends mean one line for each drive and no heading.
    EXPECT_EQ(D.Out.count('\n'), 2) << D.Out.data();
    EXPECT_TRUE(D.Out.contains("sdb1: [SDXC]\texFAT - needs a format\t")) << D.Out.data();
    EXPECT_TRUE(D.Out.contains("sdc1: [STICK]\tNTFS - needs a format\t")) << D.Out.data();
    const TRun J = Plv({QStringLiteral("drives"), QStringLiteral("--json")}, Bin.path());
    const QJsonArray Drives =
        QJsonDocument::fromJson(J.Out).object().value(QStringLiteral("Drives")).toArray();
    ASSERT_EQ(Drives.size(), 2);
    EXPECT_TRUE(Drives[0].toObject().value(QStringLiteral("NeedsFormat")).toBool());

    // The target is a drive name here, not a path, so it is looked up through the same recorded
    // list. The drive is present but cannot be read as a card, and the message has to give that
    // reason and not claim that it is absent.
    const TRun L =
        Plv({QStringLiteral("card"), QStringLiteral("list"), QStringLiteral("sdb1")}, Bin.path());
    EXPECT_EQ(L.Exit, 1);
    EXPECT_TRUE(L.Err.contains("holds an exFAT file system")) << L.Err.data();
    EXPECT_FALSE(L.Err.contains("not present")) << L.Err.data();
}

TEST(PlvCard, BadTargetsAndUsage) {
    QTemporaryDir Dir;
    const TRun Missing = Plv(
        {QStringLiteral("card"), QStringLiteral("list"), Dir.filePath(QStringLiteral("none.img"))});
    // Exit code 1 stands for a target that cannot be listed, 2 for a wrong command line.
    EXPECT_EQ(Missing.Exit, 1);
    EXPECT_TRUE(Missing.Err.contains("does not exist")) << Missing.Err.data();
    // TCardVolume::Open accepts a path with no file behind it, as the first test shows, so this
    // makes sure that listing does not create one.
    EXPECT_FALSE(QFile::exists(Dir.filePath(QStringLiteral("none.img"))));
    EXPECT_EQ(Plv({QStringLiteral("card"), QStringLiteral("list")}).Exit, 2);
    EXPECT_EQ(Plv({QStringLiteral("drives"), QStringLiteral("extra")}).Exit, 2);

    // The drive list of this machine: whatever it holds, a JSON list comes back.
    const TRun D = Plv({QStringLiteral("drives"), QStringLiteral("--json")});
    // The result depends on the machine, so both outcomes are accepted, each with its own form: a
    // JSON array on success, a fixed opening of the message on failure.
    if (D.Exit == 0)
        EXPECT_TRUE(
            QJsonDocument::fromJson(D.Out).object().value(QStringLiteral("Drives")).isArray());
    else
        EXPECT_TRUE(D.Err.startsWith("The drive list could not be read")) << D.Err.data();
}

} // namespace
