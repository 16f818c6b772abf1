// The generated stock tree: every file the first-start copy, the card writers, the previews and
// the tool windows look for, at the sizes and in the formats the devices use, and the same bytes
// from every run.
#include "stock/StockTree.h"

#include "data/DataMod.h"
#include "data/TableStore.h"
#include "tests/support/TestFolders.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QImageReader>
#include <QPdfDocument>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {
// PLV_SOURCE_DIR is a string literal defined by the build, so the two literals join at compile
// time. The same file serves as the generator's input and as the reference for the shipped copy.
const QString IniSource = QStringLiteral(PLV_SOURCE_DIR "/app/defaults/PLVManagerTQN.ini");
// Ends with a slash, so folder and file names are appended to it directly.
const QString Custom = QStringLiteral("WQZ DATA/CUSTOM/");

// Pads with zeros to at least two digits: 7 gives "07" and 28 gives "28". A value above 99 would
// come out wider, and code that takes the last two characters relies on that not happening.
QString Two(int N) {
    return QStringLiteral("%1").arg(N, 2, 10, QLatin1Char('0'));
}

// The PI codes of the stock PI list: 00-50 and X01-X64.
QStringList PICodes() {
    // 51 plain codes followed by 64 X codes make 115, the row count the PI table test expects.
    QStringList Codes;
    for (int N = 0; N <= 50; ++N)
        Codes << Two(N);
    for (int N = 1; N <= 64; ++N)
        Codes << QStringLiteral("X") + Two(N);
    return Codes;
}

QStringList DateTimeGlyphs() {
    QStringList Names;
    // Both ends of a range are included, so 3Y gives 100 names and 3N gives 60. With the two names
    // added at the end the list holds 12 + 31 + 100 + 12 + 60 + 2 = 217 glyphs.
    const struct {
        const char *Prefix;
        int First, Last;
    } Ranges[] = {{"3M", 1, 12}, {"3D", 1, 31}, {"3Y", 0, 99}, {"3H", 1, 12}, {"3N", 0, 59}};
    for (const auto &R : Ranges)
        for (int N = R.First; N <= R.Last; ++N)
            Names << QLatin1String(R.Prefix) + Two(N);
    return Names << QStringLiteral("3HAM") << QStringLiteral("3HPM");
}

enum class TKind { Png, Bmp, Wav, Pdf, Gif, Any };

// One file the tree must hold, with its path relative to the root of the tree. Kind selects the
// check that is run on its bytes.
struct TExpected {
    QString Path;
    TKind Kind;
    QSize Size; // pictures: exact size; empty: any size
};

// What the program reads from its folder, written from the devices' and windows' point of view
// rather than from the generator's.
QList<TExpected> ExpectedFiles() {
    QList<TExpected> E;
    auto Png = [&](const QString &Path, QSize Size) { E.append({Path, TKind::Png, Size}); };
    // 29 pictures, 00 to 28. The GPI folders below repeat the same numbers in their own sizes.
    for (int N = 0; N <= 28; ++N)
        Png(Custom + QStringLiteral("VIDEO.ADS/") + Two(N) + QStringLiteral(".PNG"), {960, 800});
    // Each code needs four files here: three pictures and one prompt. Code "07" asks for 07_D.PNG,
    // 07_U.PNG, 07_B.PNG and 07.WAV.
    for (const QString &Code : PICodes()) {
        for (const char *Dir : {"_D", "_U", "_B"})
            Png(Custom + QStringLiteral("VIDEO.FLR/") + Code + QLatin1String(Dir) +
                    QStringLiteral(".PNG"),
                {320, 568});
        E.append({Custom + QStringLiteral("PROMPTS.FLR/") + Code + QStringLiteral(".WAV"),
                  TKind::Wav,
                  {}});
    }
    // The sizes differ from picture to picture, so they are listed one by one. The number is
    // padded behind "I0": 2 becomes I002.PNG and 16 becomes I016.PNG.
    const struct {
        int Number;
        QSize Size;
    } System[] = {{2, {232, 232}},  {3, {232, 232}},  {4, {232, 232}},  {5, {232, 232}},
                  {6, {232, 232}},  {7, {232, 232}},  {8, {232, 232}},  {9, {116, 116}},
                  {10, {116, 116}}, {11, {116, 116}}, {12, {116, 116}}, {13, {232, 232}},
                  {14, {320, 232}}, {15, {116, 116}}, {16, {960, 800}}};
    for (const auto &S : System)
        Png(Custom + QStringLiteral("VIDEO.SYS/I0") + Two(S.Number) + QStringLiteral(".PNG"),
            S.Size);
    // The empty braces make a default QSize, which counts as empty, so CheckPicture accepts these
    // glyphs at whatever size they decode to.
    for (const QString &Glyph : DateTimeGlyphs())
        Png(Custom + QStringLiteral("VIDEO.3DT/") + Glyph + QStringLiteral(".PNG"), {});
    Png(Custom + QStringLiteral("VIDEO.3DT/I017.PNG"), {960, 64});
    for (const char *Name : {"PROMPTS.FLR/F100.WAV", "PROMPTS.FLR/F101.WAV", "S001.WAV",
                             "S001MCE.WAV", "S033.WAV", "SITE/S033.WAV"})
        E.append({Custom + QLatin1String(Name), TKind::Wav, {}});
    Png(Custom + QStringLiteral("SITE/I001.PNG"), {320, 232});
    Png(Custom + QStringLiteral("TEMPLATES/LOGO-BLANK.PNG"), {320, 232});
    E.append({Custom + QStringLiteral("WQZ 64x64.bmp"), TKind::Bmp, {64, 64}});
    // H is the landscape set at 800x480 and V the portrait set at 480x800; both hold the same file
    // names.
    for (bool H : {true, false}) {
        const QString Base = QStringLiteral("WQZ DATA/GPI/CUSTOM/") + (H ? "H/" : "V/");
        const QSize Size = H ? QSize(800, 480) : QSize(480, 800);
        for (int N = 0; N <= 28; ++N)
            Png(Base + QStringLiteral("ADs/") + Two(N) + QStringLiteral(".PNG"), Size);
        for (const char *Screen : {"JNCM", "JFSR", "JINS", "JOOS", "JEMS", "JLND"})
            Png(Base + QStringLiteral("Sys/") + QLatin1String(Screen) + QStringLiteral(".PNG"),
                Size);
        // The arrow digit goes between the letter and the last two digits of the code: "07" with
        // arrow 1 is M107.PNG, while "X07" with arrow 1 is X107.PNG. The letter keeps the two
        // apart, since Code.right(2) is "07" for both.
        for (const QString &Code : PICodes())
            for (int Arrow = 0; Arrow <= 2; ++Arrow)
                Png(Base + QStringLiteral("PIs/") + (Code.startsWith('X') ? "X" : "M") +
                        QString::number(Arrow) + Code.right(2) + QStringLiteral(".PNG"),
                    Size);
    }
    // TKind::Any asks only that the file is there and not empty. The settings file and the tables
    // have their contents checked in tests of their own.
    for (const char *Name :
         {"USB/VDAP.ROM", "USB/V2DAP.ROM", "PLVManagerTQN.ini", "README", "WQZ DATA/pilist1.abs",
          "WQZ DATA/CUSTOM/SITE/ads1.abs", "WQZ DATA/CUSTOM/SITE/pis1.abs"})
        E.append({QLatin1String(Name), TKind::Any, {}});
    for (const char *Name : {"PLV_Manager_TQN_Manual.pdf",
                             "KP-73_Manual.pdf",
                             "KP-74_Manual.pdf",
                             "KP-77_Manual.pdf",
                             "QV-7-WQZ_Manual.pdf",
                             "QV-64_Manual.pdf",
                             "QV-64-WQZ-2_Manual.pdf",
                             "QV-64-WQZ-3_Manual.pdf",
                             "QV-64-RFG-H_Manual.pdf",
                             "ZR-22_Manual.pdf",
                             "ZR-26_Manual.pdf",
                             "ZR-35_Manual.pdf",
                             "ZR-47_Manual.pdf",
                             "ZR-58_Manual.pdf",
                             "QV64SU.pdf",
                             "ZR35SU.pdf",
                             "QV64RFGSU.pdf",
                             "Tester.pdf",
                             "PITester.pdf",
                             "KP77Main.pdf"})
        E.append({QStringLiteral("MANUALS/") + QLatin1String(Name), TKind::Pdf, {}});
    // These names are not padded, unlike the numbered pictures above: 0.PNG to 15.PNG.
    for (int N = 0; N <= 15; ++N)
        Png(QStringLiteral("BACKGROUNDS/%1.PNG").arg(N), {640, 384});
    E.append({QStringLiteral("Busy 8.gif"), TKind::Gif, {}});
    E.append({QStringLiteral("Elevator Doors.gif"), TKind::Gif, {}});
    for (const char *Name : {"stop.bmp", "single.bmp", "cycle.bmp"})
        E.append({QLatin1String(Name), TKind::Bmp, {}});
    return E;
}

// Checks one prompt: the canonical 44-byte header of 16 kHz, 16-bit, mono PCM whose sizes agree
// with the file, and a sound between a tenth of a second and the 60 seconds a unit plays.
void CheckWav(const QString &Path, const QByteArray &B) {
    SCOPED_TRACE(Path.toStdString());
    // The reads below go up to byte 43, so a shorter file must stop here. ASSERT returns from this
    // helper only; the calling test goes on with its next file.
    ASSERT_GT(B.size(), 44);
    // Reads from a byte offset with no need for alignment, and gives the same value on a
    // big-endian host.
    auto U32 = [&](int At) { return qFromLittleEndian<quint32>(B.constData() + At); };
    auto U16 = [&](int At) { return qFromLittleEndian<quint16>(B.constData() + At); };
    EXPECT_EQ(B.left(4), "RIFF");
    // The RIFF size leaves out the first 8 bytes, which are the tag and the size field itself.
    EXPECT_EQ(U32(4), quint32(B.size() - 8));
    EXPECT_EQ(B.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(U32(16), 16u);
    EXPECT_EQ(U16(20), 1); // PCM
    EXPECT_EQ(U16(22), 1); // mono
    EXPECT_EQ(U32(24), 16000u);
    // Bytes per second: 16000 samples of 2 bytes in one channel.
    EXPECT_EQ(U32(28), 32000u);
    EXPECT_EQ(U16(32), 2);
    EXPECT_EQ(U16(34), 16);
    EXPECT_EQ(B.mid(36, 4), "data");
    EXPECT_EQ(U32(40), quint32(B.size() - 44));
    // At 32000 bytes a second, 3200 bytes are a tenth of a second.
    EXPECT_GT(B.size() - 44, 3200);
    // 60 seconds are 1920000 bytes. Taking 44 off both sides means that the whole file, header
    // included, must stay below that number.
    EXPECT_LT(B.size() - 44, 1920000 - 44);
}

// Looks at the raw header bytes in B first and then decodes the file at Path. The header has to be
// checked separately, because a decoded QImage does not show reliably how the file stored its
// channels.
void CheckPicture(const TExpected &E, const QString &Path, const QByteArray &B) {
    SCOPED_TRACE(E.Path.toStdString());
    if (E.Kind == TKind::Png) {
        // The bit depth and colour type sit at offsets 24 and 25: 8 bytes of signature, 8 of chunk
        // length and type, then 4 each of width and height.
        ASSERT_GT(B.size(), 26);
        EXPECT_TRUE(B.startsWith("\x89PNG"));
        EXPECT_EQ(B.at(24), 8); // 8 bits per channel
        EXPECT_EQ(B.at(25), 6); // RGB with alpha: the "32bpp" the picture chain demands
    } else {
        EXPECT_TRUE(B.startsWith("BM"));
    }
    const QImage Image(Path);
    // A null image has no size worth comparing, so the check of this picture ends here.
    ASSERT_FALSE(Image.isNull());
    if (!E.Size.isEmpty()) {
        EXPECT_EQ(Image.size(), E.Size);
    }
}

// Used to tell equal contents from different ones, so that a set of seen files need not keep whole
// pictures in memory.
QByteArray Digest(const QByteArray &B) {
    return QCryptographicHash::hash(B, QCryptographicHash::Sha1);
}

// Returns paths relative to Root, so that the lists of two trees in different places can be
// compared directly. Hidden files are included and would show up as a difference.
QStringList FilesUnder(const QString &Root) {
    QStringList Files;
    QDirIterator It(Root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (It.hasNext())
        Files << QDir(Root).relativeFilePath(It.next());
    // QDirIterator promises no order, so without the sort two equal trees could give different
    // lists.
    Files.sort();
    return Files;
}

// The tree is generated once and shared by the tests of this suite, which must therefore only read
// it. A test that needs to change files works on a copy or in a folder of its own.
class StockTreeTest : public testing::Test {
protected:
    // Keeps the outcome instead of asserting on it here; SetUp then fails each test with the
    // generator's message. The tree goes into a subfolder that does not exist yet, which is the
    // case of a first run.
    static void SetUpTestSuite() {
        Dir = new QTemporaryDir;
        QString Err;
        Generated = GenerateStockTree(Dir->filePath(QStringLiteral("stock")), IniSource, Err);
        GenerateError = Err.toStdString();
    }
    // Deleting the QTemporaryDir also removes the generated tree from disk.
    static void TearDownTestSuite() { delete Dir; }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // missing or half-written tree.
    void SetUp() override { ASSERT_TRUE(Generated) << GenerateError; }
    static QString Root() { return Dir->filePath(QStringLiteral("stock")); }
    static QString At(const QString &Relative) { return Root() + QLatin1Char('/') + Relative; }

    static inline QTemporaryDir *Dir = nullptr;
    static inline bool Generated = false;
    static inline std::string GenerateError;
};
} // namespace

TEST_F(StockTreeTest, HoldsEveryFileTheProgramReadsInItsFormat) {
    for (const TExpected &E : ExpectedFiles()) {
        const QString Path = At(E.Path);
        const QByteArray B = ReadTestFile(Path);
        // Ends the test at the first file that is missing or empty, before the format checks get a
        // chance to read from it.
        ASSERT_FALSE(B.isEmpty()) << "missing: " << E.Path.toStdString();
        switch (E.Kind) {
        case TKind::Png:
        case TKind::Bmp:
            CheckPicture(E, Path, B);
            break;
        case TKind::Wav:
            CheckWav(E.Path, B);
            break;
        // The document is loaded from disk rather than from B. The braces give Doc a scope of its
        // own inside the switch.
        case TKind::Pdf: {
            QPdfDocument Doc;
            EXPECT_EQ(Doc.load(Path), QPdfDocument::Error::None) << E.Path.toStdString();
            EXPECT_GE(Doc.pageCount(), 1) << E.Path.toStdString();
            break;
        }
        case TKind::Gif:
            EXPECT_TRUE(B.startsWith("GIF89a")) << E.Path.toStdString();
            break;
        case TKind::Any:
            break;
        }
    }
    // Folders whose files the card writers copy as a whole must not be empty.
    for (const char *Folder : {"PROMPTS.SYS", "PROMPTS.ALM_01", "PROMPTS.ALM_02", "PROMPTS.ALM_03",
                               "PROMPTS.ALM_04", "PROMPTS.ALM_05", "PROMPTS.ALM_06", "TEMPLATES"}) {
        // The names in these folders are not fixed here. Whatever lies in them must be either a
        // valid prompt or a 32-bit PNG.
        const QString Path = At(Custom + QLatin1String(Folder));
        const QStringList Files = QDir(Path).entryList(QDir::Files);
        EXPECT_FALSE(Files.isEmpty()) << Folder;
        // A name ending in .WAV, in capitals, is checked as a prompt and any other as a PNG of
        // free size, so a file of a third format in one of these folders fails the test.
        for (const QString &F : Files)
            if (F.endsWith(QLatin1String(".WAV")))
                CheckWav(F, ReadTestFile(Path + QLatin1Char('/') + F));
            else
                CheckPicture({F, TKind::Png, {}}, Path + QLatin1Char('/') + F,
                             ReadTestFile(Path + QLatin1Char('/') + F));
    }
}

TEST_F(StockTreeTest, PicturesAndPromptsOfDifferentCodesDiffer) {
    // A label or prompt that came out the same for two codes (an empty text, a wrong name) shows
    // as a repeated picture or sound.
    const QStringList Folders{
        Custom + QStringLiteral("VIDEO.FLR"),        Custom + QStringLiteral("PROMPTS.FLR"),
        QStringLiteral("WQZ DATA/GPI/CUSTOM/H/PIs"), QStringLiteral("WQZ DATA/GPI/CUSTOM/V/PIs"),
        Custom + QStringLiteral("VIDEO.ADS"),        QStringLiteral("BACKGROUNDS"),
        QStringLiteral("WQZ DATA/GPI/CUSTOM/H/Sys"), QStringLiteral("WQZ DATA/GPI/CUSTOM/V/Sys")};
    // Seen starts empty for each folder, so the same picture may appear in two folders but not
    // twice in one. In VIDEO.FLR this also means that the _D, _U and _B pictures of one code must
    // differ.
    for (const QString &Folder : Folders) {
        QSet<QByteArray> Seen;
        const QStringList Files = QDir(At(Folder)).entryList(QDir::Files);
        for (const QString &F : Files) {
            const QByteArray Hash = Digest(ReadTestFile(At(Folder) + QLatin1Char('/') + F));
            EXPECT_FALSE(Seen.contains(Hash))
                << (Folder + QLatin1Char('/') + F).toStdString() << " repeats another file";
            Seen.insert(Hash);
        }
    }
}

TEST_F(StockTreeTest, ShippedSettingsGlowColoursAndAnimations) {
    // The settings file must be an exact copy of the source, down to its line ends.
    EXPECT_EQ(ReadTestFile(At(QStringLiteral("PLVManagerTQN.ini"))), ReadTestFile(IniSource));

    // The middle of each glow picture is the glow colour the lantern line uses (black glows
    // grey so that its ground is not flat).
    const QRgb Glow[16] = {
        qRgb(48, 48, 56),  qRgb(255, 0, 0),     qRgb(128, 0, 0),     qRgb(224, 96, 64),
        qRgb(112, 48, 32), qRgb(255, 255, 0),   qRgb(128, 128, 0),   qRgb(0, 255, 0),
        qRgb(0, 128, 0),   qRgb(0, 0, 255),     qRgb(0, 0, 128),     qRgb(255, 0, 255),
        qRgb(128, 0, 128), qRgb(128, 128, 128), qRgb(192, 192, 192), qRgb(255, 255, 255)};
    // (320, 192) is the centre of a 640x384 picture. Setting the alpha bits makes the pixel
    // comparable with qRgb, which always gives full alpha.
    for (int N = 0; N < 16; ++N) {
        const QImage Image(At(QStringLiteral("BACKGROUNDS/%1.PNG").arg(N)));
        EXPECT_EQ(Image.pixel(320, 192) | 0xFF000000, Glow[N]) << "glow " << N;
    }

    // The door animation: 200 ms frames, played once, ending on the closed door it started
    // with, with the door open on the way.
    QImageReader Doors(At(QStringLiteral("Elevator Doors.gif")));
    // Qt reports 0 for an animation that plays once and -1 for one that repeats for ever.
    EXPECT_EQ(Doors.loopCount(), 0);
    QList<QImage> Frames;
    // The delay is asked for after each read, so that it belongs to the frame just taken.
    while (Doors.canRead()) {
        Frames << Doors.read();
        EXPECT_EQ(Doors.nextImageDelay(), 200);
    }
    // With a single frame, first and last would be equal by themselves. Three is the least that
    // can show closed, open and closed again.
    ASSERT_GE(Frames.size(), 3);
    EXPECT_EQ(Frames.first(), Frames.last());
    EXPECT_TRUE(std::any_of(Frames.begin(), Frames.end(),
                            [&](const QImage &F) { return F != Frames.first(); }));

    QImageReader Busy(At(QStringLiteral("Busy 8.gif")));
    EXPECT_EQ(Busy.imageCount(), 8);
    EXPECT_NE(Busy.loopCount(), 0); // keeps turning while the drive is formatted
}

// Rows of a shipped table, read through the table store from a copy of the file.
QList<QStringList> TableRows(const QString &Source, const QString &Reference,
                             const QList<TFieldDef> &Fields) {
    // The table is opened on a copy, so nothing the table store does to the file can reach the
    // shared tree, which another test compares byte for byte. Dir is declared before DB and Table
    // and so outlives them: the folder goes only after both are destroyed.
    QTemporaryDir Dir;
    const QString Copy = Dir.filePath(QFileInfo(Source).fileName());
    QFile::copy(Source, Copy);
    TTableDB DB;
    DB.DatabaseName = Reference;
    DB.DatabaseFileName = Copy;
    TTable Table;
    Table.Database = &DB;
    Table.TableName = QStringLiteral("Table-") + Reference;
    Table.FieldDefs = Fields;
    QString Err;
    QList<QStringList> Rows;
    // ASSERT cannot be used in a function that returns a value. The failure is recorded, and the
    // empty result then stops the caller at its check of the row count.
    if (!Table.Open(Err)) {
        ADD_FAILURE() << Source.toStdString() << ": " << Err.toStdString();
        return Rows;
    }
    for (Table.First(); !Table.Eof(); Table.Next()) {
        QStringList Row;
        // The columns follow the order of Fields, which the callers' expected rows rely on.
        for (const TFieldDef &F : Fields)
            Row << Table.AsString(F.Name);
        Rows << Row;
    }
    Table.Close();
    return Rows;
}

TEST_F(StockTreeTest, TableFilesHoldTheStockRows) {
    const auto PIList = TableRows(At(QStringLiteral("WQZ DATA/pilist1.abs")),
                                  QStringLiteral("pilist"), PIListFields());
    // Must be fatal, as the samples below index rows up to 114.
    ASSERT_EQ(PIList.size(), 115);
    // Rows are in code order: the plain codes take rows 0 to 50 and X01 starts at row 51, so X22
    // is at 51 + 21 = 72. The samples cover both ends of each group.
    const struct {
        int Row;
        const char *PI, *Name;
    } Samples[] = {{0, "00", "BLANK"},         {1, "01", "01"},
                   {50, "50", "50"},           {51, "X01", "X01_Lobby"},
                   {72, "X22", "X22_Level A"}, {114, "X64", "X64_Star"}};
    for (const auto &S : Samples)
        EXPECT_EQ(PIList.at(S.Row), (QStringList{QLatin1String(S.PI), QLatin1String(S.Name)}));

    // A new car's slot tables: IDX 1..n with empty names.
    for (const auto &[File, Reference, Count] :
         {std::tuple{"ads1.abs", "ads", 4}, std::tuple{"pis1.abs", "pis", 10}}) {
        const auto Rows = TableRows(At(Custom + QStringLiteral("SITE/") + QLatin1String(File)),
                                    QLatin1String(Reference), SlotFields());
        // Guards the at(I) calls below against a table that is too short.
        ASSERT_EQ(Rows.size(), Count) << File;
        // IDX counts from 1 while rows count from 0. An empty name matches QString(), because Qt
        // compares null and empty strings as equal.
        for (int I = 0; I < Count; ++I)
            EXPECT_EQ(Rows.at(I), (QStringList{QString::number(I + 1), QString()})) << File;
    }
}

TEST_F(StockTreeTest, SecondRunOverAnOldTreeGivesTheSameBytes) {
    // The build runs the generator again over its earlier output whenever it changes: stale files
    // of the old tree go, files that are not part of the tree stay, and every file comes out
    // byte for byte as before.
    QTemporaryDir Second;
    const QString Root2 = Second.filePath(QStringLiteral("stock"));
    // The fixture's tree is the first run; the second run goes to a root of its own, so the shared
    // tree is not touched.
    const QStringList First = FilesUnder(Root());
    // Every file starts out with wrong content, so one that the generator left alone would fail
    // the byte comparison below.
    for (const QString &F : First)
        WriteTestFile(Root2 + QLatin1Char('/') + F, "old");
    // The README gets its real content, so in this respect the folder looks like earlier output.
    // The last test shows that a folder with only somebody's own file in it is refused.
    WriteTestFile(Root2 + QStringLiteral("/README"), ReadTestFile(At(QStringLiteral("README"))));
    // The numbers in this folder end at 28, so 99.PNG is a leftover that has to go. Nothing checks
    // it by name: it would appear as an extra entry when the two lists are compared.
    WriteTestFile(Root2 + QStringLiteral("/WQZ DATA/CUSTOM/VIDEO.ADS/99.PNG"), "stale");
    WriteTestFile(Root2 + QStringLiteral("/build-notes.txt"), "not ours");

    QString Err;
    ASSERT_TRUE(GenerateStockTree(Root2, IniSource, Err)) << Err.toStdString();
    EXPECT_EQ(ReadTestFile(Root2 + QStringLiteral("/build-notes.txt")), "not ours");
    QStringList Again = FilesUnder(Root2);
    // This file is meant to survive but is not part of the tree, so it is taken out before the
    // comparison.
    Again.removeOne(QStringLiteral("build-notes.txt"));
    ASSERT_EQ(Again, First);
    // The two trees come from separate runs in different folders, so a time stamp, a random value
    // or an absolute path written into a file would show here.
    for (const QString &F : First)
        ASSERT_EQ(ReadTestFile(At(F)), ReadTestFile(Root2 + QLatin1Char('/') + F))
            << F.toStdString();

    // Keeps the whole tree under 100 MiB. Measuring the first tree is enough, since the second has
    // just been shown to be the same.
    qint64 Total = 0;
    for (const QString &F : First)
        Total += QFileInfo(At(F)).size();
    EXPECT_LT(Total, 100LL * 1024 * 1024);
}

// Stands outside the fixture because it needs no generated tree. The file lies in MANUALS, a
// folder name the tree uses too, so a familiar folder name alone must not make the generator
// accept the root.
TEST(StockTree, RefusesAFolderOfOtherFiles) {
    QTemporaryDir Dir;
    WriteTestFile(Dir.filePath(QStringLiteral("MANUALS/mine.pdf")), "mine");
    QString Err;
    EXPECT_FALSE(GenerateStockTree(Dir.path(), IniSource, Err));
    EXPECT_FALSE(Err.isEmpty());
    EXPECT_EQ(ReadTestFile(Dir.filePath(QStringLiteral("MANUALS/mine.pdf"))), "mine");
    // The refusal has to come before anything is written: the folder still holds this one file and
    // nothing else.
    EXPECT_EQ(FilesUnder(Dir.path()), QStringList{QStringLiteral("MANUALS/mine.pdf")});

    // The second case is a fresh target with a settings source that does not exist. The run must
    // fail without even creating the target folder.
    QTemporaryDir Empty;
    EXPECT_FALSE(GenerateStockTree(Empty.filePath(QStringLiteral("x")),
                                   Empty.filePath(QStringLiteral("missing.ini")), Err));
    EXPECT_FALSE(QFileInfo::exists(Empty.filePath(QStringLiteral("x"))));
}
