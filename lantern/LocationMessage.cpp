// The location message: recording, playback, the default message and the card export.
#include "lantern/LocationMessage.h"

#include "common/ACommon.h"
#include "common/AtomicFile.h"
#include "common/PCommon.h"
#include "lantern/CardFiles.h"
#include "lantern/CardVerify.h"
#include "media/WavFile.h"

#include <QDir>
#include <QFile>

namespace {

// Replaces Target with a copy of Source only once the copy is complete.
bool ReplaceWithCopy(const QString &Source, const QString &Target, QString &ErrStr) {
    QFile In(Source);
    if (!In.open(QIODevice::ReadOnly)) {
        ErrStr = QStringLiteral("Cannot read \"") + ShortFileName(Source) +
                 QStringLiteral("\":\r\n") + In.errorString();
        return false;
    }
    // The source is read into memory before Target is touched, so an unreadable source leaves
    // Target alone.
    return WriteFileAtomic(Target, In.readAll(), ErrStr);
}

} // namespace

TLocationMessage::TLocationMessage(const QString &CarFolder, IDialogService *Dialogs,
                                   std::unique_ptr<TAMediaPlayer> Player)
    : FCarFolder(ExcludeTrailingSeparator(CarFolder)), FDialogs(Dialogs),
      FPlayer(Player ? std::move(Player) : std::make_unique<TAMediaPlayer>()) {
    // The callback holds a bare this pointer, which is why the destructor detaches it before
    // anything else.
    FPlayer->OnNotify = [this](TMPNotifyValues Value) { PlayerNotify(Value); };
}

TLocationMessage::~TLocationMessage() {
    // Both callbacks go first, because WindowClosing closes the player and may call SetButtons,
    // and neither may reach a window or object that is being torn down.
    FPlayer->OnNotify = nullptr;
    OnButtons = nullptr;
    WindowClosing();
}

void TLocationMessage::SetCarFolder(const QString &CarFolder) {
    // Must come before the folder changes: RecordingFile is built from FCarFolder, so an
    // unfinished recording would otherwise be looked for in the new car's folder.
    WindowClosing();
    FCarFolder = ExcludeTrailingSeparator(CarFolder);
}

QString TLocationMessage::MessageFile() const {
    return FCarFolder + QLatin1Char('/') + LocationFileName;
}
QString TLocationMessage::RecordingFile() const {
    return FCarFolder + QLatin1Char('/') + RecordingFileName;
}

void TLocationMessage::Changed() {
    if (OnButtons)
        OnButtons(FButtons);
}

void TLocationMessage::SetButtons(bool Enabled) {
    // Working is true when the buttons are usable, and false while a recording, playback or export
    // is under way.
    FButtons.Working = Enabled;
    FButtons.Record = Enabled;
    FButtons.Play = Enabled;
    if (Enabled)
        FButtons.RecordCaption = LocText::RecordCaption;
    Changed();
}

IDialogService &TLocationMessage::Dlg() const {
    return FDialogs ? *FDialogs : Dialogs();
}

void TLocationMessage::Error(const QString &Text, int Seconds) {
    Dlg().ShowMsg(Text, taCenter, mkError, Seconds);
}

void TLocationMessage::RecordClick() {
    // The caption doubles as the state of this toggle button: while it offers to end the
    // recording, a click stops the player and does nothing else.
    if (FButtons.RecordCaption == LocText::EndRecordingCaption) {
        // The player's notification finishes the recording.
        FPlayer->Stop();
        FButtons.RecordCaption = LocText::RecordCaption;
        // Record stays off until SetButtons(true) runs, after the playback that follows the
        // recording or after an error.
        FButtons.Record = false;
        Changed();
        return;
    }
    // FRecording stays true after Stop until the notification arrives, so this also catches a
    // click made in between.
    if (FRecording || FPlaying)
        return;
    if (!Dlg().ShowMsg(LocText::ReplaceQuestion, taCenter, mkConfirm, 0))
        return;
    SetButtons(false);
    const QString Temp = RecordingFile();
    QFile::remove(Temp);
    TWavRec Rec;
    Rec.FileName = Temp;
    Rec.SampleRate = 16000;
    Rec.BitRate = br16;
    Rec.Encoding = wePCM;
    Rec.Channels = chMono;
    Rec.Length = 0;
    // The file starts as a header with no sound: 16 kHz, 16-bit mono PCM, which will grow by 16000
    // x 2 = 32000 bytes a second.
    WriteWavHeader(Temp, Rec);
    QString Err;
    if (!Rec.Errors.isEmpty())
        Err = Rec.Errors;
    FPlayer->Close();
    FPlayer->FileName = Temp;
    // Recording and playback must not block here; PlayerNotify picks up when they end.
    FPlayer->Wait = false;
    // Open is skipped when the header failed. If Open fails without a text, the player's own Error
    // is used.
    if (Err.isEmpty() && !FPlayer->Open(Err))
        Err = Err.isEmpty() ? FPlayer->Error : Err;
    if (!Err.isEmpty()) {
        QFile::remove(Temp);
        Error(Err);
        SetButtons(true);
        return;
    }
    FPlayer->Rewind();
    // LocationMaxFileBytes limits the file as a whole, so Rec.Position, as it stands after
    // WriteWavHeader, is taken off.
    FPlayer->EndPos = LocationMaxFileBytes - Rec.Position;
    FButtons.Record = true;
    FButtons.RecordCaption = LocText::EndRecordingCaption;
    // Set before StartRecording, because PlayerNotify ignores a notification that finds neither
    // flag set.
    FRecording = true;
    Changed();
    FPlayer->StartRecording();
}

void TLocationMessage::PlayerNotify(TMPNotifyValues Value) {
    // The flags tell what has ended. With both clear, as after WindowClosing, the notification is
    // dropped.
    if (FRecording) {
        FinishRecording(Value);
    } else if (FPlaying) {
        FPlaying = false;
        if (Value == nvFailure)
            Error(FPlayer->Error);
        SetButtons(true);
    }
}

void TLocationMessage::FinishRecording(TMPNotifyValues Value) {
    FRecording = false;
    const QString Temp = RecordingFile();
    // Only a complete, non-empty recording replaces the car's message.
    QString Err;
    if (Value == nvFailure)
        Err = FPlayer->Error;
    else if (!FPlayer->Save())
        Err = FPlayer->Error;
    // The player lets go of TEMP.WAV before it is checked, copied and deleted.
    FPlayer->Close();
    TWavInfo Info;
    // A recording with a readable header but no sound data is refused, so it cannot replace the
    // old message.
    if (Err.isEmpty() && ReadWavInfo(Temp, Info, Err) && Info.DataSize == 0)
        Err = LocText::EmptyRecording;
    if (!Err.isEmpty()) {
        QFile::remove(Temp);
        Error(Err);
        SetButtons(true);
        return;
    }
    if (!ReplaceWithCopy(Temp, MessageFile(), Err)) {
        // TEMP.WAV stays, and so does the old message.
        Error(Err);
        SetButtons(true);
        return;
    }
    QFile::remove(Temp);
    // The new message is played back at once. The buttons stay off until that playback reports its
    // end.
    StartPlaying(MessageFile());
}

void TLocationMessage::StartPlaying(const QString &File) {
    FPlayer->Close();
    FPlayer->FileName = File;
    QString Err;
    if (!FPlayer->Open(Err)) {
        Error(Err);
        SetButtons(true);
        return;
    }
    // Set only once Open has succeeded, and before Play, so that the end or failure of the
    // playback is recognised.
    FPlaying = true;
    // A failure to play comes back as the player's notification.
    FPlayer->Play();
}

void TLocationMessage::PlayClick() {
    if (FRecording || FPlaying)
        return;
    SetButtons(false);
    StartPlaying(MessageFile());
}

void TLocationMessage::RestoreDefaultClick() {
    if (FRecording || FPlaying)
        return;
    // The player may still hold the message file from the last playback, so it is closed before
    // the file can be replaced.
    FPlayer->Close();
    if (!Dlg().ShowMsg(LocText::RestoreQuestion, taCenter, mkConfirm, 0))
        return;
    QString Err;
    if (!ReplaceWithCopy(CustomDir + QLatin1Char('/') + LocationFileName, MessageFile(), Err))
        Error(Err);
}

bool TLocationMessage::ExportClick(TCardVolume &Card, TLanternCardWriter &Writer,
                                   const TSetUp4 &SU4, IProgress *Progress) {
    if (FRecording || FPlaying)
        return false;
    // The buttons and the player belong to the window's thread; the card work may run on another.
    Progress::OnOwnerThread(Progress, [this] { SetButtons(false); });
    // Every exit after the buttons go off has to pass through Done, or they would stay off.
    const auto Done = [this, Progress](bool Ok) {
        Progress::OnOwnerThread(Progress, [this] { SetButtons(true); });
        return Ok;
    };
    if (!Writer.FormatUSB(Card, false, Progress))
        return Done(false);
    QString X, Err;
    if (!Card.Root(X, Err)) {
        Error(Err, 10);
        return Done(false);
    }
    const QString Prompts = ResolvePathNoCase(X + QStringLiteral("/PROMPTS.SYS"), true);
    if (!QDir().mkpath(Prompts)) {
        Dlg().ShowMsg(LocText::OutputPathError, taCenter, mkInformation, 5);
        return Done(false);
    }
    // Closed on the owner thread before the message file is copied to the card.
    Progress::OnOwnerThread(Progress, [this] { FPlayer->Close(); });
    if (CopyOneFile(MessageFile(), Prompts + QLatin1Char('/') + LocationFileName, false, false,
                    false, false, Err) < 0) {
        Error(Err);
        return Done(false);
    }
    // The key is saved before CommitVerified, so the commit comes last, with all files on the
    // card; if saving fails, the commit is skipped.
    if (!SaveAdKey(SU4, X, Err) || !CommitVerified(Card, X, Progress, Err)) {
        Error(Err, 10);
        return Done(false);
    }
    Dlg().ShowMsg(LocText::Exported, taCenter, mkInformation, 5);
    return Done(true);
}

void TLocationMessage::WindowClosing() {
    // The state is noted and the flags cleared before Close, so a notification raised by closing
    // is ignored and a recording broken off never becomes the car's message.
    const bool Busy = FRecording || FPlaying;
    const bool WasRecording = FRecording;
    FRecording = false;
    FPlaying = false;
    FPlayer->Close();
    // Only an interrupted recording is deleted. A TEMP.WAV kept by FinishRecording after a failed
    // replacement stays.
    if (WasRecording)
        QFile::remove(RecordingFile());
    // When nothing was running and the buttons are already on, OnButtons is not called.
    if (Busy || !FButtons.Working)
        SetButtons(true);
}
