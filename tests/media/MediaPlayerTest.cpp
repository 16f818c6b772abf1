// TAMediaPlayer over fake devices: one notification per operation whatever ends it, the byte
// cap of a recording, and no device as a normal outcome.
#include "media/MediaPlayer.h"

#include "tests/media/FakeAudio.h"
#include "tests/support/TestFolders.h"
#include "tests/support/WaitFor.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The player owns both fakes. Input and Output are plain pointers into it, usable only until the
// player is destroyed.
class PlayerTest : public testing::Test {
protected:
    void SetUp() override {
        auto In = std::make_unique<TFakeAudioInput>();
        auto Out = std::make_unique<TFakeAudioOutput>();
        // Taken before the move below, which leaves In and Out empty.
        Input = In.get();
        Output = Out.get();
        Player = std::make_unique<TAMediaPlayer>(std::move(In), std::move(Out));
        Player->OnNotify = [this](TMPNotifyValues V) { Notes.append(V); };
        Sound = Dir.filePath(QStringLiteral("S033.WAV"));
        TWavRec Rec;
        // Six bytes of sound, matching the text appended after the header.
        Rec.Length = 6;
        WriteWavHeader(Sound, Rec);
        QFile F(Sound);
        ASSERT_TRUE(F.open(QIODevice::Append));
        F.write("abcdef");
    }
    // Lets queued notifications arrive, then a few more turns to catch a second one.
    QList<TMPNotifyValues> Settle() {
        // Returns as soon as Notes holds anything and does not empty it. A test that checks a
        // second operation must clear Notes first, or the old entry ends the wait early and is
        // counted again.
        WaitFor([this] { return !Notes.isEmpty(); }, 2000);
        for (int I = 0; I < 5; ++I)
            QCoreApplication::processEvents();
        return Notes;
    }

    QTemporaryDir Dir;
    QString Sound;
    TFakeAudioInput *Input = nullptr;
    TFakeAudioOutput *Output = nullptr;
    std::unique_ptr<TAMediaPlayer> Player;
    QList<TMPNotifyValues> Notes;
};

TEST_F(PlayerTest, PlaybackEndsWithOneNotification) {
    EXPECT_EQ(Player->Mode(), mpNotOpen);
    Player->FileName = Sound;
    ASSERT_TRUE(Player->Open());
    ASSERT_TRUE(Player->Play());
    EXPECT_EQ(Player->Mode(), mpPlaying);
    // Only the sound reaches the device, without the WAV header.
    EXPECT_EQ(Output->Played, QByteArray("abcdef"));
    EXPECT_EQ(Output->Format, (TAudioFormat{16000, 1, 16}));
    EXPECT_TRUE(Notes.isEmpty()); // never from inside the call
    // Plays the device's part: the sound has run out.
    Output->Finish();
    EXPECT_EQ(Settle(), QList<TMPNotifyValues>{nvSuccessful});
    EXPECT_EQ(Player->Mode(), mpStopped);

    // Stopped by the caller: one notification, aborted; a Stop with nothing running sends none.
    Notes.clear();
    // Plays again from mpStopped, with no new Open.
    ASSERT_TRUE(Player->Play());
    Player->Stop();
    Player->Stop();
    EXPECT_FALSE(Output->Running);
    EXPECT_EQ(Settle(), QList<TMPNotifyValues>{nvAborted});
}

TEST_F(PlayerTest, NoDeviceIsOneFailureNotification) {
    Output->Present = false;
    Input->Present = false;
    Player->FileName = Sound;
    // Open was not called, yet the mode afterwards is mpStopped and not mpNotOpen: Play opens the
    // file itself, and it stays open when the device is missing.
    EXPECT_FALSE(Player->Play());
    EXPECT_EQ(Settle(), QList<TMPNotifyValues>{nvFailure});
    EXPECT_EQ(Player->Error, AudioText::NoOutput);
    EXPECT_EQ(Player->Mode(), mpStopped);

    Notes.clear();
    EXPECT_FALSE(Player->StartRecording());
    EXPECT_EQ(Settle(), QList<TMPNotifyValues>{nvFailure});
    EXPECT_EQ(Player->Error, AudioText::NoInput);
    // Nothing was recorded, so there is nothing to save and the file keeps its old sound.
    EXPECT_FALSE(Player->Save());
    EXPECT_EQ(ReadTestFile(Sound).mid(44), QByteArray("abcdef")); // untouched

    // A file that cannot be played: the open fails, the play still ends with one notification.
    Notes.clear();
    WriteTestFile(Sound, "not a wav file at all, just some text");
    // The file must be closed so that the next Open reads the new contents. Neither this Close nor
    // the failed Open may notify, since exactly one entry is expected after Play.
    Player->Close();
    QString Err;
    EXPECT_FALSE(Player->Open(Err));
    EXPECT_EQ(Player->Mode(), mpNotOpen);
    EXPECT_FALSE(Player->Play());
    EXPECT_EQ(Settle(), QList<TMPNotifyValues>{nvFailure});
    EXPECT_TRUE(Player->Error.contains(QStringLiteral("RIFF"))) << Player->Error.toStdString();
}

TEST_F(PlayerTest, RecordingStopsAtTheByteCap) {
    const QString Temp = Dir.filePath(QStringLiteral("TEMP.WAV"));
    TWavRec Rec;
    WriteWavHeader(Temp, Rec);
    Player->FileName = Temp;
    ASSERT_TRUE(Player->Open());
    Player->Rewind();
    // The cap counts sound bytes, while 1920000 is the size of the whole file. With the 44-byte
    // header taken off, 1919956 bytes remain: the 1000 of the first delivery and 1918956 of the
    // second, whose rest is dropped.
    Player->EndPos = 1920000 - Rec.Position;
    ASSERT_TRUE(Player->StartRecording());
    EXPECT_EQ(Input->Format, (TAudioFormat{16000, 1, 16}));
    Input->Deliver(QByteArray(1000, 'a'));
    Input->Deliver(QByteArray(2 * 1024 * 1024, 'b')); // far more than fits, at once
    // The input is stopped during the delivery itself, before any event is processed. Reaching the
    // cap counts as success, unlike a Stop by the caller.
    EXPECT_FALSE(Input->Running);
    EXPECT_EQ(Settle(), QList<TMPNotifyValues>{nvSuccessful});
    EXPECT_EQ(Player->Mode(), mpStopped);
    ASSERT_TRUE(Player->Save()) << Player->Error.toStdString();
    Player->Close();
    const QByteArray File = ReadTestFile(Temp);
    ASSERT_EQ(File.size(), 1920000);
    EXPECT_EQ(File.mid(44, 1000), QByteArray(1000, 'a'));
    EXPECT_EQ(File.mid(1044), QByteArray(1920000 - 1044, 'b'));
    QString Err;
    // A recording of exactly the capped size must still pass as a device prompt.
    EXPECT_TRUE(CheckDevicePrompt(Temp, Err)) << Err.toStdString();
    EXPECT_EQ(Player->EndPos, -1); // used once
}

TEST_F(PlayerTest, StopCloseAndDeviceFailure) {
    Player->FileName = Sound;
    ASSERT_TRUE(Player->StartRecording());
    Input->Deliver("12345678");
    Player->Stop();
    EXPECT_EQ(Settle(), QList<TMPNotifyValues>{nvAborted});
    // A take ended by Stop is reported as aborted but can still be saved. It replaces the old
    // sound: eight bytes where there were six, nothing appended.
    ASSERT_TRUE(Player->Save());
    EXPECT_EQ(ReadTestFile(Sound).mid(44), QByteArray("12345678"));

    // Closed while recording: one aborted notification, and the unsaved take is dropped.
    Notes.clear();
    ASSERT_TRUE(Player->StartRecording());
    Input->Deliver("zzzz");
    Player->Close();
    EXPECT_EQ(Settle(), QList<TMPNotifyValues>{nvAborted});
    EXPECT_EQ(ReadTestFile(Sound).mid(44), QByteArray("12345678"));
    EXPECT_EQ(Player->Mode(), mpNotOpen);

    // The device gives up in the middle.
    Notes.clear();
    ASSERT_TRUE(Player->StartRecording());
    // Ends the recording from the device's side; its text must arrive unchanged in Player->Error.
    Input->Fail(QStringLiteral("device unplugged"));
    EXPECT_EQ(Settle(), QList<TMPNotifyValues>{nvFailure});
    EXPECT_EQ(Player->Error, QStringLiteral("device unplugged"));
}

TEST_F(PlayerTest, DestroyedPlayerSendsNothing) {
    bool Called = false;
    // Replaces the fixture's handler, so Notes stays empty here and Settle would only wait in
    // vain.
    Player->OnNotify = [&](TMPNotifyValues) { Called = true; };
    Player->FileName = Sound;
    ASSERT_TRUE(Player->Play());
    // Stop queues a notification, and the player is destroyed before the event loop can deliver
    // it. The turns below give a leftover one the chance to arrive.
    Player->Stop();
    Player.reset();
    for (int I = 0; I < 5; ++I)
        QCoreApplication::processEvents();
    EXPECT_FALSE(Called);
}

} // namespace
