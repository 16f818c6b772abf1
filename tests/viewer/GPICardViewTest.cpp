// Graphical PI cards read back by the card viewer: each stop's symbol on the card's background.
#include "common/ACommon.h"
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "gpi/BackgroundImages.h"
#include "gpi/GPICard.h"
#include "imaging/SZZ.h"
#include "media/CardVolume.h"
#include "tests/gpi/GPITestSupport.h"
#include "tests/support/AppTestFolders.h"
#include "viewer/CardView.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// SetUp fills the test folders with one imported background and small system screens; WriteCard
// turns them into a card image and hands out a copy of its files. Work holds the image and the
// source pictures, Copy the files of the latest card, and Label that card's volume label, which
// the tests pass on to TCardView::Open.
class GPICardViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString Err;
        ASSERT_TRUE(PrepareTestFolders(Err)) << Err.toStdString();
        for (const QString &Folder : {GPICurrentDir, GPICustomDir, TempDir, GPIXportDir})
            ClearFolder(Folder);
        // Preparing again after the clearing lets a test start from the same folders, whatever an
        // earlier one left there.
        ASSERT_TRUE(PrepareTestFolders(Err)) << Err.toStdString();
        ASSERT_TRUE(Work.isValid());
        MakeFirmware();
        // A custom background made as the window's import makes it, over test overlays.
        MakeOverlays(0);
        const QString H = Work.filePath(QStringLiteral("h.png"));
        const QString V = Work.filePath(QStringLiteral("v.png"));
        MakePNG(H, 800, 480, qRgba(20, 90, 160, 255));
        MakePNG(V, 480, 800, qRgba(120, 30, 60, 255));
        ASSERT_TRUE(GPIImages::ImportBackground(QStringLiteral("Lobby"), H, V, 0, nullptr, Err))
            << Err.toStdString();
        // Only the images the tests look at stay: the card remains small.
        const QRegularExpression Kept(QStringLiteral("^(M200|M[012](01|03|07|50))\\.SZZ$"));
        for (const QString &Models : {KP73AdsH, KP73AdsV, ZR35AdsH, ZR35AdsV}) {
            QDir Folder(Models + QStringLiteral("/Lobby"));
            for (const QString &Name : Folder.entryList(QDir::Files)) {
                // Kept lets M200 through, and M with a direction digit 0 to 2 followed by 01, 03,
                // 07 or 50: M107.SZZ stays, M105.SZZ is removed.
                if (!Kept.match(Name).hasMatch()) {
                    ASSERT_TRUE(Folder.remove(Name)) << Name.toStdString();
                }
            }
        }
        // System screens: small real device images.
        for (const QString &Sys : {KP73SysH, KP73SysV, ZR35SysH, ZR35SysV}) {
            QImage Screen(40, 24, QImage::Format_RGB32);
            Screen.fill(qRgb(0, 200, 0));
            TSZZResult R;
            QString Msg;
            ASSERT_EQ(WriteSZZ(Screen, Sys + QStringLiteral("/JNCM.SZZ"), R, Msg), szzOK);
            // These screens lie in folders of their own as M200.SZZ, unlike JNCM, which is a
            // single file. JLND is written too, though it is not among the system screens expected
            // in the test below.
            for (const char *Folder : {"JFSR", "JINS", "JOOS", "JEMS", "JLND"}) {
                QDir().mkpath(Sys + QLatin1Char('/') + QLatin1String(Folder));
                ASSERT_EQ(WriteSZZ(Screen,
                                   Sys + QLatin1Char('/') + QLatin1String(Folder) +
                                       QStringLiteral("/M200.SZZ"),
                                   R, Msg),
                          szzOK);
            }
        }
    }

    // Writes the card of a profile with Flags and returns a copy of its files.
    QString WriteCard(uint16_t Flags) {
        TGPIRecords R;
        R.FillDefaults();
        R.GPISU.SU_Flags1 = Flags;
        R.CrossData.Data[2] = 7;   // stop 3 shows the symbol 07
        R.CrossData.Data[3] = 105; // stop 4 the extra symbol X05 (not on this card)
        R.SaveSUs();
        QString Err;
        TDM Data;
        EXPECT_TRUE(Data.LoadStops(GPICurrentDir, Err)) << Err.toStdString();
        // The record with STOP 0 gets the name Lobby, the same name the background was imported
        // under and WriteGPICard is given.
        EXPECT_TRUE(Data.Stops2.Locate(QStringLiteral("STOP"), 0));
        EXPECT_TRUE(Data.Stops2.Edit());
        EXPECT_TRUE(
            Data.Stops2.SetFieldValue(QStringLiteral("NAME"), QStringLiteral("Lobby"), Err));
        EXPECT_TRUE(Data.Stops2.Post(Err)) << Err.toStdString();
        Data.CloseDBs();
        const QString Image = Work.filePath(QStringLiteral("card.img"));
        // WriteCard runs once for each layout in the same Work folder, so the image of the
        // previous run is removed to start from a new one.
        QFile::remove(Image);
        auto Card = TCardVolume::Open(Image, Err);
        EXPECT_TRUE(Card) << Err.toStdString();
        if (!Card)
            return {};
        Card->SetImageSize(64LL << 20);
        QStringList Log;
        EXPECT_TRUE(
            WriteGPICard(*Card, R.GPISU, QStringLiteral("Lobby"), nullptr, Log, Err, 64LL << 20))
            << Err.toStdString();
        // A second volume is opened on the image path, so that root and label are read back from
        // the image.
        auto Reader = TCardVolume::Open(Image, Err);
        QString Root;
        EXPECT_TRUE(Reader && Reader->ReadableRoot(Root, Err)) << Err.toStdString();
        Label = Reader ? Reader->Label() : QString();
        if (Root.isEmpty())
            return {};
        // Replacing Copy deletes the folder of the previous call, so a path returned earlier is no
        // longer valid once WriteCard runs again.
        Copy.reset(new QTemporaryDir);
        // The files are copied because Reader ends with this method, while the tests go on
        // reading. The /. at the end copies the content of Root and not the folder itself.
        QProcess::execute(QStringLiteral("cp"),
                          {QStringLiteral("-r"), Root + QStringLiteral("/."), Copy->path()});
        return Copy->path();
    }

    QTemporaryDir Work;
    std::unique_ptr<QTemporaryDir> Copy;
    QString Label;
};

TEST_F(GPICardViewTest, EachStopShowsItsSymbolOnTheBackground) {
    const struct {
        // Bit 0x40 selects horizontal and bit 0x20 the arrows: 0x8060 has both, 0x8020 is vertical
        // with arrows, and 0x8040 in the last test is horizontal without them.
        uint16_t Flags;
        QString Models; // the background's image folder of the model and orientation
        QSize Size;
    } Layouts[] = {{0x8060, KP73AdsH, QSize(800, 480)},  // KP-73 horizontal, arrows
                   {0x8020, KP73AdsV, QSize(480, 800)}}; // KP-73 vertical, arrows
    for (const auto &L : Layouts) {
        SCOPED_TRACE(L.Flags);
        const QString Root = WriteCard(L.Flags);
        TCardView View;
        View.Open(Root, Label);
        ASSERT_EQ(View.Kind, TCardKind::GraphicalPI);
        EXPECT_TRUE(View.Problems.isEmpty()) << View.Problems.join('|').toStdString();
        // All 50 stops are listed although pictures were kept for a few symbols only; a lacking
        // picture shows up when its screen is rendered, not in View.Problems.
        ASSERT_EQ(View.Stops.size(), 50);
        // ScreensOfStop gives the indexes in the order down, up, end of call, so the direction
        // serves as the position in that list.
        const auto ScreenOf = [&View](int Stop, int Direction) {
            return View.ScreensOfStop(Stop).value(Direction);
        };
        // The expected picture is read from the background's source folder and not from the card,
        // so the comparison also covers the way onto the card.
        const auto Background = [&L](const QString &Name) {
            return CardPicture::Read(L.Models + QStringLiteral("/Lobby"), Name).Picture;
        };
        // Stop 3 shows the symbol 07 with the direction's arrow; stop 1 its own number.
        const struct {
            int Stop, Direction;
            const char *Image;
        } Expected[] = {{3, 1, "M107.SZZ"},
                        {3, 0, "M007.SZZ"},
                        {3, 2, "M207.SZZ"},
                        {1, 1, "M101.SZZ"},
                        {50, 0, "M050.SZZ"}};
        // File names are M, the direction and the symbol in two digits: stop 3 was set to symbol
        // 7, so direction 1 gives M107, while stop 1 kept its own number and gives M101.
        for (const auto &E : Expected) {
            const TScreenPicture P = View.Render(ScreenOf(E.Stop, E.Direction));
            EXPECT_TRUE(P.Problems.isEmpty()) << P.Problems.join('|').toStdString();
            EXPECT_EQ(P.Picture.size(), L.Size);
            const QImage Own = Background(QLatin1String(E.Image));
            ASSERT_FALSE(Own.isNull()) << E.Image;
            EXPECT_TRUE(P.Picture == Own) << E.Image;
            EXPECT_FALSE(P.Picture == Background(QStringLiteral("M200.SZZ")))
                << "the symbol is drawn on the background";
            EXPECT_EQ(P.Files, QStringList{QStringLiteral("PIS/") + QLatin1String(E.Image)});
        }
        // A symbol the card lacks is marked and named.
        const TScreenPicture Lacking = View.Render(ScreenOf(4, 1));
        // Stop 4 was given 105, the extra symbol 05: X, direction 1 and 05 make X105.
        EXPECT_EQ(Lacking.Problems, QStringList{QStringLiteral("PIS/X105.SZZ is missing")});
        // The system screens of the settings.
        QStringList System;
        // Stop 0 marks a screen that belongs to no stop, which leaves the system screens here.
        for (const TCardScreen &S : View.Screens)
            if (S.Stop == 0)
                System << S.Name;
        EXPECT_EQ(System, (QStringList{"system-JNCM", "system-JFSR", "system-JINS", "system-JOOS",
                                       "system-JEMS"}));
    }
}

TEST_F(GPICardViewTest, ArrowsOffShowEveryDirectionWithoutArrow) {
    const QString Root = WriteCard(0x8040); // KP-73 horizontal, no travelling arrows
    TCardView View;
    View.Open(Root, Label);
    // Without arrows the direction digit is 2 for down, up and end of call alike, so the screens
    // of stop 3 share M207.
    for (int Index : View.ScreensOfStop(3)) {
        const TScreenPicture P = View.Render(Index);
        EXPECT_EQ(P.Files, QStringList{QStringLiteral("PIS/M207.SZZ")});
        EXPECT_TRUE(P.Problems.isEmpty()) << P.Problems.join('|').toStdString();
    }
}

} // namespace
