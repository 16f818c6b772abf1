/*
 * Tests the shared file and text helpers: copying single files and groups, comparing, clearing and
 * listing folders, matching masks, short names, number conversion and path lookup that ignores
 * case. The file tests build real trees in temporary folders and check the contents on disk along
 * with the return codes and error texts. Group copies also report through lists and dialogs, which
 * the GroupCopy fixture holds. LocalDir is a shared global that group copying needs to be set, so
 * the fixture assigns it before each test.
 */
#include "common/ACommon.h"

#include "common/BaseFolders.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

namespace {

// Gives each test its own source tree X and a target Y that does not exist yet. The tree has files
// at the top and two levels down, and two extensions that differ only in case.
class GroupCopy : public testing::Test {
protected:
    void SetUp() override {
        // CopyFileGroups refuses to run while LocalDir is empty. Setting it here also undoes the
        // clearing done by one of the tests.
        LocalDir = Tmp.path();
        Src = Tmp.filePath(QStringLiteral("X"));
        Dst = Tmp.filePath(QStringLiteral("Y"));
        WriteTestFile(Src + QStringLiteral("/top.txt"), "top");
        WriteTestFile(Src + QStringLiteral("/pilist1.abs"), "table");
        WriteTestFile(Src + QStringLiteral("/A/B/f.png"), "png");
        WriteTestFile(Src + QStringLiteral("/A/B/g.PNG"), "PNG");
    }
    // Wraps a group of one source and one target, with the remaining flags fixed. DestIsFolder
    // says whether Dest names a folder or may end in a new file name.
    bool Copy(const QString &Source, const QString &Dest, bool DestIsFolder, bool Verify = true) {
        return CopyFileGroups({Source}, {Dest}, From, To, Log, nullptr, false, false, DestIsFolder,
                              Verify, true);
    }
    QTemporaryDir Tmp;
    QString Src, Dst;
    QStringList From, To, Log;
    TScriptedDialogs Dialogs;
};

TEST_F(GroupCopy, FolderTreeIsRecreatedBelowTarget) {
    // The mask *.* also brings in the subfolders, so A/B is rebuilt below Y rather than its files
    // being placed flat.
    ASSERT_TRUE(Copy(Src + QStringLiteral("/*.*"), Dst, true));
    EXPECT_EQ(ReadTestFile(Dst + QStringLiteral("/A/B/f.png")), "png");
    EXPECT_EQ(ReadTestFile(Dst + QStringLiteral("/top.txt")), "top");
    EXPECT_TRUE(Log.contains(QStringLiteral("Path= ") + Dst + QStringLiteral("/A/B")));
    EXPECT_TRUE(Dialogs.Shown.isEmpty());
}

TEST_F(GroupCopy, MaskMatchesIgnoringCase) {
    // DestIsFolder is false here, yet the trailing slash is enough for Y to be taken as a folder
    // and the files to keep their names.
    ASSERT_TRUE(Copy(Src + QStringLiteral("/A/B/*.png"), Dst + QStringLiteral("/"), false));
    EXPECT_TRUE(QFileInfo::exists(Dst + QStringLiteral("/f.png")));
    EXPECT_TRUE(QFileInfo::exists(Dst + QStringLiteral("/g.PNG")));
}

TEST_F(GroupCopy, SingleFileReplacesTarget) {
    // The old text is longer than the new "table", so any bytes left over from it would show in
    // the comparison.
    WriteTestFile(Dst + QStringLiteral("/pilist1.abs"), "old contents");
    ASSERT_TRUE(Copy(Src + QStringLiteral("/pilist1.abs"), Dst, true));
    EXPECT_EQ(ReadTestFile(Dst + QStringLiteral("/pilist1.abs")), "table");
}

TEST_F(GroupCopy, RenamingTargetKeepsTheLastFile) {
    // Each file is copied to the same name new.abs, so a later one overwrites an earlier one.
    ASSERT_TRUE(Copy(Src + QStringLiteral("/*.*"), Dst + QStringLiteral("/new.abs"), false));
    EXPECT_EQ(QDir(Dst).entryList(QDir::Files), QStringList{QStringLiteral("new.abs")});
    // Files are taken in name order: pilist1.abs, then top.txt.
    EXPECT_EQ(ReadTestFile(Dst + QStringLiteral("/new.abs")), "top");
}

TEST_F(GroupCopy, MissingSourceFolderAddsOnePathLine) {
    // A missing source is not a failure: the call returns true, logs the source path with its mask
    // and still lists the target in To.
    ASSERT_TRUE(Copy(Tmp.filePath(QStringLiteral("nowhere/*.*")), Dst, true));
    EXPECT_EQ(Log,
              QStringList{QStringLiteral("Path= ") + Tmp.filePath(QStringLiteral("nowhere/*.*"))});
    EXPECT_EQ(To, QStringList{Dst});
}

TEST_F(GroupCopy, RefusesBadListsAndUnknownLocalFolder) {
    // One source with no target is refused, because the two lists must pair up.
    EXPECT_FALSE(
        CopyFileGroups({Src}, {}, From, To, Log, nullptr, false, false, true, false, false));
    // The same copy succeeds in the first test of this fixture, so the empty LocalDir alone
    // accounts for the refusal.
    LocalDir.clear();
    EXPECT_FALSE(Copy(Src + QStringLiteral("/*.*"), Dst, true));
}

TEST_F(GroupCopy, UnwritableTargetStopsWithTheFileError) {
    // A target name taken by a folder cannot be written, whatever the rights of the test.
    QDir().mkpath(Dst + QStringLiteral("/top.txt"));
    EXPECT_FALSE(Copy(Src + QStringLiteral("/top.txt"), Dst, true));
    // This must be fatal: the lines below index Shown[0], which is out of range if no dialog was
    // shown.
    ASSERT_EQ(Dialogs.Shown.size(), 1);
    EXPECT_EQ(Dialogs.Shown[0].Text, QStringLiteral("Error, cannot create\r\ndest file stream!"));
    EXPECT_EQ(Dialogs.Shown[0].Kind, mkError);
    EXPECT_EQ(Dialogs.Shown[0].Seconds, 5);
}

TEST(CompareFilesTest, CodesAndTexts) {
    QTemporaryDir Tmp;
    const QString A = Tmp.filePath(QStringLiteral("a")), B = Tmp.filePath(QStringLiteral("b")),
                  C = Tmp.filePath(QStringLiteral("c")), None = Tmp.filePath(QStringLiteral("n"));
    WriteTestFile(A, "abcd");
    WriteTestFile(B, "abce");
    WriteTestFile(C, "abcde");
    // A negative Code tells which check failed. "abcd" and "abce" have equal sizes, so they pass
    // with Content false and give -9 only when the bytes are compared; "abcde" already fails on
    // size with -8.
    struct Case {
        QString First, Second;
        bool Content;
        int Code;
        const char *Text;
    } Cases[] = {
        {A, A, true, 0, ""},
        {None, A, true, -1, "Error, first file\r\ndoes not exist!"},
        {A, None, true, -2, "Error, seconds file\r\ndoes not exist!"},
        {A, C, false, -8, "Error, files are\r\ndifferent sizes!"},
        {A, B, false, 0, ""},
        {A, B, true, -9, "Error, files\r\ndifferent!"},
    };
    for (const Case &K : Cases) {
        // A new string for each case keeps the text of an earlier failure from reaching the next
        // comparison.
        QString Err;
        EXPECT_EQ(CompareFiles(K.First, K.Second, K.Content, Err), K.Code) << K.Text;
        EXPECT_EQ(Err, QString::fromLatin1(K.Text));
    }
}

TEST(CopyOneFileTest, MissingSourceAndUpperCaseNames) {
    QTemporaryDir Tmp;
    QString Err;
    EXPECT_EQ(CopyOneFile(Tmp.filePath(QStringLiteral("none")), Tmp.filePath(QStringLiteral("t")),
                          false, false, false, false, Err),
              -1);
    EXPECT_EQ(Err, QStringLiteral("Error, source file\r\ndoes not exist!"));

    // The target folder must exist; it is found whatever its case, as on a FAT card.
    WriteTestFile(Tmp.filePath(QStringLiteral("s.png")), "x");
    // No card folder exists yet, and the copy does not create it, so opening the target fails with
    // -4.
    EXPECT_EQ(CopyOneFile(Tmp.filePath(QStringLiteral("s.png")),
                          Tmp.filePath(QStringLiteral("card/video.flr/i001.png")), true, true, true,
                          true, Err),
              -4);
    EXPECT_EQ(Err, QStringLiteral("Error, cannot create\r\ndest file stream!"));
    QDir().mkpath(Tmp.filePath(QStringLiteral("card/Video.Flr")));
    // The same call now succeeds: the folder keeps its existing spelling Video.Flr, while the new
    // name i001.png is upper-cased to I001.PNG.
    EXPECT_EQ(CopyOneFile(Tmp.filePath(QStringLiteral("s.png")),
                          Tmp.filePath(QStringLiteral("card/video.flr/i001.png")), true, true, true,
                          true, Err),
              0)
        << Err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(Tmp.filePath(QStringLiteral("card/Video.Flr/I001.PNG"))));

    // A full disk fails the copy, never reports success.
    if (QFileInfo::exists(QStringLiteral("/dev/full"))) {
        // On Linux /dev/full can be opened, but writes to it fail as if no space were left. That
        // reaches the copy error -5 instead of the open error -4.
        EXPECT_EQ(CopyOneFile(Tmp.filePath(QStringLiteral("s.png")), QStringLiteral("/dev/full"),
                              false, false, false, false, Err),
                  -5);
        EXPECT_EQ(Err, QStringLiteral("Error, cannot\r\ncopy file!"));
    }
}

TEST(ClearFolderTest, EmptiesTreeAndCreatesMissingFolder) {
    QTemporaryDir Tmp;
    LocalDir = Tmp.path();
    const QString F = Tmp.filePath(QStringLiteral("f"));
    WriteTestFile(F + QStringLiteral("/a.txt"), "a");
    // Dot files are left out of an ordinary QDir listing, so this one checks that clearing covers
    // hidden entries, and the listing below asks for them too.
    WriteTestFile(F + QStringLiteral("/.hidden"), "h");
    WriteTestFile(F + QStringLiteral("/sub/deeper/b.txt"), "b");
    QDir().mkpath(F + QStringLiteral("/empty/inner"));
    // The trailing slash must make no difference, and the folder itself has to remain after its
    // contents are gone.
    ClearFolder(F + QStringLiteral("/"));
    EXPECT_TRUE(QFileInfo(F).isDir());
    EXPECT_TRUE(
        QDir(F).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    const QString Missing = Tmp.filePath(QStringLiteral("new/folder"));
    // Neither "new" nor "new/folder" exists, so the missing parent has to be created as well.
    ClearFolder(Missing);
    EXPECT_TRUE(QFileInfo(Missing).isDir());
}

TEST(ClearFolderTest, RemovesLinksWithoutFollowingThem) {
    QTemporaryDir Tmp;
    LocalDir = Tmp.path();
    // Outside lies beside the folder being cleared, so its files can only vanish if a link is
    // followed.
    const QString Outside = Tmp.filePath(QStringLiteral("outside"));
    WriteTestFile(Outside + QStringLiteral("/keep.txt"), "keep");
    WriteTestFile(Outside + QStringLiteral("/deep/keep2.txt"), "keep2");
    const QString F = Tmp.filePath(QStringLiteral("f"));
    WriteTestFile(F + QStringLiteral("/sub/a.txt"), "a");
    // Links to a folder and to a file outside, at the top and further down, and a dangling one.
    ASSERT_TRUE(QFile::link(Outside, F + QStringLiteral("/dirlink")));
    ASSERT_TRUE(QFile::link(Outside, F + QStringLiteral("/sub/dirlink")));
    ASSERT_TRUE(
        QFile::link(Outside + QStringLiteral("/keep.txt"), F + QStringLiteral("/filelink")));
    ASSERT_TRUE(QFile::link(Tmp.filePath(QStringLiteral("gone")), F + QStringLiteral("/dangling")));
    ClearFolder(F);
    // QDir::System is needed because Qt counts broken links as system entries; without it a
    // leftover dangling link would go unnoticed.
    EXPECT_TRUE(
        QDir(F)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
            .isEmpty());
    EXPECT_EQ(ReadTestFile(Outside + QStringLiteral("/keep.txt")), "keep");
    EXPECT_EQ(ReadTestFile(Outside + QStringLiteral("/deep/keep2.txt")), "keep2");

    // A link standing in for the folder itself is replaced by a real, empty folder.
    const QString Linked = Tmp.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(Outside, Linked));
    ClearFolder(Linked);
    // isDir follows links and would also be true for the old link, so isSymLink has to be checked
    // too.
    EXPECT_TRUE(QFileInfo(Linked).isDir() && !QFileInfo(Linked).isSymLink());
    EXPECT_EQ(ReadTestFile(Outside + QStringLiteral("/keep.txt")), "keep");
}

TEST(ListFolderTest, BreadthFirstWithFoldersAndMask) {
    QTemporaryDir Tmp;
    const QString F = Tmp.filePath(QStringLiteral("f"));
    WriteTestFile(F + QStringLiteral("/a.PNG"), "a");
    WriteTestFile(F + QStringLiteral("/b.txt"), "b");
    WriteTestFile(F + QStringLiteral("/sub/c.png"), "c");
    TMemDataSet L(FileListingFields());
    // The mask filters files only: b.txt is dropped, while the start folder and sub are listed
    // although neither matches *.png.
    ListFolder(L, F + QStringLiteral("/*.png"), true);
    QStringList Names;
    // Column 0 holds the full path and column 1 the folder flag. Cutting off F and adding a slash
    // to folders turns the start folder into "/" and sub into "/sub/".
    for (int I = 0; I < L.RecordCount(); ++I)
        Names.append(L.Value(I, 0).toString().mid(F.size()) +
                     (L.Value(I, 1).toBool() ? QStringLiteral("/") : QString()));
    EXPECT_EQ(Names, (QStringList{QStringLiteral("/"), QStringLiteral("/sub/"),
                                  QStringLiteral("/a.PNG"), QStringLiteral("/sub/c.png")}));

    // A missing folder leaves the data set as it was, so the four rows of the previous listing are
    // still there.
    ListFolder(L, Tmp.filePath(QStringLiteral("missing/*.*")), true);
    EXPECT_EQ(L.RecordCount(), 4); // unchanged

    // A data set whose fields are not those of FileListingFields gets no rows.
    TMemDataSet Wrong({{QStringLiteral("NAME"), TFieldType::String, 100}});
    ListFolder(Wrong, F + QStringLiteral("/*.*"), false);
    EXPECT_EQ(Wrong.RecordCount(), 0);
}

TEST(TextTests, IsInteger) {
    // The limits are those of a signed 32-bit integer. Leading zeros do not count towards them, so
    // 000000000002147483647 passes, while 2147483648 is one too many. Only a minus sign is
    // accepted, and it needs a digit after it.
    const std::pair<const char *, bool> Cases[] = {
        {"0007", true},         {"-0", true},          {"2147483647", true},
        {"-2147483648", true},  {"2147483648", false}, {"-2147483649", false},
        {"12a", false},         {"", false},           {"-", false},
        {"+5", false},          {" 5", false},         {"000000000002147483647", true},
        {"99999999999", false},
    };
    for (const auto &[Text, Expected] : Cases)
        EXPECT_EQ(IsInteger(QString::fromLatin1(Text)), Expected) << Text;
}

TEST(TextTests, IsValidFileName) {
    // Only the characters used and an empty name matter here, which is why ".." passes although it
    // has a special meaning as a path. Comma, apostrophe, slash and non-ASCII letters are
    // rejected.
    const std::pair<QString, bool> Cases[] = {
        {QStringLiteral("Lobby 2.png"), true},
        {QStringLiteral("a!#$%&()+-.=^_~@"), true},
        {QStringLiteral("a,b"), false},
        {QStringLiteral("it's"), false},
        {QString(), false},
        {QStringLiteral("x/y"), false},
        {QStringLiteral(".."), true},
        {QString::fromUtf8("Ä"), false},
    };
    for (const auto &[Text, Expected] : Cases)
        EXPECT_EQ(IsValidFileName(Text), Expected) << Text.toStdString();
}

TEST(TextTests, NumberConversions) {
    EXPECT_EQ(IntToByte(255), 255);
    EXPECT_EQ(IntToByte(256), 0);
    // Values out of range become 0 instead of wrapping; plain truncation would give 255 here.
    EXPECT_EQ(IntToByte(-1), 0);
    EXPECT_EQ(IntToWord(65535), 65535);
    EXPECT_EQ(IntToWord(65536), 0);
    uint16_t Lo = 0, Hi = 0;
    // As a 32-bit value -2 is 0xFFFFFFFE, which splits into 0xFFFE for the low word and 0xFFFF for
    // the high one.
    SplitLong(-2, Lo, Hi);
    EXPECT_EQ(Lo, 0xFFFE);
    EXPECT_EQ(Hi, 0xFFFF);
}

TEST(ShortFileNameTest, KeepsShortNamesAndAliasesLongOnes) {
    QTemporaryDir Tmp;
    WriteTestFile(Tmp.filePath(QStringLiteral("SETUP.DAT")), "x");
    // Both long names shorten to LONGFI, so the number after the tilde has to tell them apart. The
    // extension is cut to three letters, JPE.
    WriteTestFile(Tmp.filePath(QStringLiteral("Long File Name.jpeg")), "x");
    WriteTestFile(Tmp.filePath(QStringLiteral("Long File Other.jpeg")), "x");
    EXPECT_EQ(ShortFileName(Tmp.filePath(QStringLiteral("SETUP.DAT"))),
              QStringLiteral("SETUP.DAT"));
    EXPECT_EQ(ShortFileName(Tmp.filePath(QStringLiteral("Long File Name.jpeg"))),
              QStringLiteral("LONGFI~1.JPE"));
    EXPECT_EQ(ShortFileName(Tmp.filePath(QStringLiteral("Long File Other.jpeg"))),
              QStringLiteral("LONGFI~2.JPE"));
    // A file that does not exist has no short name, and the result is empty.
    EXPECT_EQ(ShortFileName(Tmp.filePath(QStringLiteral("none"))), QString());
}

TEST(MaskTest, DosMasks) {
    // As in DOS, *.* also matches a name without a dot, and I001.* below matches plain I001.
    EXPECT_TRUE(MatchesMask(QStringLiteral("README"), QStringLiteral("*.*")));
    EXPECT_TRUE(MatchesMask(QStringLiteral("qv64a.rom"), QStringLiteral("QV*.ROM")));
    // The mask must cover the whole name, so the extra 2 after .rom prevents a match.
    EXPECT_FALSE(MatchesMask(QStringLiteral("qv64a.rom2"), QStringLiteral("QV*.ROM")));
    EXPECT_TRUE(MatchesMask(QStringLiteral("I001"), QStringLiteral("I001.*")));
    // The plus sign stands for itself and must not act as a regular expression operator.
    EXPECT_TRUE(MatchesMask(QStringLiteral("a+b.png"), QStringLiteral("a+b.PNG")));
}

} // namespace

namespace {

// A copy onto a name that is a link (a staging folder links sources) replaces the link: the file
// it linked to keeps its bytes.
TEST(FileCopy, ALinkInTheTargetsPlaceIsReplacedNotWrittenThrough) {
    QTemporaryDir Tmp;
    const QString Linked = Tmp.filePath(QStringLiteral("users-picture.png"));
    const QString Source = Tmp.filePath(QStringLiteral("new.png"));
    const QString Target = Tmp.filePath(QStringLiteral("stage/29.PNG"));
    WriteTestFile(Linked, "the user's picture");
    WriteTestFile(Source, "another picture");
    ASSERT_TRUE(QDir().mkpath(Tmp.filePath(QStringLiteral("stage"))));
    ASSERT_TRUE(QFile::link(Linked, Target));
    QString Err;
    ASSERT_EQ(CopyOneFile(Source, Target, false, false, true, true, Err), 0) << Err.toStdString();
    // The content check alone would also pass if the bytes had gone through the link, so the type
    // of the target and the contents of Linked are checked as well.
    EXPECT_FALSE(QFileInfo(Target).isSymLink());
    EXPECT_EQ(ReadTestFile(Target), QByteArray("another picture"));
    EXPECT_EQ(ReadTestFile(Linked), QByteArray("the user's picture"));
}

// A staged link moved onto another file system (a drive's card) arrives there as a copy of the
// file it linked to; the link goes, the file it linked to stays.
TEST(FileCopy, AStagedLinkMovedToAnotherFileSystemArrivesAsItsFile) {
    QTemporaryDir Disk, Memory(QStringLiteral("/dev/shm/plv-test-XXXXXX"));
    struct stat DiskInfo, MemoryInfo;
    // The test means something only if the two folders lie on different devices, which differing
    // st_dev values show. Where /dev/shm is missing or is the same file system, it is skipped
    // rather than failed.
    if (!Memory.isValid() || ::stat(QFile::encodeName(Disk.path()).constData(), &DiskInfo) != 0 ||
        ::stat(QFile::encodeName(Memory.path()).constData(), &MemoryInfo) != 0 ||
        DiskInfo.st_dev == MemoryInfo.st_dev)
        GTEST_SKIP() << "no /dev/shm apart from the temporary folder here";
    const QString Picture = Disk.filePath(QStringLiteral("29.PNG"));
    WriteTestFile(Picture, "the user's picture");
    const QString Link = Memory.filePath(QStringLiteral("29.PNG"));
    ASSERT_TRUE(QFile::link(Picture, Link));
    const QString OnCard = Disk.filePath(QStringLiteral("card/SOURCE.ADS/29.PNG"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(OnCard).path()));
    QString Err;
    // A plain rename cannot cross file systems, so this move has to copy the contents and then
    // remove the link.
    ASSERT_EQ(MoveScratchFile(Link, OnCard, Err), 0) << Err.toStdString();
    EXPECT_FALSE(QFileInfo(OnCard).isSymLink());
    EXPECT_EQ(ReadTestFile(OnCard), QByteArray("the user's picture"));
    // exists follows links and isSymLink looks at the entry itself; together they show that
    // neither a link nor a file is left under that name.
    EXPECT_FALSE(QFileInfo(Link).isSymLink() || QFileInfo::exists(Link));
    EXPECT_EQ(ReadTestFile(Picture), QByteArray("the user's picture"));
}

// A path is resolved against what exists ignoring case, as on a card: names that exist take
// their spelling, new names keep theirs (upper-cased when asked), whether the folder is spelled
// as it is or not.
TEST(PathNoCase, ExistingNamesTakeTheirSpellingNewOnesKeepTheirs) {
    QTemporaryDir Tmp;
    const QString Root = Tmp.path();
    WriteTestFile(Root + QStringLiteral("/VIDEO.FLR/L001.SZZ"), "picture");
    // UpperCaseNew affects only the parts that do not exist: in /video.flr/new.szz the folder
    // takes its spelling on disk and only new.szz is raised, while in /newdir/sub/x.bin all three
    // parts are. Doubled and trailing slashes disappear from the result.
    const struct {
        const char *Path;
        bool UpperCaseNew;
        const char *Resolved;
    } Cases[] = {
        {"/VIDEO.FLR/L001.SZZ", false, "/VIDEO.FLR/L001.SZZ"},
        {"/VIDEO.FLR/l001.szz", false, "/VIDEO.FLR/L001.SZZ"},
        {"/video.flr/L001.szz", false, "/VIDEO.FLR/L001.SZZ"},
        {"/VIDEO.FLR/new.szz", false, "/VIDEO.FLR/new.szz"},
        {"/VIDEO.FLR/new.szz", true, "/VIDEO.FLR/NEW.SZZ"},
        {"/video.flr/new.szz", true, "/VIDEO.FLR/NEW.SZZ"},
        {"/newdir/sub/x.bin", true, "/NEWDIR/SUB/X.BIN"},
        {"/newdir/sub/x.bin", false, "/newdir/sub/x.bin"},
        {"//VIDEO.FLR//l001.szz", false, "/VIDEO.FLR/L001.SZZ"},
        {"/VIDEO.FLR/", false, "/VIDEO.FLR"},
    };
    for (const auto &C : Cases) {
        // Adds the path and the flag to a failure message, since the loop runs the same check for
        // each case.
        SCOPED_TRACE(std::string(C.Path) + (C.UpperCaseNew ? " (upper)" : ""));
        // Root is put before both sides unchanged: it exists, so its own letters must survive even
        // when new names are upper-cased.
        EXPECT_EQ(ResolvePathNoCase(Root + QLatin1String(C.Path), C.UpperCaseNew).toStdString(),
                  (Root + QLatin1String(C.Resolved)).toStdString());
    }
}

} // namespace
