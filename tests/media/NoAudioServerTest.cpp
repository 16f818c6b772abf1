// No sound server and no sound device at all: the player answers with clear messages and one
// failure notification per operation; nothing crashes, nothing waits forever.
#include "media/MediaPlayer.h"
#include "tests/support/TestFolders.h"
#include "tests/support/WaitFor.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(NoAudioServer, MessagesAndNoCrash) {
    QTemporaryDir Dir;
    // Point the client library at a server that does not exist, and forbid starting one.
    WriteTestFile(Dir.filePath(QStringLiteral("client.conf")), "autospawn = no\n");
    qputenv("PULSE_CLIENTCONFIG", Dir.filePath(QStringLiteral("client.conf")).toLocal8Bit());
    qputenv("PULSE_SERVER", ("unix:" + Dir.filePath(QStringLiteral("none/native"))).toLocal8Bit());

    const QString Sound = Dir.filePath(QStringLiteral("S033.WAV"));
    TWavRec Rec;
    Rec.Length = 4;
    WriteWavHeader(Sound, Rec);
    QFile F(Sound);
    ASSERT_TRUE(F.open(QIODevice::Append));
    F.write("abcd");
    F.close();

    TAMediaPlayer Player;
    QList<TMPNotifyValues> Notes;
    Player.OnNotify = [&](TMPNotifyValues V) { Notes.append(V); };
    Player.FileName = Sound;
    EXPECT_FALSE(Player.Play());
    ASSERT_TRUE(WaitFor([&] { return !Notes.isEmpty(); }));
    EXPECT_EQ(Notes, QList<TMPNotifyValues>{nvFailure});
    EXPECT_EQ(Player.Error, AudioText::NoOutput);

    Notes.clear();
    EXPECT_FALSE(Player.StartRecording());
    ASSERT_TRUE(WaitFor([&] { return !Notes.isEmpty(); }));
    EXPECT_EQ(Notes, QList<TMPNotifyValues>{nvFailure});
    EXPECT_EQ(Player.Error, AudioText::NoInput);
    EXPECT_FALSE(Player.Save());
    Player.Close();
    EXPECT_EQ(ReadTestFile(Sound).mid(44), QByteArray("abcd"));
}

} // namespace
