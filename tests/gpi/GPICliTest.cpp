// The graphical PI commands of plv as a user runs them: cards written into FAT images and read
// back, the profile shown, the symbol refresh.
#include "GPIPlv.h"
#include "GPITestSupport.h"
#include "common/ACommon.h"
#include "common/PCommon.h"
#include "media/CardVolume.h"
#include "tests/support/AppTestFolders.h"
#include "tests/support/TestFolders.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class GPICli : public ::testing::Test {
protected:
    void SetUp() override {
        QString Err;
        ASSERT_TRUE(PrepareTestFolders(Err)) << Err.toStdString();
        ClearFolder(GPICurrentDir);
        MakeFirmware();
        MakeDeviceImages(QStringLiteral("00"), 1);
        ASSERT_TRUE(Work.isValid());
    }
    // The files of a card image, copied out through mtools.
    QString CardFiles(const QString &Image) {
        QString Err, Root;
        auto Card = TCardVolume::Open(Image, Err);
        EXPECT_TRUE(Card && Card->ReadableRoot(Root, Err)) << Err.toStdString();
        Label = Card ? Card->Label() : QString();
        Copy.reset(new QTemporaryDir);
        QProcess::execute(QStringLiteral("cp"),
                          {QStringLiteral("-r"), Root + QStringLiteral("/."), Copy->path()});
        return Copy->path();
    }
    QTemporaryDir Work;
    std::unique_ptr<QTemporaryDir> Copy;
    QString Label;
};

TEST_F(GPICli, NewProfileCardShowsTheBlankBackgroundAndReadsBack) {
    // A new profile: records from "gpi defaults", the stop table seeded by the first open
    // (background row "0").
    ASSERT_EQ(RunPlv({QStringLiteral("gpi"), QStringLiteral("defaults"), GPICurrentDir}).Exit, 0);
    const QString Image = Work.path() + QStringLiteral("/new.img");
    const TPlvRun W =
        RunPlv({QStringLiteral("card"), QStringLiteral("gpi"), QStringLiteral("--to"), Image});
    ASSERT_EQ(W.Exit, 0) << W.Err.toStdString();
    EXPECT_GE(QFileInfo(Image).size(), 256LL << 20) << "a new image is made for its content";
    const QString Card = CardFiles(Image);
    EXPECT_EQ(Label, QStringLiteral("KP-73___WQZ"));
    // The stop pictures of the standard blank background "00" are on the card.
    EXPECT_EQ(RelativeFilesBelow(Card + QStringLiteral("/PIS")).size(), 3 * 4 + 3 * 1)
        << RelativeFilesBelow(Card + QStringLiteral("/PIS")).join(QLatin1Char(' ')).toStdString();
    const TPlvRun Stops = RunPlv({QStringLiteral("table"), QStringLiteral("dump"),
                                  Card + QStringLiteral("/stops2.abs"), QStringLiteral("--json")});
    EXPECT_TRUE(Stops.Out.contains("\"00\"")) << Stops.Out.toStdString();

    // The card list names the model the card is for.
    const TPlvRun List =
        RunPlv({QStringLiteral("card"), QStringLiteral("list"), Image, QStringLiteral("--json")});
    ASSERT_EQ(List.Exit, 0) << List.Err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(List.Out)
                  .object()[QStringLiteral("For")][QStringLiteral("Model")]
                  .toString(),
              QStringLiteral("KP-73"))
        << List.Out.toStdString();

    // Hexadecimal as "0x8060".
    const TPlvRun Show = RunPlv({QStringLiteral("gpi"), QStringLiteral("show"), Card});
    EXPECT_TRUE(Show.Out.contains("SU_Flags1: 0x8060\n")) << Show.Out.toStdString();

    // Another profile is being edited; reading the card brings the card's back.
    ASSERT_EQ(RunPlv({QStringLiteral("gpi"), QStringLiteral("defaults"), GPICurrentDir,
                      QStringLiteral("--vertical")})
                  .Exit,
              0);
    EXPECT_NE(ShowJson(GPICurrentDir), ShowJson(Card));
    const TPlvRun R = RunPlv({QStringLiteral("card"), QStringLiteral("read-gpi"), Image});
    ASSERT_EQ(R.Exit, 0) << R.Err.toStdString();
    EXPECT_EQ(ShowJson(GPICurrentDir), ShowJson(Card));
    EXPECT_FALSE(ShowJson(Card).isNull());

    // A foreign card is refused with the system's message.
    const TPlvRun Bad = RunPlv({QStringLiteral("card"), QStringLiteral("read-gpi"),
                                Work.path() + QStringLiteral("/none.img")});
    EXPECT_EQ(Bad.Exit, 1);
    EXPECT_TRUE(Bad.Err.contains("This is NOT a valid")) << Bad.Err.toStdString();

    const TPlvRun Refresh = RunPlv({QStringLiteral("gpi"), QStringLiteral("refresh-symbols")});
    EXPECT_EQ(Refresh.Exit, 0) << Refresh.Err.toStdString();
    EXPECT_TRUE(Refresh.Out.endsWith(" new symbols\n")) << Refresh.Out.toStdString();
}

TEST_F(GPICli, MissingFilesAreNamedAndFail) {
    ASSERT_EQ(RunPlv({QStringLiteral("gpi"), QStringLiteral("defaults"), GPICurrentDir}).Exit, 0);
    QFile::remove(GPIFirmwareDir + QStringLiteral("/KP73.ROM"));
    const QString Image = Work.path() + QStringLiteral("/card.img");
    // No firmware: a warning, the card counts as written.
    TPlvRun W = RunPlv({QStringLiteral("card"), QStringLiteral("gpi"), QStringLiteral("--to"),
                        Image, QStringLiteral("--size"), QStringLiteral("64")});
    EXPECT_EQ(W.Exit, 0) << W.Err.toStdString();
    EXPECT_TRUE(W.Err.contains("KP73.ROM")) << W.Err.toStdString();
    // A missing screen picture: the rest is written, the picture named, exit 1.
    QFile::remove(KP73SysH + QStringLiteral("/JNCM.SZZ"));
    W = RunPlv({QStringLiteral("card"), QStringLiteral("gpi"), QStringLiteral("--to"), Image});
    EXPECT_EQ(W.Exit, 1);
    EXPECT_TRUE(W.Err.contains("JNCM.SZZ")) << W.Err.toStdString();
    EXPECT_TRUE(W.Err.contains("Formatting SD card")) << "the engine's log is shown";
    EXPECT_TRUE(QFileInfo::exists(CardFiles(Image) + QStringLiteral("/SETUP.CFG")));
}

TEST_F(GPICli, ShortRecordIsRefusedByShow) {
    ASSERT_EQ(RunPlv({QStringLiteral("gpi"), QStringLiteral("defaults"), Work.path()}).Exit, 0);
    WriteTestFile(Work.path() + QStringLiteral("/SETUP.CFG"), QByteArray(100, '\x01'));
    const TPlvRun R = RunPlv({QStringLiteral("gpi"), QStringLiteral("show"), Work.path()});
    EXPECT_EQ(R.Exit, 1);
    EXPECT_TRUE(R.Err.contains("SETUP.CFG is damaged")) << R.Err.toStdString();
}

} // namespace
