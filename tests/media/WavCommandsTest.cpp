// plv wav-header and plv wav check as a user runs them.
#include "tests/support/TestFolders.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Runs the command-line tool as a child process and judges it by exit code, output text and the
// files it leaves behind. Plv returns those results in one TWavRun, and both tests read everything
// from there. The first test compares written headers byte for byte and separates a refused
// header, exit 1, from a usage error, exit 2. The second builds its input files with wav-header
// itself and then feeds them to wav check, so a fault in the header command can fail both tests.
struct TWavRun {
    int Exit = -1;
    QString Out, Err;
};

TWavRun Plv(const QStringList &Args) {
    QProcess P;
    // PLV_TOOL has to expand to a string literal, because QStringLiteral builds its data at
    // compile time. The arguments go over as a list without a shell, so paths with spaces need no
    // quoting.
    P.start(QStringLiteral(PLV_TOOL), Args);
    P.waitForFinished(60000);
    // A crash is reported as -1, which no expected exit code in these tests equals. Both streams
    // are trimmed, so the expected texts carry no line end.
    return {P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1,
            QString::fromUtf8(P.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(P.readAllStandardError()).trimmed()};
}

TEST(PlvWav, HeaderBytesAndRefusals) {
    QTemporaryDir Dir;
    const QString File = Dir.filePath(QStringLiteral("h.wav"));
    struct TCase {
        QStringList Options;
        int Exit;
        const char *Message; // stderr for exit 1
        const char *Hex;     // the file written
    };
    // The sizes follow from the options. With none, 16000 Hz mono at 16 bits gives 32000 bytes a
    // second (00 7D) and a RIFF size of 36 (24), which is the 44-byte header less its first 8
    // bytes. With a length of 10 the RIFF size becomes 46 (2E). A refused value leaves a file that
    // ends just before its field: 34 bytes for the bits, 20 for the encoding and 22 for the
    // channels.
    const TCase Cases[] = {
        {{},
         0,
         "",
         "52 49 46 46 24 00 00 00 57 41 56 45 66 6D 74 20 10 00 00 00 01 00 01 00 80 3E 00 00 00 "
         "7D 00 00 02 00 10 00 64 61 74 61 00 00 00 00"},
        {{"--rate", "8000", "--bits", "8", "--channels", "2", "--encoding", "alaw", "--length",
          "10"},
         0,
         "",
         "52 49 46 46 2E 00 00 00 57 41 56 45 66 6D 74 20 10 00 00 00 06 00 02 00 40 1F 00 00 80 "
         "3E 00 00 02 00 08 00 64 61 74 61 0A 00 00 00"},
        {{"--bits", "32"},
         1,
         "Error, invalid bit rate.",
         "52 49 46 46 24 00 00 00 57 41 56 45 66 6D 74 20 10 00 00 00 01 00 01 00 80 3E 00 00 80 "
         "3E 00 00 01 00"},
        {{"--encoding", "vorbis"},
         1,
         "Error, encoding format error.",
         "52 49 46 46 24 00 00 00 57 41 56 45 66 6D 74 20 10 00 00 00"},
        {{"--channels", "3"},
         1,
         "Error, channels format error.",
         "52 49 46 46 24 00 00 00 57 41 56 45 66 6D 74 20 10 00 00 00 01 00"},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Options.join(' ').toStdString());
        // Each case writes to the same path, so the exact comparison below also shows that a
        // shorter header replaces a longer one without leaving its tail behind.
        const TWavRun R = Plv(QStringList{QStringLiteral("wav-header"), File} + C.Options);
        EXPECT_EQ(R.Exit, C.Exit) << R.Err.toStdString();
        // On success the tool prints the header's length, 44. On a refusal the reason is expected
        // on the error stream instead.
        if (C.Exit == 0)
            EXPECT_EQ(R.Out, QStringLiteral("44"));
        else
            EXPECT_EQ(R.Err.toStdString(), C.Message);
        EXPECT_EQ(ReadTestFile(File).toHex(' ').toUpper(), QByteArray(C.Hex));
    }
    // A rate that is not a number is a usage error with exit 2, unlike a well-formed value that
    // the header writer refuses with exit 1.
    EXPECT_EQ(
        Plv({QStringLiteral("wav-header"), File, QStringLiteral("--rate"), QStringLiteral("fast")})
            .Exit,
        2);
    EXPECT_EQ(Plv({QStringLiteral("wav-header")}).Exit, 2);

    // Values the header's fields cannot hold are usage errors naming the option; no file is
    // written with a wrapped rate or a cut length.
    const struct {
        // 4294967297 is 2^32 + 1 and would wrap to a rate of 1. In the last case the rate itself
        // fits, but 2147483647 times 4 bytes per stereo frame is 8589934588, too much for the
        // 32-bit bytes-per-second field.
        QStringList Options;
        const char *Named;
    } OutOfRange[] = {
        {{"--rate", "-5"}, "--rate"},
        {{"--rate", "0"}, "--rate"},
        {{"--rate", "4294967297"}, "--rate"},
        {{"--length", "99999999999"}, "--length"},
        {{"--length", "-1"}, "--length"},
        {{"--rate", "2147483647", "--channels", "2"}, "--rate"},
    };
    for (const auto &C : OutOfRange) {
        SCOPED_TRACE(C.Options.join(' ').toStdString());
        const QString Fresh = Dir.filePath(QStringLiteral("range.wav"));
        const TWavRun R = Plv(QStringList{QStringLiteral("wav-header"), Fresh} + C.Options);
        EXPECT_EQ(R.Exit, 2);
        EXPECT_TRUE(R.Err.contains(QLatin1String(C.Named))) << R.Err.toStdString();
        // Holds for each case only because no earlier one created range.wav either, as they share
        // the path.
        EXPECT_FALSE(QFileInfo::exists(Fresh));
    }
    const QString Longest = Dir.filePath(QStringLiteral("longest.wav"));
    // The longest length that fits: 4294967259 + 36 is 4294967295, so the RIFF size at offset 4 is
    // FFFFFFFF. One byte more would wrap it to 0.
    EXPECT_EQ(Plv({QStringLiteral("wav-header"), Longest, QStringLiteral("--length"),
                   QStringLiteral("4294967259")})
                  .Exit,
              0);
    EXPECT_EQ(ReadTestFile(Longest).mid(4, 4).toHex().toUpper(), QByteArray("FFFFFFFF"));
}

TEST(PlvWav, CheckGivesVerdictAndReason) {
    QTemporaryDir Dir;
    const QString Prompt = Dir.filePath(QStringLiteral("p.wav"));
    ASSERT_EQ(Plv({QStringLiteral("wav-header"), Prompt, QStringLiteral("--length"),
                   QStringLiteral("200")})
                  .Exit,
              0);
    {
        // Adds the 200 bytes that the header already declares. The inner block destroys the QFile,
        // which flushes and closes it before the tool opens the same path.
        QFile Samples(Prompt);
        ASSERT_TRUE(Samples.open(QIODevice::Append));
        Samples.write(QByteArray(200, '\x10'));
    }
    TWavRun R = Plv({QStringLiteral("wav"), QStringLiteral("check"), Prompt});
    EXPECT_EQ(R.Exit, 0) << R.Err.toStdString();

    // A header without samples plays nothing: the check says the file is empty.
    const QString Empty = Dir.filePath(QStringLiteral("e.wav"));
    ASSERT_EQ(Plv({QStringLiteral("wav-header"), Empty}).Exit, 0);
    R = Plv({QStringLiteral("wav"), QStringLiteral("check"), Empty});
    EXPECT_EQ(R.Exit, 1);
    EXPECT_EQ(R.Err, QStringLiteral("The file holds no sound data: it is empty."));

    // A pipe nobody writes to, or a device, is refused at once instead of waiting for data.
    const QString Fifo = Dir.filePath(QStringLiteral("pipe.wav"));
    ASSERT_EQ(mkfifo(QFile::encodeName(Fifo).constData(), 0600), 0);
    for (const QString &NotFile : {Fifo, QStringLiteral("/dev/zero")}) {
        R = Plv({QStringLiteral("wav"), QStringLiteral("check"), NotFile});
        EXPECT_EQ(R.Exit, 1) << NotFile.toStdString();
        EXPECT_TRUE(R.Err.contains(QStringLiteral("is not a file"))) << R.Err.toStdString();
    }

    // This header has no samples either, yet the expected reason is stereo, so the channel count
    // has to be judged before the empty data.
    const QString Stereo = Dir.filePath(QStringLiteral("s.wav"));
    ASSERT_EQ(Plv({QStringLiteral("wav-header"), Stereo, QStringLiteral("--channels"),
                   QStringLiteral("2")})
                  .Exit,
              0);
    R = Plv({QStringLiteral("wav"), QStringLiteral("check"), Stereo});
    EXPECT_EQ(R.Exit, 1);
    EXPECT_EQ(R.Err, QStringLiteral("The file is stereo, not mono."));

    // A header that promises more samples than the file holds.
    const QString Short = Dir.filePath(QStringLiteral("short.wav"));
    // The header declares 1000 bytes of samples while the file ends right after its 44 header
    // bytes.
    ASSERT_EQ(Plv({QStringLiteral("wav-header"), Short, QStringLiteral("--length"),
                   QStringLiteral("1000")})
                  .Exit,
              0);
    R = Plv({QStringLiteral("wav"), QStringLiteral("check"), Short});
    EXPECT_EQ(R.Exit, 1);
    EXPECT_TRUE(R.Err.contains(QStringLiteral("larger than the file"))) << R.Err.toStdString();

    // For a path that does not exist the test asks for exit 1 and some reason, without fixing its
    // wording.
    R = Plv({QStringLiteral("wav"), QStringLiteral("check"), Dir.filePath(QStringLiteral("none"))});
    EXPECT_EQ(R.Exit, 1);
    EXPECT_FALSE(R.Err.isEmpty());
}

} // namespace
