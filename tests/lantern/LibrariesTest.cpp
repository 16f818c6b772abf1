// The ADs/PIs tab's rules without a window: list counts, the picture libraries and the screen
// preview, on real tables and picture files.
#include "lantern/Libraries.h"

#include "common/PCommon.h"
#include "data/DataMod.h"
#include "imaging/SZZ.h"
#include "lantern/Preview.h"
#include "lantern/Profile.h"
#include "tests/lantern/LanternFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as an empty array, just like an empty file.
QByteArray ReadAll(const QString &Path) {
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

// Fixture is declared first and so destroyed last: its scratch folder is still there while Data
// and P are torn down. All three are constructed before SetUp runs, so nothing has been prepared
// on disk at that moment.
class Libraries : public testing::Test {
protected:
    void SetUp() override {
        // The folders must be ready before the profile is loaded into SitesDir. A failed ASSERT in
        // SetUp makes gtest skip the test body.
        ASSERT_TRUE(Fixture.Prepare()) << Fixture.Error.toStdString();
        QString Err;
        ASSERT_TRUE(
            P.LoadProfile(SitesDir + QStringLiteral("/Hotel"), QStringLiteral("Hotel"), 1, 0, Err))
            << Err.toStdString();
    }
    // Copies the table in record order as pairs of number and name, so a test can compare whole
    // rows after each change. The copy does not follow later changes and has to be taken again.
    QList<std::pair<int, QString>> Rows(TTable &T) {
        QList<std::pair<int, QString>> R;
        for (int I = 0; I < T.RecordCount(); ++I)
            R.append({T.RowValue(I, 0).toInt(), T.RowValue(I, 1).toString()});
        return R;
    }
    TLanternFixture Fixture;
    TDM Data;
    TLanternProfile P;
};

} // namespace

TEST_F(Libraries, StopCountAddsEmptyRowsAndDeletesFromTheEnd) {
    QString Err;
    ASSERT_TRUE(SetStopCount(Data.PIs1, 10, Err)) << Err.toStdString();
    // Positions count from 0, so 9 is the row numbered 10. The change goes through Edit,
    // SetFieldValue and Post, in that order.
    Data.PIs1.MoveTo(9);
    ASSERT_TRUE(Data.PIs1.Edit());
    ASSERT_TRUE(Data.PIs1.SetFieldValue(QStringLiteral("NAME"), QStringLiteral("BLANK"), Err));
    ASSERT_TRUE(Data.PIs1.Post(Err));
    ASSERT_TRUE(SetStopCount(Data.PIs1, 12, Err)) << Err.toStdString();
    // Going from 10 to 12 must leave row 10 with its "BLANK" and add 11 and 12 with empty names.
    auto R = Rows(Data.PIs1);
    ASSERT_EQ(R.size(), 12);
    EXPECT_EQ(R[9], std::make_pair(10, QStringLiteral("BLANK")));
    EXPECT_EQ(R[10], std::make_pair(11, QString()));
    EXPECT_EQ(R[11], std::make_pair(12, QString()));
    // Going from 12 to 9 drops rows 10 to 12, the named row 10 included, and leaves the numbers 1
    // to 9 unbroken.
    ASSERT_TRUE(SetStopCount(Data.PIs1, 9, Err));
    R = Rows(Data.PIs1);
    ASSERT_EQ(R.size(), 9);
    EXPECT_EQ(R.last().first, 9);
    // The limits 2-50 hold whatever the caller asks.
    ASSERT_TRUE(SetStopCount(Data.PIs1, 1, Err));
    EXPECT_EQ(Data.PIs1.RecordCount(), 2);
    ASSERT_TRUE(SetStopCount(Data.PIs1, 80, Err));
    EXPECT_EQ(Data.PIs1.RecordCount(), 50);
}

TEST_F(Libraries, AdCountKeepsTheCardsAdMaxEqualToTheRows) {
    QString Err;
    // Each pair is the count asked for and the count expected. The limits are 1 and 50, so 0
    // becomes 1 and 51 becomes 50, and SU_AD_MAX must take the limited value, not the one asked
    // for.
    for (const auto &[Asked, Expected] : {std::pair{7, 7}, {3, 3}, {0, 1}, {51, 50}}) {
        ASSERT_TRUE(SetAdCount(Data.ADs1, P.Records.SU4, Asked, Err)) << Err.toStdString();
        EXPECT_EQ(Data.ADs1.RecordCount(), Expected) << Asked;
        EXPECT_EQ(P.Records.SU4.SU_AD_MAX, Expected) << Asked;
    }
}

TEST_F(Libraries, ImportNamesAreCheckedBeforeTheyBecomePaths) {
    // Numbers up to 28 belong to the standard pictures, so 29 is the first one free. Twenty
    // characters pass and twenty-one do not. Both kinds of slash are refused, as is the text
    // "Enter Name".
    const std::pair<const char *, bool> Cases[] = {{"12", false},
                                                   {"1", false},
                                                   {"28", false},
                                                   {"29", true},
                                                   {"Promo", true},
                                                   {"Enter Name", false},
                                                   {"", false},
                                                   {"../Promo", false},
                                                   {"a\\b", false},
                                                   {"a/b", false},
                                                   {"12345678901234567890", true},
                                                   {"123456789012345678901", false}};
    for (const auto &[Name, Savable] : Cases)
        EXPECT_EQ(AdNameSavable(QString::fromLatin1(Name)), Savable) << Name;

    const QString Source = Fixture.Root.filePath(QStringLiteral("in.png"));
    ASSERT_TRUE(WriteSourcePng(Source, 40, 30, 0xFF112233u));
    QString Err;
    // The import checks the name itself and does not rely on its caller. Joined to AdsSrcDir,
    // "../Escape" would name a file in the parent folder, which is where the next line looks.
    EXPECT_FALSE(ImportAdPicture(Source, QStringLiteral("../Escape"), Err));
    EXPECT_FALSE(QFileInfo::exists(AdsSrcDir + QStringLiteral("/../Escape.PNG")));
    EXPECT_FALSE(Err.isEmpty());
}

TEST_F(Libraries, ImportedAdBecomesALibraryPictureAndAFailedReplaceKeepsTheOld) {
    const QString Png = Fixture.Root.filePath(QStringLiteral("promo.png"));
    // 1000 x 700 has other proportions than the 960 x 800 result, so the size check shows a real
    // resize. With a single colour, the middle pixel must come out unchanged however the picture
    // was scaled.
    ASSERT_TRUE(WriteSourcePng(Png, 1000, 700, 0xFF336699u));
    QString Err;
    ASSERT_TRUE(ImportAdPicture(Png, QStringLiteral("Promo"), Err)) << Err.toStdString();
    const QImage Lib(AdsSrcDir + QStringLiteral("/Promo.PNG"));
    EXPECT_EQ(Lib.size(), QSize(960, 800));
    EXPECT_EQ(Lib.pixel(480, 400), 0xFF336699u);

    // A BMP goes through the same way.
    const QString Bmp = Fixture.Root.filePath(QStringLiteral("sale.bmp"));
    // This bitmap has no alpha channel either, yet it is accepted: the refusal further down
    // concerns PNG files.
    QImage B(50, 40, QImage::Format_RGB32);
    B.fill(0xFF00AA00u);
    ASSERT_TRUE(B.save(Bmp, "BMP"));
    ASSERT_TRUE(ImportAdPicture(Bmp, QStringLiteral("Sale"), Err)) << Err.toStdString();
    EXPECT_EQ(QImage(AdsSrcDir + QStringLiteral("/Sale.PNG")).size(), QSize(960, 800));

    // A PNG the resize refuses (no alpha channel) must not cost the existing picture.
    const QByteArray Old = ReadAll(AdsSrcDir + QStringLiteral("/Promo.PNG"));
    const QString Rgb = Fixture.Root.filePath(QStringLiteral("rgb.png"));
    QImage R(30, 20, QImage::Format_RGB888);
    R.fill(Qt::red);
    ASSERT_TRUE(R.save(Rgb, "PNG"));
    EXPECT_FALSE(ImportAdPicture(Rgb, QStringLiteral("Promo"), Err));
    // The comparison is byte for byte, so even writing the same picture again with another
    // encoding would count as a change.
    EXPECT_EQ(ReadAll(AdsSrcDir + QStringLiteral("/Promo.PNG")), Old);
    // The failed import must not leave a working file starting with "~" in the library folder.
    EXPECT_TRUE(QDir(AdsSrcDir).entryList({QStringLiteral("~*")}, QDir::Files).isEmpty());
}

TEST_F(Libraries, OldCardLogoLandsOnTheTemplateWithOrWithoutItsBorder) {
    // The fixture writes no template, so the test supplies one. Its opaque black tells the
    // template's own pixels from the red and blue of the logo.
    ASSERT_TRUE(WriteSourcePng(CustomDir + QStringLiteral("/TEMPLATES/LOGO-BLANK.PNG"), 320, 232,
                               0xFF000000u));
    // A 150 x 116 logo with a red 10-pixel border around a blue inside.
    QImage Logo(150, 116, QImage::Format_RGB32);
    Logo.fill(0xFFFF0000u);
    // The blue inside covers columns 10 to 139 and rows 10 to 105, which is 130 x 96 and leaves 10
    // red pixels on each side.
    for (int Y = 10; Y < 106; ++Y)
        for (int X = 10; X < 140; ++X)
            Logo.setPixel(X, Y, 0xFF0000FFu);
    const QString Bmp = Fixture.Root.filePath(QStringLiteral("logo.bmp"));
    const QString Szz = Fixture.Root.filePath(QStringLiteral("I001.SZZ"));
    ASSERT_TRUE(Logo.save(Bmp, "BMP"));
    TSZZResult SR;
    QString Err;
    ASSERT_EQ(BMPToSZZ(Bmp, Szz, 0, 0, SR, Err), szzOK) << Err.toStdString();

    // Both rounds write the same I001.PNG. The round that keeps the border comes first, so the
    // second passes only if it really replaces that picture.
    for (const bool RemoveBorder : {false, true}) {
        ASSERT_TRUE(ImportLogoSZZ(Szz, P.CurPath, RemoveBorder, Err)) << Err.toStdString();
        const QImage Out(P.CurPath + QStringLiteral("/I001.PNG"));
        ASSERT_EQ(Out.size(), QSize(320, 232));
        EXPECT_EQ(qAlpha(Out.pixel(5, 5)), 255);
        // The alpha was tested just above; forcing it to 255 here leaves only the colour to
        // compare, and qRgb(0, 0, 0) is 0xFF000000.
        EXPECT_EQ(qRgb(0, 0, 0), Out.pixel(5, 5) | 0xFF000000u);
        EXPECT_GT(qBlue(Out.pixel(160, 116)), 200);
        // Just inside the placed picture: the border, unless it was cut away.
        EXPECT_EQ(qRed(Out.pixel(18, 18)) > 200, !RemoveBorder) << RemoveBorder;
    }
    QString E2;
    EXPECT_TRUE(RestoreDefaultLogo(P.CurPath, E2));
    // With the car's own logo gone, the lookup falls back to the site picture in CustomDir.
    EXPECT_EQ(LogoPictureSource(P.CurPath), CustomDir + QStringLiteral("/SITE/I001.PNG"));
}

TEST_F(Libraries, PreviewShowsTheCardsPictureInEveryLayout) {
    ASSERT_TRUE(WriteSourcePng(AdsSrcDir + QStringLiteral("/30.PNG"), 20, 20, 0xFF00FF00u));
    // The advertisement row 30 without a name: the card carries 30.PNG, so does the preview.
    EXPECT_EQ(AdPictureSource(QString(), 30), AdsSrcDir + QStringLiteral("/30.PNG"));
    // A numeric name is padded to two digits before it becomes a file name, so "5" finds 05.PNG.
    EXPECT_EQ(AdPictureSource(QStringLiteral("5"), 5), AdsSrcDir + QStringLiteral("/05.PNG"));
    bool Cleared = false;
    TPINames Names;
    Names.Add(QStringLiteral("Lobby"), QStringLiteral("X01"));
    // A known name decides the picture, so row 3 plays no part: "Lobby" leads to X01, and pdUp
    // adds "_U".
    EXPECT_EQ(PIPictureSource(3, QStringLiteral("Lobby"), Names, pdUp, Cleared),
              FloorsSrcDir + QStringLiteral("/X01_U.PNG"));
    EXPECT_FALSE(Cleared);
    // An unknown name falls back to the row number, 7 becoming "07", and Cleared tells the caller
    // that the name was dropped.
    EXPECT_EQ(PIPictureSource(7, QStringLiteral("Nowhere"), Names, pdDown, Cleared),
              FloorsSrcDir + QStringLiteral("/07_D.PNG"));
    EXPECT_TRUE(Cleared);
    // "BLANK" needs no entry in Names: it gives picture 00 whatever the row, here with the "_B" of
    // pdEndOfCall.
    EXPECT_EQ(PIPictureSource(7, QStringLiteral("BLANK"), Names, pdEndOfCall, Cleared),
              FloorsSrcDir + QStringLiteral("/00_B.PNG"));

    const struct {
        int Model;
        bool Use10, Clock;
    } Layouts[] = {{lmWQZ3, false, false},
                   {lmWQZ3, false, true},
                   {lmAC, false, true},
                   {lmTQN, false, false},
                   {lmTQN, true, true}};
    for (const auto &L : Layouts) {
        TCardContext C;
        C.ModelIndex = L.Model;
        C.Use10 = L.Use10;
        C.Clock = L.Clock;
        // The pictures go in as logo, PI and advertisement, in that order. Cleared only fills the
        // parameter here; its value is not used again.
        const TPreview Pv = ComposePreview(C, {LogoPictureSource(P.CurPath),
                                               PIPictureSource(1, {}, Names, pdDown, Cleared),
                                               AdPictureSource(QString(), 30), 0});
        ASSERT_EQ(Pv.Screen.size(), QSize(640, 384));
        EXPECT_TRUE(Pv.Errors.isEmpty()) << Pv.Errors.join(QLatin1Char('|')).toStdString();
        // This point lies in the advertisement area in all five layouts, so it must show the pure
        // green of 30.PNG.
        EXPECT_EQ(Pv.Screen.pixel(400, 200), 0xFF00FF00u) << L.Model;
        // Under the advertisement: the clock strip, or still the advertisement.
        EXPECT_EQ(Pv.Screen.pixel(400, 370) == 0xFF00FF00u, !L.Clock) << L.Model << L.Clock;
        EXPECT_EQ(Pv.Screen.pixel(75, 50), 0xFFFFFF00u); // the template logo
        // The PI picture is red at alpha 0x80. Over black that blends to about 128, so the limit
        // is 100 and not full red.
        EXPECT_GT(qRed(Pv.Screen.pixel(75, 250)), 100);  // the PI
    }
    // A picture the card cannot make leaves its area empty and says why.
    QFile::remove(AdsSrcDir + QStringLiteral("/30.PNG"));
    // Only the advertisement has a path. The empty logo and PI paths must not be reported, which
    // is why exactly one error is expected.
    const TPreview Missing = ComposePreview({}, {{}, {}, AdPictureSource(QString(), 30), 0});
    ASSERT_EQ(Missing.Errors.size(), 1);
    EXPECT_TRUE(Missing.Errors[0].startsWith(QStringLiteral("Ad file Error\r\n")));
}
