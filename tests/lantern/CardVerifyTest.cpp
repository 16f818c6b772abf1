// A card image checked against the folder it was written from: every kind of difference is
// named, in the words of the drive check, and an image that matches has none.
#include "lantern/CardVerify.h"

#include "media/FatImageWriter.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

int RunTool(const QString &Tool, const QStringList &Args) {
    QProcess P;
    P.start(Tool, Args);
    return P.waitForFinished(60000) ? P.exitCode() : -1;
}

TEST(CardImageCheck, EveryDifferenceIsNamed) {
    QTemporaryDir Dir;
    const QString Root = Dir.filePath(QStringLiteral("root"));
    WriteTestFile(Root + QStringLiteral("/SETUP.DAT"), QByteArray(100, 'a'));
    WriteTestFile(Root + QStringLiteral("/VIDEO.ADS/C001.SZZ"), QByteArray(50000, 'b'));
    WriteTestFile(Root + QStringLiteral("/PROFILE_Site.ZIP"), QByteArray(3000, 'c'));
    const QString Other = Dir.filePath(QStringLiteral("other.bin"));
    WriteTestFile(Other, QByteArray(50000, 'B'));
    const QString Short = Dir.filePath(QStringLiteral("short.bin"));
    WriteTestFile(Short, QByteArray(10, 'c'));

    struct TCase {
        const char *What;
        QStringList Change; // an mtools command run on the fresh image, or none
        QString Named;
    } Cases[] = {
        {"as written", {}, QString()},
        {"same size, other bytes",
         {QStringLiteral("mcopy"), QStringLiteral("-o"), Other,
          QStringLiteral("::VIDEO.ADS/C001.SZZ")},
         QStringLiteral("VIDEO.ADS/C001.SZZ: contents differ (SHA-256 ")},
        {"other size",
         {QStringLiteral("mcopy"), QStringLiteral("-o"), Short,
          QStringLiteral("::PROFILE_Site.ZIP")},
         QStringLiteral("PROFILE_Site.ZIP: 10 bytes on the card, 3000 meant")},
        {"deleted",
         {QStringLiteral("mdel"), QStringLiteral("::SETUP.DAT")},
         QStringLiteral("SETUP.DAT: missing on the card")},
        {"added",
         {QStringLiteral("mcopy"), Short, QStringLiteral("::EXTRA.BIN")},
         QStringLiteral("EXTRA.BIN: on the card but not meant")},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.What);
        const QString Image = Dir.filePath(QStringLiteral("card.img"));
        QFile::remove(Image);
        ASSERT_EQ(RunTool(QStringLiteral("mkfs.fat"),
                          {QStringLiteral("-C"), QStringLiteral("-F"), QStringLiteral("16"), Image,
                           QStringLiteral("16384")}),
                  0);
        bool Full = false;
        QString Err;
        ASSERT_TRUE(FillFatImage(Image, Root, Full, Err)) << Err.toStdString();
        if (!C.Change.isEmpty()) {
            QStringList Args = C.Change.mid(1);
            Args.insert(0, Image);
            Args.insert(0, QStringLiteral("-i"));
            ASSERT_EQ(RunTool(C.Change.first(), Args), 0);
        }
        QStringList Differences;
        int Files = 0;
        ASSERT_TRUE(ImageDifferences(Root, Image, Differences, Files, Err)) << Err.toStdString();
        EXPECT_EQ(Files, 3);
        if (C.Named.isEmpty()) {
            EXPECT_TRUE(Differences.isEmpty()) << Differences.join(QLatin1Char('\n')).toStdString();
        } else {
            ASSERT_EQ(Differences.size(), 1) << Differences.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(Differences[0].startsWith(C.Named)) << Differences[0].toStdString();
        }
    }
}

} // namespace
