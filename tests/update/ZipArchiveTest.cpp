// Safe extraction: archives that climb out of their folder, damaged or oversized archives are
// refused whole, with nothing written.
#include "common/ZipArchive.h"

#include "tests/support/TestFolders.h"
#include "tests/update/UpdateTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Lists direct children only, hidden ones included. A folder that does not exist gives an empty
// list, so "nothing written" also holds when the extraction never created its base.
QStringList FilesBelow(const QString &Folder) {
    QStringList Out;
    QDir Dir(Folder);
    for (const QFileInfo &Info :
         Dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        Out << Info.fileName();
    return Out;
}

} // namespace

TEST(ZipArchive, ExtractsWithFoldersIntoExistingFoldersOfAnyCase) {
    QTemporaryDir Tmp;
    const QString Zip = Tmp.filePath(QStringLiteral("set.zip"));
    // The set holds a folder entry in lower case, a file inside it, a file at the top and a name
    // with backslashes, which have to act as folder separators.
    ASSERT_TRUE(WriteTestZip(Zip, {{QStringLiteral("custom/"), {}},
                                   {QStringLiteral("custom/Logo.png"), "new"},
                                   {QStringLiteral("TOP.TXT"), "top"},
                                   {QStringLiteral("a\\b\\deep.bin"), "deep"}}));
    const QString Base = Tmp.filePath(QStringLiteral("base"));
    // The folder already exists in upper case, so the archive's custom/Logo.png has to replace
    // this file.
    WriteTestFile(Base + QStringLiteral("/CUSTOM/Logo.png"), "old");
    QString ErrStr;
    QStringList Files;
    ASSERT_TRUE(ExtractZipArchive(Zip, Base, {}, nullptr, ErrStr, &Files)) << ErrStr.toStdString();
    EXPECT_EQ(ReadTestFile(Base + QStringLiteral("/CUSTOM/Logo.png")), "new");
    // On a case-sensitive file system a second folder in lower case would show that the names were
    // not matched to the existing folder.
    EXPECT_FALSE(QFileInfo::exists(Base + QStringLiteral("/custom")));
    EXPECT_EQ(ReadTestFile(Base + QStringLiteral("/TOP.TXT")), "top");
    EXPECT_EQ(ReadTestFile(Base + QStringLiteral("/a/b/deep.bin")), "deep");
    // Three files were extracted; the entry custom/ is a folder and is not counted.
    EXPECT_EQ(Files.size(), 3);
}

TEST(ZipArchive, RefusesUnsafeOrOversizedArchivesWhole) {
    // Each archive begins with the harmless ok.txt. An extraction that wrote entries as it met
    // them would leave that file behind before reaching the bad one, and the empty-folder check
    // would fail.
    const struct {
        const char *Why;
        TZipContent Entries;
        qint64 MaxBytes;
    } Cases[] = {
        {"parent folder", {{"ok.txt", "x"}, {"../evil.txt", "x"}}, 1 << 20},
        {"climbs after a folder", {{"ok.txt", "x"}, {"a/../../evil.txt", "x"}}, 1 << 20},
        {"backslash climb", {{"ok.txt", "x"}, {"..\\evil.txt", "x"}}, 1 << 20},
        {"absolute", {{"ok.txt", "x"}, {"/tmp/evil.txt", "x"}}, 1 << 20},
        {"drive letter", {{"ok.txt", "x"}, {"C:/evil.txt", "x"}}, 1 << 20},
        {"too large", {{"ok.txt", "x"}, {"big.bin", QByteArray(4096, 'z')}}, 1000},
    };
    for (const auto &C : Cases) {
        QTemporaryDir Tmp;
        const QString Zip = Tmp.filePath(QStringLiteral("bad.zip"));
        ASSERT_TRUE(WriteTestZip(Zip, C.Entries)) << C.Why;
        // The base lies one level deeper than needed, so that ../evil.txt would land in
        // base/evil.txt, inside the temporary folder, where the test can look for it.
        const QString Base = Tmp.filePath(QStringLiteral("base/inner"));
        TZipLimits Limits;
        // The limit applies to unpacked bytes. In the last case 1 + 4096 bytes exceed 1000,
        // although 4096 equal bytes compress to very little and the zip file itself stays small.
        Limits.MaxTotalBytes = C.MaxBytes;
        QString ErrStr;
        EXPECT_FALSE(ExtractZipArchive(Zip, Base, Limits, nullptr, ErrStr)) << C.Why;
        EXPECT_TRUE(ErrStr.contains(QStringLiteral("refused"))) << ErrStr.toStdString();
        EXPECT_TRUE(FilesBelow(Base).isEmpty()) << C.Why;
        EXPECT_FALSE(QFileInfo::exists(Tmp.filePath(QStringLiteral("base/evil.txt")))) << C.Why;
    }
}

TEST(ZipArchive, DoesNotWriteThroughALinkOutOfTheBase) {
    QTemporaryDir Tmp, Outside;
    const QString Base = Tmp.filePath(QStringLiteral("base"));
    QDir().mkpath(Base);
    // The link sits inside the base but leads to another temporary folder. The entry name
    // link/evil.txt has no climbing part, so a check of the name alone would accept it; the real
    // location has to be looked at.
    ASSERT_TRUE(QFile::link(Outside.path(), Base + QStringLiteral("/link")));
    const QString Zip = Tmp.filePath(QStringLiteral("x.zip"));
    ASSERT_TRUE(WriteTestZip(Zip, {{QStringLiteral("link/evil.txt"), "x"}}));
    QString ErrStr;
    EXPECT_FALSE(ExtractZipArchive(Zip, Base, {}, nullptr, ErrStr));
    EXPECT_TRUE(FilesBelow(Outside.path()).isEmpty());
}

TEST(ZipArchive, DamagedArchiveLeavesTheBaseUntouchedWhenVerifiedFirst) {
    QTemporaryDir Tmp;
    const QString Zip = Tmp.filePath(QStringLiteral("d.zip"));
    // 7919 and the prime 251 share no factor, so the first 251 bytes all differ and hardly
    // compress. That keeps the compressed data long enough to reach past the range damaged below.
    QByteArray Noise;
    for (int I = 0; I < 20000; ++I)
        Noise.append(char((I * 7919) % 251));
    ASSERT_TRUE(WriteTestZip(
        Zip, {{QStringLiteral("first.txt"), "first"}, {QStringLiteral("second.bin"), Noise}}));
    // Damage the compressed bytes of the second entry, keeping the directory intact.
    QFile F(Zip);
    ASSERT_TRUE(F.open(QIODevice::ReadWrite));
    QByteArray Bytes = F.readAll();
    // The first match is the name in the entry's own header, just before its data; the directory
    // at the end of the file repeats it later. 10 is the length of the name, and 40 more bytes
    // lead into the compressed data.
    const qsizetype At = Bytes.indexOf("second.bin") + 10 + 40;
    // XOR with a non-zero value changes each of the 64 bytes for certain and keeps the file
    // length, so the offsets in the directory still hold.
    for (qsizetype I = At; I < At + 64; ++I)
        Bytes[I] = char(Bytes[I] ^ 0x5A);
    F.seek(0);
    F.write(Bytes);
    F.close();

    const QString Base = Tmp.filePath(QStringLiteral("base"));
    TZipLimits Limits;
    QString ErrStr;
    EXPECT_FALSE(ExtractZipArchive(Zip, Base, Limits, nullptr, ErrStr));
    EXPECT_FALSE(ErrStr.isEmpty());
    // first.txt is intact and comes before the damaged entry, yet it must not be there either.
    EXPECT_TRUE(FilesBelow(Base).isEmpty());

    WriteTestFile(Tmp.filePath(QStringLiteral("junk.zip")), "this is not a zip file");
    EXPECT_FALSE(
        ExtractZipArchive(Tmp.filePath(QStringLiteral("junk.zip")), Base, {}, nullptr, ErrStr));
    EXPECT_TRUE(ErrStr.contains(QStringLiteral("could not be opened")));
}

namespace {

// Every file below Folder with a hash of its content, and every folder.
QMap<QString, QByteArray> TreeHashes(const QString &Folder) {
    // QMap sorts by relative path, so two snapshots compare equal whatever order the file system
    // lists its entries in.
    QMap<QString, QByteArray> Out;
    QDirIterator It(Folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (It.hasNext()) {
        const QString Path = It.next();
        const QString Relative = QDir(Folder).relativeFilePath(Path);
        // Folders are recorded with a fixed marker, so a folder that was added, removed or turned
        // into a file also changes the snapshot, even when it is empty.
        Out.insert(Relative,
                   It.fileInfo().isDir()
                       ? QByteArray("<folder>")
                       : QCryptographicHash::hash(ReadTestFile(Path), QCryptographicHash::Sha256));
    }
    return Out;
}

// Damages the compressed bytes of Entry, keeping the archive's directory intact.
void DamageEntry(const QString &Zip, const QByteArray &Entry) {
    QFile F(Zip);
    ASSERT_TRUE(F.open(QIODevice::ReadWrite));
    QByteArray Bytes = F.readAll();
    // Entry has to be the name of an entry in the archive; its first occurrence is the header in
    // front of the data.
    const qsizetype At = Bytes.indexOf(Entry) + Entry.size() + 40;
    for (qsizetype I = At; I < At + 64 && I < Bytes.size(); ++I)
        Bytes[I] = char(Bytes[I] ^ 0x5A);
    F.seek(0);
    F.write(Bytes);
}

} // namespace

TEST(ZipArchive, ArchivesThatFailMidwayLeaveTheTargetAsItWas) {
    QByteArray Noise;
    for (int I = 0; I < 20000; ++I)
        Noise.append(char((I * 7919) % 251));
    // Each archive first replaces A.TXT and fails at a later entry. A.TXT is therefore the
    // witness: if it holds "new" afterwards, the failed extraction was not undone.
    const struct {
        const char *Why;
        TZipContent Entries;
        const char *Damaged; // entry whose bytes are damaged, or null
    } Cases[] = {
        {"a file and then a folder of the same name",
         {{"A.TXT", "new"}, {"x", "file"}, {"x/y.txt", "in folder"}},
         nullptr},
        {"a folder and then a file of its name in another case",
         {{"A.TXT", "new"}, {"x/y.txt", "in folder"}, {"X", "file"}},
         nullptr},
        {"a file over an existing folder", {{"A.TXT", "new"}, {"KEEP", "file"}}, nullptr},
        {"a folder over an existing file", {{"A.TXT", "new"}, {"B.TXT/c.txt", "x"}}, nullptr},
        // The tool that writes the archives refuses such a name: "~" is turned into 0x01 after.
        {"a control character in a name", {{"A.TXT", "new"}, {"bad~name.txt", "x"}}, nullptr},
        {"a damaged last entry", {{"A.TXT", "new"}, {"noise.bin", Noise}}, "noise.bin"},
    };
    for (const auto &C : Cases) {
        QTemporaryDir Tmp;
        const QString Base = Tmp.filePath(QStringLiteral("base"));
        WriteTestFile(Base + QStringLiteral("/A.TXT"), "old a");
        WriteTestFile(Base + QStringLiteral("/B.TXT"), "old b");
        WriteTestFile(Base + QStringLiteral("/KEEP/inner.txt"), "kept");
        // Taken after the starting files are written and before the extraction, so it is the exact
        // state that a failure must leave.
        const QMap<QString, QByteArray> Before = TreeHashes(Base);
        const QString Zip = Tmp.filePath(QStringLiteral("bad.zip"));
        ASSERT_TRUE(WriteTestZip(Zip, C.Entries)) << C.Why;
        if (C.Damaged)
            DamageEntry(Zip, C.Damaged);
        QByteArray Bytes = ReadTestFile(Zip);
        if (Bytes.contains("bad~name")) {
            // Both names are 8 bytes long, so no offset in the archive shifts. The replacement
            // covers the entry's header and the directory alike, and the two names still agree.
            Bytes.replace("bad~name", "bad\x01name");
            WriteTestFile(Zip, Bytes);
        }
        QString ErrStr;
        EXPECT_FALSE(ExtractZipArchive(Zip, Base, {}, nullptr, ErrStr)) << C.Why;
        EXPECT_FALSE(ErrStr.isEmpty()) << C.Why;
        EXPECT_EQ(TreeHashes(Base), Before) << C.Why;
        // No staging folder is left beside the target.
        EXPECT_EQ(
            QDir(Tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList({"bad.zip", "base"}))
            << C.Why;
    }
}
