// plv image ... as a user runs it: a separate process on real files.
#include "tests/imaging/ImagingFixtures.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Exit stays -1 when the process crashed, so it can't be taken for the codes 0, 1 and 2 that the
// tests expect.
struct TRun {
    int Exit = -1;
    QByteArray Out, Err;
};

// Puts "image" before the arguments, runs the tool and blocks until it ends, so its files can be
// read as soon as this returns. An empty Platform leaves the environment as inherited.
TRun Plv(const QStringList &Args, const QString &Platform = QString()) {
    QProcess P;
    if (!Platform.isEmpty()) {
        // Starts from a full copy because setProcessEnvironment replaces the whole environment;
        // with only the one variable set, the child would lose PATH and the rest.
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert(QStringLiteral("QT_QPA_PLATFORM"), Platform);
        P.setProcessEnvironment(Env);
    }
    P.start(QStringLiteral(PLV_TOOL), QStringList{QStringLiteral("image")} + Args);
    P.waitForFinished(60000);
    // exitCode() has a meaning only after a normal exit, so a crash is mapped to -1.
    return {P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1, P.readAllStandardOutput(),
            P.readAllStandardError()};
}

// Each step reads the file the step before it wrote, hence the ASSERTs on the exit codes: after
// one failure the later checks would say nothing.
TEST(PlvImage, ChainFromPNGToSZZAndBack) {
    QTemporaryDir Dir;
    const auto Path = [&](const char *Name) { return Dir.filePath(QLatin1String(Name)); };
    QImage Src(300, 536, QImage::Format_ARGB32);
    Src.fill(qRgba(255, 0, 0, 255));
    WriteTestFile(Path("src.png"), MakeRGBAPNG(Src));

    // A height of -1 is worked out from the width to keep the proportions: 536 * 150 / 300 = 268.
    TRun R = Plv({QStringLiteral("resize-png"), Path("src.png"), Path("small.png"),
                  QStringLiteral("150"), QStringLiteral("-1")});
    ASSERT_EQ(R.Exit, 0) << R.Err.toStdString();
    EXPECT_EQ(R.Out, "150 268\n");
    R = Plv({QStringLiteral("flatten-png"), Path("small.png"), Path("flat.bmp"),
             QStringLiteral("--color"), QStringLiteral("000000")});
    ASSERT_EQ(R.Exit, 0) << R.Err.toStdString();
    R = Plv({QStringLiteral("to-szz"), Path("flat.bmp"), Path("OUT.SZZ"),
             QStringLiteral("--rotate"), QStringLiteral("1")});
    ASSERT_EQ(R.Exit, 0) << R.Err.toStdString();
    // Turning by 1 swaps the sides, 150 x 268 to 268 x 150. The last two numbers are both the
    // pixel count here: 268 * 150 = 40200.
    EXPECT_EQ(R.Out, "268 150 40200 40200\n");
    // Width and height come first as little-endian words: 0C 01 is 0x010C = 268 and 96 00 is
    // 0x0096 = 150. The first pixel follows as 00 F8, which is 0xF800, full red in 5-6-5.
    EXPECT_EQ(ReadTestFile(Path("OUT.SZZ")).mid(0, 6), QByteArray::fromHex("0C019600"
                                                                           "00F8"));
    R = Plv({QStringLiteral("from-szz"), Path("OUT.SZZ"), Path("back.bmp")});
    ASSERT_EQ(R.Exit, 0) << R.Err.toStdString();
    EXPECT_EQ(R.Out, "268 150 40200 40200\n");
    // Reading back does not undo the rotation: the picture keeps the turned size.
    EXPECT_EQ(LoadPicture(Path("back.bmp")).size(), QSize(268, 150));

    // Reading the SZZ onto itself is refused and leaves it as it was.
    const QByteArray Szz = ReadTestFile(Path("OUT.SZZ"));
    R = Plv({QStringLiteral("from-szz"), Path("OUT.SZZ"), Path("OUT.SZZ")});
    // Exit code 1 is for work that could not be done; wrong arguments give 2, as
    // FailuresAndWrongUsage checks.
    EXPECT_EQ(R.Exit, 1);
    EXPECT_TRUE(R.Err.contains("The Source cannot also be the Dest!")) << R.Err.toStdString();
    EXPECT_EQ(ReadTestFile(Path("OUT.SZZ")), Szz);
}

TEST(PlvImage, BatchOfPicturesToSZZ) {
    QTemporaryDir Dir;
    QImage Red(4, 2, QImage::Format_ARGB32);
    Red.fill(qRgba(255, 0, 0, 255));
    WriteTestFile(Dir.filePath(QStringLiteral("src/a.png")), MakeRGBAPNG(Red));
    WriteTestFile(Dir.filePath(QStringLiteral("src/b.png")), MakeRGBAPNG(Red));
    WriteTestFile(Dir.filePath(QStringLiteral("src/c.png")), "not a picture");
    QDir().mkpath(Dir.filePath(QStringLiteral("out")));
    const QString A = Dir.filePath(QStringLiteral("src/a.png")),
                  B = Dir.filePath(QStringLiteral("src/b.png")),
                  C = Dir.filePath(QStringLiteral("src/c.png"));
    // After the command come the output folder, the size and the options, then the sources. The
    // bad file stands between two good ones, so B is written only if the batch goes on after a
    // failure.
    TRun R =
        Plv({QStringLiteral("png-to-szz"), Dir.filePath(QStringLiteral("out")), QStringLiteral("2"),
             QStringLiteral("-1"), QStringLiteral("--color"), QStringLiteral("000000"), A, C, B});
    EXPECT_EQ(R.Exit, 1); // c.png fails, the others are written
    // Only the pictures that were made are printed, in the order of the arguments. A 4 x 2 source
    // at width 2 gets height 2 * 2 / 4 = 1, so 2 pixels.
    EXPECT_EQ(R.Out,
              (A + QStringLiteral(" 2 1 2 2\n") + B + QStringLiteral(" 2 1 2 2\n")).toLocal8Bit());
    // The message opens with the source path, which tells the user which file of the batch failed.
    EXPECT_TRUE(R.Err.startsWith(C.toLocal8Bit() + ": "));
    // Width 2 and height 1 as little-endian words, then two pixels of 0xF800.
    EXPECT_EQ(ReadTestFile(Dir.filePath(QStringLiteral("out/a.SZZ"))),
              QByteArray::fromHex("02000100"
                                  "00F800F8"));
    // A source that fails must not leave an output file behind.
    EXPECT_FALSE(QFileInfo::exists(Dir.filePath(QStringLiteral("out/c.SZZ"))));
}

// Two sources with the same name in different folders would make the same device picture: the
// first one makes it, whatever the timing of the workers, and the others fail by name.
TEST(PlvImage, BatchSourcesThatWouldMakeTheSamePictureAreNotMixed) {
    QTemporaryDir Dir;
    const auto Path = [&](const char *Name) { return Dir.filePath(QLatin1String(Name)); };
    // The colours tell the sources apart in the result: a blue picture, or one mixed from two
    // sources, could not pass the check for red words.
    QImage Red(64, 48, QImage::Format_ARGB32), Blue(64, 48, QImage::Format_ARGB32);
    Red.fill(qRgba(255, 0, 0, 255));
    Blue.fill(qRgba(0, 0, 255, 255));
    WriteTestFile(Path("a/x.png"), MakeRGBAPNG(Red));
    WriteTestFile(Path("b/x.png"), MakeRGBAPNG(Blue));
    // Shares its folder and content with the refused b/x.png but becomes y.SZZ, so it must
    // succeed: only the output name counts.
    WriteTestFile(Path("b/y.png"), MakeRGBAPNG(Blue));
    WriteTestFile(Path("c/x.png"), MakeRGBAPNG(Blue));
    QDir().mkpath(Path("out"));
    // Repeated because the timing of the workers may differ from run to run. The folder is not
    // emptied in between, so from the second round on x.SZZ already exists and a/x.png must still
    // be accepted: the clash is between sources of one run, not with files on disk.
    for (int Round = 0; Round < 3; ++Round) {
        const TRun R =
            Plv({QStringLiteral("png-to-szz"), Path("out"), QStringLiteral("8"),
                 QStringLiteral("6"), QStringLiteral("--color"), QStringLiteral("000000"),
                 Path("a/x.png"), Path("b/x.png"), Path("b/y.png"), Path("c/x.png")});
        EXPECT_EQ(R.Exit, 1);
        // The lines follow the order of the arguments whichever picture is finished first; 8 * 6 =
        // 48 pixels.
        EXPECT_EQ(R.Out, (Path("a/x.png") + QStringLiteral(" 8 6 48 48\n") + Path("b/y.png") +
                          QStringLiteral(" 8 6 48 48\n"))
                             .toLocal8Bit());
        const QString Made = Path("out") + QStringLiteral("/x.SZZ");
        // Both refusals name a/x.png, the source that won, so c/x.png is not reported as clashing
        // with b/x.png, which made nothing.
        EXPECT_EQ(R.Err, (Path("b/x.png") + QStringLiteral(": ") + Made +
                          QStringLiteral(" is already made from ") + Path("a/x.png") +
                          QStringLiteral(".\n") + Path("c/x.png") + QStringLiteral(": ") + Made +
                          QStringLiteral(" is already made from ") + Path("a/x.png") +
                          QStringLiteral(".\n"))
                             .toLocal8Bit());
        // Red everywhere: 0xF800 in every word.
        EXPECT_EQ(ReadTestFile(Made),
                  QByteArray::fromHex("08000600") + QByteArray::fromHex("00F8").repeated(48));
    }
}

// The picture commands start without the GUI platform: a platform that cannot be loaded (which
// ends any GUI application at once) changes nothing, and every command writes the same bytes
// and prints the same lines as under the offscreen platform.
TEST(PlvImage, PictureCommandsNeedNoGuiPlatform) {
    QTemporaryDir Dir;
    const auto Src = [&](const char *Name) { return Dir.filePath(QLatin1String(Name)); };
    // Colour and alpha vary from pixel to pixel, so a difference in blending or scaling would show
    // in the bytes. Red reaches 60 * 4 = 240 and green 36 * 7 = 252, so neither wraps.
    QImage Soft(61, 37, QImage::Format_ARGB32);
    for (int Y = 0; Y < Soft.height(); ++Y)
        for (int X = 0; X < Soft.width(); ++X)
            Soft.setPixel(X, Y, qRgba(X * 4, Y * 7, (X * Y) % 256, (X * 9 + Y * 3) % 256));
    WriteTestFile(Src("soft.png"), MakeRGBAPNG(Soft));
    WriteTestFile(Src("small.png"), MakeRGBAPNG(Soft.copy(3, 2, 20, 11)));
    WriteTestFile(Src("flat.bmp"),
                  MakeBMP(24, 3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080, 0x102030}));
    struct TCase {
        QStringList Args; // "@" stands for the output folder
        // File names relative to the output folder, read and compared in this order.
        QStringList Outputs;
    };
    // to-szz has to stay the last case: the output folders are emptied before each run, and the
    // read-back after the loop needs its T.SZZ.
    const QList<TCase> Cases = {
        {{"png-to-szz", "@", "29", "-1", "--color", "4080C0", Src("soft.png"), Src("small.png")},
         {"soft.SZZ", "small.SZZ"}},
        {{"resize-png", Src("soft.png"), "@/r.png", "100", "60"}, {"r.png"}},
        {{"flatten-png", Src("soft.png"), "@/f.bmp", "--color", "102030"}, {"f.bmp"}},
        {{"merge-png", Src("soft.png"), Src("small.png"), "@/m.png", "5", "4"}, {"m.png"}},
        {{"bmp-to-png", Src("flat.bmp"), "@/b.png"}, {"b.png"}},
        {{"resize-bmp", Src("flat.bmp"), "@/rb.bmp", "7", "5"}, {"rb.bmp"}},
        {{"crop-bmp", Src("flat.bmp"), "@/c.bmp", "1", "0", "2", "2"}, {"c.bmp"}},
        {{"to-szz", Src("flat.bmp"), "@/T.SZZ", "--rotate", "1", "--mirror", "2"}, {"T.SZZ"}},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Args.join(QLatin1Char(' ')).toStdString());
        // Index 0 is the run under the offscreen platform, the reference; index 1 is the one whose
        // platform can't be loaded.
        TRun Runs[2];
        QByteArray Files[2];
        const QString Platforms[2] = {QStringLiteral("offscreen"),
                                      QStringLiteral("plv-no-such-platform")};
        for (int I = 0; I < 2; ++I) {
            const QString Out = Dir.filePath(QStringLiteral("out%1").arg(I));
            // Starts from an empty folder so that a file left by an earlier case can't pass for
            // this one's output.
            QDir(Out).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(Out));
            QStringList Args = C.Args;
            // Replaces the sign wherever it stands in an argument, so both the bare "@" and
            // "@/r.png" work.
            for (QString &A : Args)
                A.replace(QLatin1Char('@'), Out);
            Runs[I] = Plv(Args, Platforms[I]);
            ASSERT_EQ(Runs[I].Exit, 0) << Runs[I].Err.toStdString();
            for (const QString &Name : C.Outputs) {
                const QByteArray Bytes = ReadTestFile(Out + QLatin1Char('/') + Name);
                // Without this check two empty results would compare as equal below.
                ASSERT_FALSE(Bytes.isEmpty()) << Name.toStdString();
                Files[I] += Bytes;
            }
        }
        // The two runs write to different folders, out0 and out1, so this holds only while the
        // printed lines don't mention the output path.
        EXPECT_EQ(Runs[1].Out, Runs[0].Out);
        EXPECT_EQ(Runs[1].Err, Runs[0].Err);
        EXPECT_EQ(Files[1], Files[0]);
    }
    // A SZZ read back, too.
    const QString Szz = Dir.filePath(QStringLiteral("out1/T.SZZ"));
    const TRun Back =
        Plv({QStringLiteral("from-szz"), Szz, Dir.filePath(QStringLiteral("back.bmp"))},
            QStringLiteral("plv-no-such-platform"));
    EXPECT_EQ(Back.Exit, 0) << Back.Err.toStdString();
    // The 3 x 2 picture was turned by 1 and so is 2 wide and 3 high, 6 pixels; mirroring doesn't
    // change the size.
    EXPECT_EQ(Back.Out, "2 3 6 6\n");
}

TEST(PlvImage, FailuresAndWrongUsage) {
    QTemporaryDir Dir;
    const QString Missing = Dir.filePath(QStringLiteral("none.bmp"));
    TRun R = Plv({QStringLiteral("to-szz"), Missing, Dir.filePath(QStringLiteral("X.SZZ"))});
    EXPECT_EQ(R.Exit, 1);
    EXPECT_EQ(R.Err, (Missing + QStringLiteral("\ndoes not exist!\n")).toLocal8Bit());

    // Colour type 2 has three bytes per pixel, so "abc" is the single pixel: a valid PNG, but of
    // 24 bits and without alpha.
    WriteTestFile(Dir.filePath(QStringLiteral("rgb.png")), MakePNG(1, 1, 2, "abc"));
    R = Plv({QStringLiteral("resize-png"), Dir.filePath(QStringLiteral("rgb.png")),
             Dir.filePath(QStringLiteral("o.png")), QStringLiteral("2"), QStringLiteral("2")});
    EXPECT_EQ(R.Exit, 1);
    EXPECT_EQ(R.Err, "The Source MUST be 32bpp!\n");

    // Each entry breaks one rule: a missing height, a width that is no number, a colour of five
    // digits, an option without its value, and a single coordinate where two are needed.
    const QList<QStringList> Wrong = {
        {QStringLiteral("resize-png"), QStringLiteral("a"), QStringLiteral("b"),
         QStringLiteral("2")},
        {QStringLiteral("resize-bmp"), QStringLiteral("a"), QStringLiteral("b"),
         QStringLiteral("x"), QStringLiteral("2")},
        {QStringLiteral("flatten-png"), QStringLiteral("a"), QStringLiteral("b"),
         QStringLiteral("--color"), QStringLiteral("12345")},
        {QStringLiteral("to-szz"), QStringLiteral("a"), QStringLiteral("b"),
         QStringLiteral("--rotate")},
        {QStringLiteral("merge-png"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
         QStringLiteral("1")},
    };
    for (const QStringList &Args : Wrong) {
        R = Plv(Args);
        // The test never creates a, b or c. Exit code 2 instead of 1 therefore also shows that the
        // arguments are checked before any file is read.
        EXPECT_EQ(R.Exit, 2) << Args.join(QLatin1Char(' ')).toStdString();
        // What is wrong first, then the usage line.
        EXPECT_TRUE(R.Err.startsWith("plv image ")) << R.Err.toStdString();
        // The leading line break requires the usage to start a line of its own after the message.
        EXPECT_TRUE(R.Err.contains("\nusage: plv image")) << R.Err.toStdString();
    }
}

} // namespace
