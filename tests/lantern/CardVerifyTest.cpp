// A card image checked against the folder it was written from: every kind of difference is
// named, in the words of the drive check, and an image that matches has none.
#include "lantern/CardVerify.h"

#include "media/FatImageWriter.h"
#include "tests/support/TestFolders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds small FAT images from a temporary folder, alters them with mtools and checks what
// ImageDifferences reports about each. Both tests go through the same path for every case:
// FilledImage makes a new image, an optional command changes it, and the comparison runs against
// the unchanged folder, so no change carries over to the next case. The tools are started by bare
// name and must be found on the PATH. A tool that does not start or finish within 60 seconds gives
// -1, which callers treat like any other non-zero exit code.
int RunTool(const QString &Tool, const QStringList &Args) {
    QProcess P;
    P.start(Tool, Args);
    return P.waitForFinished(60000) ? P.exitCode() : -1;
}

// A fresh FAT image of SizeKiB in Dir filled from Root; empty when it could not be made.
QString FilledImage(const QTemporaryDir &Dir, const QString &Root, int Bits, int SizeKiB) {
    const QString Image = Dir.filePath(QStringLiteral("card.img"));
    // The name is reused for every case, and mkfs.fat -C refuses to create a file that already
    // exists.
    QFile::remove(Image);
    bool Full = false;
    QString Err;
    // Filling starts only after formatting succeeds, so Err is still empty in the message when
    // mkfs.fat was what failed.
    if (RunTool(QStringLiteral("mkfs.fat"),
                {QStringLiteral("-C"), QStringLiteral("-F"), QString::number(Bits), Image,
                 QString::number(SizeKiB)}) != 0 ||
        !FillFatImage(Image, Root, Full, Err)) {
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // here and the caller stops on the empty path.
        ADD_FAILURE() << "no image: " << Err.toStdString();
        return {};
    }
    return Image;
}

TEST(CardImageCheck, EveryDifferenceIsNamed) {
    QTemporaryDir Dir;
    const QString Root = Dir.filePath(QStringLiteral("root"));
    WriteTestFile(Root + QStringLiteral("/SETUP.DAT"), QByteArray(100, 'a'));
    WriteTestFile(Root + QStringLiteral("/VIDEO.ADS/C001.SZZ"), QByteArray(50000, 'b'));
    WriteTestFile(Root + QStringLiteral("/PROFILE_Site.ZIP"), QByteArray(3000, 'c'));
    const QString Other = Dir.filePath(QStringLiteral("other.bin"));
    // Exactly as long as C001.SZZ, so the sizes agree and only the contents can give the change
    // away.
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
        const QString Image = FilledImage(Dir, Root, 16, 16384);
        ASSERT_FALSE(Image.isEmpty());
        QString Err;
        if (!C.Change.isEmpty()) {
            QStringList Args = C.Change.mid(1);
            // The two inserts at the front land in reverse order, giving for example: mcopy -i
            // card.img -o other.bin ::VIDEO.ADS/C001.SZZ.
            Args.insert(0, Image);
            Args.insert(0, QStringLiteral("-i"));
            ASSERT_EQ(RunTool(C.Change.first(), Args), 0);
        }
        QStringList Differences;
        int Files = 0;
        ASSERT_TRUE(ImageDifferences(Root, Image, Differences, Files, Err)) << Err.toStdString();
        // The count follows the folder, not the card: it stays 3 when the card holds two files
        // after the deletion or four after the addition.
        EXPECT_EQ(Files, 3);
        if (C.Named.isEmpty()) {
            EXPECT_TRUE(Differences.isEmpty()) << Differences.join(QLatin1Char('\n')).toStdString();
        } else {
            ASSERT_EQ(Differences.size(), 1) << Differences.join(QLatin1Char('\n')).toStdString();
            // Only the start is compared, because the contents message goes on with digests.
            EXPECT_TRUE(Differences[0].startsWith(C.Named)) << Differences[0].toStdString();
        }
    }
}

// A file of several megabytes whose digest is known is compared in parts side by side: a
// difference in any part, the last one too, is named with the digests of both copies, and a
// card that holds it unchanged gives back the digests known.
TEST(CardImageCheck, ALargeFileDifferingInOnePartIsNamed) {
    QTemporaryDir Dir;
    const QString Root = Dir.filePath(QStringLiteral("root"));
    QByteArray Big(9 * 1024 * 1024 + 5, '\0');
    // The bytes follow from the position alone, so each run writes the same file: byte 0 is 0 and
    // byte 1 is 0xBB.
    for (qsizetype I = 0; I < Big.size(); ++I)
        Big[I] = char((I * 2654435761u) >> 13);
    WriteTestFile(Root + QStringLiteral("/PROFILE_Site.ZIP"), Big);
    WriteTestFile(Root + QStringLiteral("/SETUP.DAT"), QByteArray(100, 'a'));
    QList<TCardFileDigest> Known;
    QString Err;
    // Root does not change after this, so one set of digests serves all the cases.
    ASSERT_TRUE(DigestFolder(Root, Known, Err)) << Err.toStdString();

    const struct {
        const char *What;
        qsizetype Changed; // the byte of the card's copy that differs, or -1
    } Cases[] = {{"as written", -1},
                 {"first part", 10},
                 {"a middle part", 5 * 1024 * 1024 + 3},
                 {"the last byte", Big.size() - 1}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        // FAT32 needs at least 65525 clusters; the 16 MiB of the other test would hold only 32768
        // sectors of 512 bytes.
        const QString Image = FilledImage(Dir, Root, 32, 65536);
        ASSERT_FALSE(Image.isEmpty());
        QByteArray OnCard = Big;
        if (C.Changed >= 0) {
            // Inverting every bit is sure to change the byte whatever its value, and the length
            // stays the same.
            OnCard[C.Changed] = char(~OnCard[C.Changed]);
            const QString Changed = Dir.filePath(QStringLiteral("changed.bin"));
            WriteTestFile(Changed, OnCard);
            ASSERT_EQ(
                RunTool(QStringLiteral("mcopy"), {QStringLiteral("-o"), QStringLiteral("-i"), Image,
                                                  Changed, QStringLiteral("::PROFILE_Site.ZIP")}),
                0);
        }
        QStringList Differences;
        QList<TCardFileDigest> Digests;
        int Files = 0;
        ASSERT_TRUE(ImageDifferences(Root, Image, Differences, Files, Err, &Digests, &Known))
            << Err.toStdString();
        EXPECT_EQ(Files, 2);
        if (C.Changed < 0) {
            EXPECT_TRUE(Differences.isEmpty()) << Differences.join(QLatin1Char('\n')).toStdString();
            ASSERT_EQ(Digests.size(), Known.size());
            // Comparing by index requires both lists to name the files in the same order.
            for (qsizetype I = 0; I < Known.size(); ++I)
                EXPECT_EQ(Digests[I].Sha256, Known[I].Sha256);
            continue;
        }
        ASSERT_EQ(Differences.size(), 1) << Differences.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(Differences[0].startsWith(QStringLiteral("PROFILE_Site.ZIP: contents differ")))
            << Differences[0].toStdString();
        // Worked out from the bytes copied to the card, independently of the code under test;
        // toHex gives lower case, so the message must too.
        const QByteArray CardSum =
            QCryptographicHash::hash(OnCard, QCryptographicHash::Sha256).toHex();
        EXPECT_TRUE(Differences[0].contains(QString::fromLatin1(CardSum)))
            << Differences[0].toStdString();
        // Index 0 relies on DigestFolder listing PROFILE_Site.ZIP before SETUP.DAT.
        EXPECT_TRUE(Differences[0].contains(QString::fromLatin1(Known[0].Sha256)))
            << Differences[0].toStdString();
        // A card that differs must hand back no digests at all, not even for the unchanged
        // SETUP.DAT.
        EXPECT_TRUE(Digests.isEmpty());
    }
}

} // namespace
