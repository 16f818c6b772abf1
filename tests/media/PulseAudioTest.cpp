// Recording and playback through a real sound server: the test starts its own PulseAudio
// server (as the test's user, in a private runtime folder) with a null sink and a pipe source,
// writes a known pattern into the pipe and finds it in the recording. Byte counts are asserted,
// never durations: the pipe delivers as fast as it is fed.
#include "media/MediaPlayer.h"
#include "tests/support/TestFolders.h"
#include "tests/support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// A PulseAudio server of the test's own. PulseAudio warns, but runs, as root outside system mode;
// nothing here needs privileges or a session bus.
class TPulseServer {
public:
    ~TPulseServer() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate();
            if (!FProcess.waitForFinished(5000))
                FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }

    bool Start(QString &ErrStr) {
        const QString Exe = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (Exe.isEmpty()) {
            ErrStr = QStringLiteral("pulseaudio is not installed (scripts/setup-deps.sh)");
            return false;
        }
        const QString Root = FDir.path();
        const QString Runtime = Root + QStringLiteral("/runtime");
        QDir().mkpath(Runtime + QStringLiteral("/pulse"));
        QFile::setPermissions(Runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
        Fifo = Root + QStringLiteral("/source.fifo");
        Socket = Runtime + QStringLiteral("/pulse/native");
        const QString Script = Root + QStringLiteral("/server.pa");
        WriteTestFile(Script, QStringLiteral("load-module module-null-sink sink_name=plvsink\n"
                                             "load-module module-pipe-source source_name=plvsrc "
                                             "file=%1 format=s16le rate=16000 channels=1\n"
                                             "load-module module-native-protocol-unix "
                                             "auth-anonymous=1 socket=%2\n"
                                             "set-default-sink plvsink\n"
                                             "set-default-source plvsrc\n")
                                  .arg(Fifo, Socket)
                                  .toUtf8());
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert(QStringLiteral("HOME"), Root);
        Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime);
        Env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), Runtime + QStringLiteral("/pulse"));
        Env.insert(QStringLiteral("XDG_CONFIG_HOME"), Root + QStringLiteral("/config"));
        Env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        Env.remove(QStringLiteral("DISPLAY"));
        FProcess.setProcessEnvironment(Env);
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        FProcess.start(Exe,
                       {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                        QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                        QStringLiteral("--log-target=stderr"), QStringLiteral("-F"), Script});
        if (!FProcess.waitForStarted(10000) ||
            !WaitFor([&] { return QFile::exists(Socket) && QFile::exists(Fifo); }, 20000)) {
            ErrStr = QStringLiteral("the sound server did not start: ") +
                     QString::fromLocal8Bit(FProcess.readAll());
            return false;
        }
        // The client library of this process talks to this server only.
        qputenv("PULSE_SERVER", ("unix:" + Socket).toLocal8Bit());
        qputenv("PULSE_RUNTIME_PATH", (Runtime + QStringLiteral("/pulse")).toLocal8Bit());
        return true;
    }

    QString Fifo, Socket;

private:
    QTemporaryDir FDir;
    QProcess FProcess;
};

// Samples of a fixed pseudo-random sequence, never silent.
QByteArray Pattern(int Samples) {
    QByteArray Out(Samples * 2, '\0');
    quint32 State = 12345;
    for (int I = 0; I < Samples; ++I) {
        State = State * 1103515245u + 12345u;
        qint16 V = qint16(State >> 16);
        if (V == 0)
            V = 1;
        qToLittleEndian<qint16>(V, Out.data() + I * 2);
    }
    return Out;
}

TEST(PulseAudio, PatternInThePipeComesBackInTheRecording) {
    TPulseServer Server;
    QString Err;
    ASSERT_TRUE(Server.Start(Err)) << Err.toStdString();

    QTemporaryDir Dir;
    const QString Temp = Dir.filePath(QStringLiteral("TEMP.WAV"));
    TWavRec Rec;
    WriteWavHeader(Temp, Rec);
    ASSERT_TRUE(Rec.Errors.isEmpty());

    TAMediaPlayer Player; // the computer's devices: here, the test's server
    QList<TMPNotifyValues> Notes;
    Player.OnNotify = [&](TMPNotifyValues V) { Notes.append(V); };
    Player.FileName = Temp;
    ASSERT_TRUE(Player.Open(Err)) << Err.toStdString();
    Player.Rewind();
    const qint64 Cap = 96000; // three seconds of sound
    Player.EndPos = Cap;
    ASSERT_TRUE(Player.StartRecording()) << Player.Error.toStdString();
    // The pipe source sends only what is written into it, and what arrives before the
    // recording stream is connected is lost: the pattern is fed again and again until the
    // recording has taken its bytes.
    const QByteArray Known = Pattern(4000);
    const int Pipe = ::open(QFile::encodeName(Server.Fifo).constData(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(Pipe, 0) << "cannot open the pipe source";
    const bool Ended = WaitFor(
        [&] {
            if (Notes.isEmpty() && ::write(Pipe, Known.constData(), size_t(Known.size())) < 0 &&
                errno != EAGAIN)
                return true;
            return !Notes.isEmpty();
        },
        120000);
    ::close(Pipe);
    ASSERT_TRUE(Ended && !Notes.isEmpty()) << "the recording never ended";
    EXPECT_EQ(Notes.value(0), nvSuccessful) << Player.Error.toStdString();
    ASSERT_TRUE(Player.Save()) << Player.Error.toStdString();
    Player.Close();

    const QByteArray File = ReadTestFile(Temp);
    EXPECT_EQ(File.size(), 44 + Cap);
    EXPECT_TRUE(CheckDevicePrompt(Temp, Err)) << Err.toStdString();
    EXPECT_GE(File.indexOf(Known), 44)
        << "the pattern written into the pipe is not in the recording";

    // The recording plays back through the null sink to its end.
    Notes.clear();
    ASSERT_TRUE(Player.Open(Err)) << Err.toStdString();
    ASSERT_TRUE(Player.Play()) << Player.Error.toStdString();
    ASSERT_TRUE(WaitFor([&] { return !Notes.isEmpty(); }, 120000)) << "playback never ended";
    EXPECT_EQ(Notes, QList<TMPNotifyValues>{nvSuccessful}) << Player.Error.toStdString();
    EXPECT_EQ(Player.Position(), Cap);
}

} // namespace
