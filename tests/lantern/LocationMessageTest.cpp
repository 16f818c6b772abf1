// The location message with fake sound devices and scripted dialogs: recording replaces the
// car's message only when complete and not empty, the buttons always come back, and the export
// puts the message and the access code on a card formatted once.
#include "lantern/LocationMessage.h"

#include "common/PCommon.h"
#include "media/WavFile.h"
#include "tests/media/FakeAudio.h"
#include "tests/support/AppTestFolders.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFolders.h"
#include "tests/support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A prompt file with the given samples.
QByteArray PromptBytes(const QByteArray &Samples) {
    TWavRec Rec;
    Rec.Length = Samples.size();
    QByteArray Header;
    QString Err;
    WavHeaderBytes(Rec, Header, Err);
    return Header + Samples;
}

class LocationTest : public testing::Test {
protected:
    void SetUp() override {
        QString Err;
        ASSERT_TRUE(PrepareTestFolders(Err)) << Err.toStdString();
        Car = Dir.filePath(QStringLiteral("Site/G01/C00"));
        QDir().mkpath(Car);
        WriteTestFile(Car + QStringLiteral("/S033.WAV"), Old);
        WriteTestFile(CustomDir + QStringLiteral("/S033.WAV"), Default);
        auto In = std::make_unique<TFakeAudioInput>();
        auto Out = std::make_unique<TFakeAudioOutput>();
        Input = In.get();
        Output = Out.get();
        Loc = std::make_unique<TLocationMessage>(
            Car, &Dialogs, std::make_unique<TAMediaPlayer>(std::move(In), std::move(Out)));
        Loc->OnButtons = [this](const TLocButtons &B) { Shown.append(B); };
    }
    QByteArray Message() const { return ReadTestFile(Car + QStringLiteral("/S033.WAV")); }
    // Lets the player's notification arrive and be handled.
    void Settle() {
        for (int I = 0; I < 10; ++I)
            QCoreApplication::processEvents();
    }
    bool Idle() const {
        return Loc->Buttons() == TLocButtons() && !Loc->Recording() && !Loc->Playing();
    }
    // Starts a recording, answering the replace question with Yes.
    void StartRecording() {
        Dialogs.Answers = {true};
        Loc->RecordClick();
        Settle();
    }

    QTemporaryDir Dir;
    QString Car;
    const QByteArray Old = PromptBytes("old message");
    const QByteArray Default = PromptBytes("default message");
    TScriptedDialogs Dialogs;
    TFakeAudioInput *Input = nullptr;
    TFakeAudioOutput *Output = nullptr;
    std::unique_ptr<TLocationMessage> Loc;
    QList<TLocButtons> Shown;
};

TEST_F(LocationTest, RecordingReplacesTheMessageAndPlaysItBack) {
    StartRecording();
    EXPECT_EQ(Dialogs.Texts(), QStringList{LocText::ReplaceQuestion});
    ASSERT_TRUE(Input->Running);
    EXPECT_EQ(Input->Format, (TAudioFormat{16000, 1, 16}));
    EXPECT_EQ(Loc->Buttons(), (TLocButtons{false, true, false, LocText::EndRecordingCaption}));
    Input->Deliver("new message!");
    EXPECT_EQ(Message(), Old); // nothing replaced while recording

    Loc->RecordClick(); // "End Recording"
    EXPECT_EQ(Loc->Buttons(), (TLocButtons{false, false, false, LocText::RecordCaption}));
    Settle();
    EXPECT_EQ(Message(), PromptBytes("new message!"));
    EXPECT_FALSE(QFile::exists(Car + QStringLiteral("/TEMP.WAV")));
    ASSERT_TRUE(Loc->Playing());
    EXPECT_EQ(Output->Played, QByteArray("new message!"));
    EXPECT_FALSE(Loc->Buttons().Working);

    Output->Finish();
    Settle();
    EXPECT_TRUE(Idle());
    EXPECT_EQ(Dialogs.Shown.size(), 1); // no message besides the question

    // The button reads "Record Message" again and a new click starts a new recording.
    StartRecording();
    EXPECT_EQ(Input->Starts, 2);
    EXPECT_TRUE(Loc->Recording());
}

TEST_F(LocationTest, DeclinedQuestionChangesNothing) {
    Dialogs.Answers = {false};
    Loc->RecordClick();
    Settle();
    EXPECT_EQ(Input->Starts, 0);
    EXPECT_TRUE(Shown.isEmpty());
    EXPECT_TRUE(Idle());
    EXPECT_EQ(Message(), Old);
    EXPECT_FALSE(QFile::exists(Car + QStringLiteral("/TEMP.WAV")));
}

TEST_F(LocationTest, SixtySecondCapEndsTheRecordingByItself) {
    StartRecording();
    Input->Deliver(QByteArray(2 * 1024 * 1024, 's'));
    Settle();
    const QByteArray New = Message();
    ASSERT_EQ(New.size(), LocationMaxFileBytes);
    EXPECT_EQ(New.mid(44), QByteArray(LocationMaxFileBytes - 44, 's'));
    EXPECT_TRUE(Loc->Playing());
    EXPECT_EQ(Output->Played.size(), LocationMaxFileBytes - 44);
    Output->Finish();
    Settle();
    EXPECT_TRUE(Idle());
}

// Outcomes that must keep the old message and give the buttons back, each with its message.
TEST_F(LocationTest, FailedRecordingsKeepTheOldMessage) {
    // Nothing recorded.
    StartRecording();
    Loc->RecordClick();
    Settle();
    EXPECT_EQ(Dialogs.Texts().value(1), LocText::EmptyRecording);
    EXPECT_EQ(Message(), Old);
    EXPECT_TRUE(Idle());

    // No microphone.
    Dialogs.Shown.clear();
    Input->Present = false;
    StartRecording();
    EXPECT_EQ(Dialogs.Texts().value(1), AudioText::NoInput);
    EXPECT_EQ(Message(), Old);
    EXPECT_TRUE(Idle());
    EXPECT_FALSE(QFile::exists(Car + QStringLiteral("/TEMP.WAV")));

    // The device fails in the middle.
    Dialogs.Shown.clear();
    Input->Present = true;
    StartRecording();
    Input->Deliver("half a mess");
    Input->Fail(QStringLiteral("The sound device failed."));
    Settle();
    EXPECT_EQ(Dialogs.Texts().value(1), QStringLiteral("The sound device failed."));
    EXPECT_EQ(Message(), Old);
    EXPECT_TRUE(Idle());
}

TEST_F(LocationTest, FailedReplaceKeepsBothFiles) {
    // The car's message cannot be replaced (a folder holds its name): the recording stays in
    // TEMP.WAV and the old entry is untouched.
    const QString Msg = Car + QStringLiteral("/S033.WAV");
    QFile::remove(Msg);
    WriteTestFile(Msg + QStringLiteral("/keep"), "old");
    StartRecording();
    Input->Deliver("take one");
    Loc->RecordClick();
    Settle();
    ASSERT_EQ(Dialogs.Shown.size(), 2);
    EXPECT_EQ(Dialogs.Shown[1].Kind, mkError);
    EXPECT_EQ(ReadTestFile(Msg + QStringLiteral("/keep")), QByteArray("old"));
    EXPECT_EQ(ReadTestFile(Car + QStringLiteral("/TEMP.WAV")), PromptBytes("take one"));
    EXPECT_TRUE(Idle());
}

TEST_F(LocationTest, PlaybackFailuresGiveTheButtonsBack) {
    Output->Present = false;
    Loc->PlayClick();
    Settle();
    EXPECT_EQ(Dialogs.Texts(), QStringList{AudioText::NoOutput});
    EXPECT_TRUE(Idle());

    // A message that cannot be opened.
    Dialogs.Shown.clear();
    Output->Present = true;
    QFile::remove(Car + QStringLiteral("/S033.WAV"));
    Loc->PlayClick();
    Settle();
    EXPECT_EQ(Dialogs.Shown.size(), 1);
    EXPECT_TRUE(Idle());
    EXPECT_EQ(Output->Starts, 0);
}

TEST_F(LocationTest, ClosingStopsCleanly) {
    StartRecording();
    Input->Deliver("unfinished");
    Loc->WindowClosing();
    Settle();
    EXPECT_TRUE(Idle());
    EXPECT_FALSE(Input->Running);
    EXPECT_EQ(Message(), Old);
    EXPECT_FALSE(QFile::exists(Car + QStringLiteral("/TEMP.WAV")));
    EXPECT_EQ(Dialogs.Shown.size(), 1); // only the question

    Loc->PlayClick();
    Settle();
    ASSERT_TRUE(Output->Running);
    Loc->WindowClosing();
    Settle();
    EXPECT_TRUE(Idle());
    EXPECT_FALSE(Output->Running);
    EXPECT_EQ(Dialogs.Shown.size(), 1);
}

TEST_F(LocationTest, LoadDefault) {
    Dialogs.Answers = {false};
    Loc->RestoreDefaultClick();
    EXPECT_EQ(Message(), Old);
    Dialogs.Answers = {true};
    Loc->RestoreDefaultClick();
    EXPECT_EQ(Message(), Default);
    EXPECT_EQ(Dialogs.Texts(), QStringList({LocText::RestoreQuestion, LocText::RestoreQuestion}));
}

TEST_F(LocationTest, ExportFormatsOnceAndWritesTheMessage) {
    const QString Image = Dir.filePath(QStringLiteral("card.img"));
    QString Err;
    auto Card = TCardVolume::Open(Image, Err);
    ASSERT_TRUE(Card) << Err.toStdString();
    Card->SetImageSize(32LL * 1024 * 1024);
    TLanternCardWriter Writer;
    TSetUp4 SU4{};
    Dialogs.Answers = {true}; // "This will format the USB."
    ASSERT_TRUE(Loc->ExportClick(*Card, Writer, SU4, nullptr));
    EXPECT_EQ(Dialogs.Texts(), QStringList({CardText::FormatUSBQuestion, LocText::Exported}));
    EXPECT_TRUE(Idle());

    // Exported again after the message changed: no second format, the card keeps its label.
    WriteTestFile(Car + QStringLiteral("/S033.WAV"), PromptBytes("second"));
    ASSERT_TRUE(Loc->ExportClick(*Card, Writer, SU4, nullptr));
    EXPECT_EQ(Dialogs.Texts().count(CardText::FormatUSBQuestion), 1);

    auto Reader = TCardVolume::Open(Image, Err);
    QString Root;
    ASSERT_TRUE(Reader && Reader->ReadableRoot(Root, Err)) << Err.toStdString();
    EXPECT_EQ(Reader->Label(), QStringLiteral("UPDATE__WQZ"));
    EXPECT_EQ(ReadTestFile(Root + QStringLiteral("/PROMPTS.SYS/S033.WAV")), PromptBytes("second"));
    EXPECT_EQ(ReadTestFile(Root + QStringLiteral("/DATA.BIN")).size(), 4);
}

TEST_F(LocationTest, ExportWithoutAMessageSaysSo) {
    QFile::remove(Car + QStringLiteral("/S033.WAV"));
    QString Err;
    auto Card = TCardVolume::Open(Dir.filePath(QStringLiteral("card.img")), Err);
    ASSERT_TRUE(Card);
    Card->SetImageSize(32LL * 1024 * 1024);
    TLanternCardWriter Writer;
    Dialogs.Answers = {true};
    EXPECT_FALSE(Loc->ExportClick(*Card, Writer, TSetUp4{}, nullptr));
    ASSERT_EQ(Dialogs.Shown.size(), 2);
    EXPECT_EQ(Dialogs.Shown[1].Kind, mkError);
    EXPECT_TRUE(Idle());
}

} // namespace
