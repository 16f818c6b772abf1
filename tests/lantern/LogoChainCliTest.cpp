// The logo of an older card taken into a car gives the very pixels the plv image commands give
// for the same steps: decode, cut the border, to PNG, resize, place on the template.
#include "common/PCommon.h"
#include "imaging/SZZ.h"
#include "lantern/Libraries.h"
#include "tests/lantern/LanternFixture.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// A crashed tool gives -1, which no step accepts because each one expects exit code 0, so a crash
// stops the chain at the step where it happened.
int Plv(const QStringList &Args) {
    QProcess P;
    P.start(QStringLiteral(PLV_TOOL), Args);
    P.waitForFinished(120000);
    return P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1;
}

} // namespace

TEST(LogoChain, OldCardLogoMatchesThePlvImageChain) {
    TLanternFixture Fixture;
    ASSERT_TRUE(Fixture.Prepare()) << Fixture.Error.toStdString();
    const QString Template = CustomDir + QStringLiteral("/TEMPLATES/LOGO-BLANK.PNG");
    ASSERT_TRUE(WriteSourcePng(Template, 320, 232, 0xFF102030u));
    QImage Logo(150, 116, QImage::Format_RGB32);
    // Red changes with each column and green with each row, so no two pixels share the same red
    // and green pair. A shift by one pixel or swapped axes would therefore show up in the final
    // comparison.
    for (int Y = 0; Y < 116; ++Y)
        for (int X = 0; X < 150; ++X)
            Logo.setPixel(X, Y, qRgb(X * 255 / 150, Y * 255 / 116, (X + Y) % 256));
    const QString Dir = Fixture.Root.path();
    const QString Bmp = Dir + QStringLiteral("/logo.bmp"), Szz = Dir + QStringLiteral("/I001.SZZ");
    ASSERT_TRUE(Logo.save(Bmp, "BMP"));
    TSZZResult R;
    QString Err;
    ASSERT_EQ(BMPToSZZ(Bmp, Szz, 0, 0, R, Err), szzOK);
    const QString Car = Dir + QStringLiteral("/car");
    QDir().mkpath(Car);
    ASSERT_TRUE(ImportLogoSZZ(Szz, Car, true, Err)) << Err.toStdString();

    const auto F = [&](const char *Name) { return Dir + QLatin1Char('/') + QLatin1String(Name); };
    ASSERT_EQ(Plv({"image", "from-szz", Szz, F("a.bmp")}), 0);
    // The cut takes 10 pixels off each edge: 150 - 20 = 130 wide and 116 - 20 = 96 high. The later
    // resize to 288 by 200, placed at 16, 16, leaves an even 16 pixel margin on the 320 by 232
    // template.
    ASSERT_EQ(Plv({"image", "crop-bmp", F("a.bmp"), F("b.bmp"), "10", "10", "130", "96"}), 0);
    ASSERT_EQ(Plv({"image", "bmp-to-png", F("b.bmp"), F("c.png")}), 0);
    ASSERT_EQ(Plv({"image", "resize-png", F("c.png"), F("d.png"), "288", "200"}), 0);
    ASSERT_EQ(Plv({"image", "merge-png", Template, F("d.png"), F("e.png"), "16", "16"}), 0);
    const QImage Mine(Car + QStringLiteral("/I001.PNG")), Theirs(F("e.png"));
    // Two images that both failed to load would compare as equal, so the size is asserted first.
    ASSERT_EQ(Mine.size(), QSize(320, 232));
    EXPECT_EQ(Mine.convertToFormat(QImage::Format_ARGB32),
              Theirs.convertToFormat(QImage::Format_ARGB32));
}
