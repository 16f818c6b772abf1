// The plv frame commands print the bytes the windows send.
#include <QProcess>
#include <gtest/gtest.h>

namespace {

struct TRun {
    int Exit;
    QString Out;
};

// Blocks for up to 30 seconds until the tool ends. Trimming drops the final line break but keeps
// inner ones, so a command that prints two frames is compared as two lines joined by "\n".
TRun RunPlv(const QStringList &Args) {
    QProcess P;
    P.start(QStringLiteral(PLV_TOOL), Args);
    P.waitForFinished(30000);
    return {P.exitCode(), QString::fromLocal8Bit(P.readAllStandardOutput()).trimmed()};
}

TEST(SerialCli, FrameCommands) {
    // Twelve fault and twelve alarm counts of 1, each sent as 0x80 | 1 = 0x81. The trailing space
    // joins them to the tail bytes.
    const QString Ones = QStringLiteral("81 ").repeated(24);
    struct TCase {
        QStringList Args;
        QString Out;
    };
    // Expected bytes include the checksum, the low byte of the sum of all bytes between the first
    // and the last. For stop 3: BA + 55 + 03 = 0x112, so the frame ends in 12.
    const TCase Cases[] = {
        {{"frame", "tester", "--clock", "2000-01-01 00:00"},
         "AA 01 03 00 00 00 00 00 00 00 00 00 00 00 01 01 00 00 00 00 00 00 00 00 00 06\n"
         "AA 01 00 00 06 00 00 00 00 07"},
        {{"frame", "tester", "--floor", "10", "--travel", "up", "--arrival", "down", "--on",
          "fire-service,fs-flash,gong", "--voice", "2", "--alarms", "0,0,127,0", "--clock",
          "2024-11-05 13:36"},
         "AA 0A 01 20 10 02 00 00 7F 00 00 00 00 00 0B 05 18 0D 24 00 00 00 00 00 00 15\n"
         "AA 0A 19 44 02 0D 24 00 00 9A"},
        {{"frame", "hallpi-test", "--floor", "10", "--direction", "up", "--icon", "fs-flash",
          "--clock", "2024-11-06 14:05"},
         "AA 0A 01 44 04 0E 05 00 00 66"},
        {{"frame", "hallpi-program", "--stop", "3", "--graphic", "3"},
         "AB BA 55 03 00 00 00 00 00 12"},
        {{"frame", "hallpi-program", "--stop", "1", "--graphic", "0"},
         "AB BA 55 01 FF 00 00 00 00 0F"},
        {{"frame", "hallpi-program", "--reset"}, "AB BA 55 64 00 00 00 00 00 73"},
        {{"frame", "hallpi-program", "--fire-mode", "keep", "--icons", "ignore"},
         "AB BA 55 65 03 00 00 00 00 77"},
        {{"frame", "kp77", "--time", "2024-11-05 14:05"}, Ones + "85 8E 83 85 CB 84 82 80 82"},
        {{"frame", "kp77", "--time", "2024-11-05 14:05", "--no-dst"},
         Ones + "85 8E 83 85 8B 84 82 80 82"},
    };
    for (const TCase &Case : Cases) {
        const TRun R = RunPlv(Case.Args);
        EXPECT_EQ(R.Exit, 0) << Case.Args.join(' ').toStdString();
        EXPECT_EQ(R.Out, Case.Out) << Case.Args.join(' ').toStdString();
    }
}

TEST(SerialCli, WrongUsage) {
    // Each command breaks one rule: a value beyond its limit, an unknown word, three alarms where
    // four are needed, --reset combined with a stop change, or a time that can't be parsed. A
    // count of 128 no longer fits in seven bits.
    const QList<QStringList> Cases = {
        {"frame", "tester", "--floor", "100"},
        {"frame", "tester", "--on", "roof"},
        {"frame", "tester", "--alarms", "1,2,3"},
        {"frame", "hallpi-program", "--reset", "--stop", "3", "--graphic", "1"},
        {"frame", "hallpi-program", "--stop", "51", "--graphic", "1"},
        {"frame", "kp77", "--faults", "1,1,1,1,1,1,1,1,1,1,1,128"},
        {"frame", "kp77", "--time", "yesterday"},
    };
    // Exit code 2 is what marks wrong usage; the printed text isn't compared.
    for (const QStringList &Args : Cases)
        EXPECT_EQ(RunPlv(Args).Exit, 2) << Args.join(' ').toStdString();
}

} // namespace
