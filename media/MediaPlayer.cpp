// The media player over the audio interfaces and the streaming WAV writer.
#include "media/MediaPlayer.h"

#include <QTimer>

namespace {
// A recording without an end position still fits the 32-bit sizes of a WAV header.
constexpr qint64 MaxRecording = 0x7FFFFFFF - WavHeaderSize;
} // namespace

// A null Input or Output is replaced by the system's own. The callbacks are set once, here, and
// check FMode first, so one that arrives after its operation has ended changes nothing.
TAMediaPlayer::TAMediaPlayer(std::unique_ptr<IAudioInput> Input,
                             std::unique_ptr<IAudioOutput> Output, QObject *Parent)
    : QObject(Parent), FInput(Input ? std::move(Input) : CreateAudioInput()),
      FOutput(Output ? std::move(Output) : CreateAudioOutput()) {
    FInput->OnData = [this](const QByteArray &Bytes) {
        if (FMode != mpRecording)
            return;
        FWriter.Write(Bytes);
        // The position follows what the writer holds, not what the input delivered.
        FPosition = FWriter.DataBytes();
        if (FWriter.Full()) {
            FInput->Stop();
            EndOperation(nvSuccessful);
        }
    };
    FInput->OnStopped = [this](const QString &Reason) {
        if (FMode == mpRecording)
            EndOperation(Reason.isEmpty() ? nvSuccessful : nvFailure, Reason);
    };
    FOutput->OnFinished = [this](const QString &Reason) {
        if (FMode != mpPlaying)
            return;
        // At the end of the data the next Play starts from 0 again; after a failure the position
        // stays.
        if (Reason.isEmpty())
            FPosition = FDataSize;
        EndOperation(Reason.isEmpty() ? nvSuccessful : nvFailure, Reason);
    };
}

TAMediaPlayer::~TAMediaPlayer() {
    FInput->Stop();
    FOutput->Stop();
}

// Changes the mode at once but sends the notification from the event loop, so a handler may start
// the next operation without running inside an audio callback. Notify is read now, OnNotify only
// on delivery. An empty Reason leaves an earlier Error in place.
void TAMediaPlayer::EndOperation(TMPNotifyValues Value, const QString &Reason) {
    FMode = FOpen ? mpStopped : mpNotOpen;
    if (!Reason.isEmpty())
        Error = Reason;
    if (!Notify)
        return;
    // Tied to this object: a destroyed player sends nothing.
    QTimer::singleShot(0, this, [this, Value] {
        NotifyValue = Value;
        if (OnNotify)
            OnNotify(Value);
    });
}

void TAMediaPlayer::FailToStart(const QString &Reason) {
    Error = Reason;
    EndOperation(nvFailure, Reason);
}

bool TAMediaPlayer::Open(QString &ErrStr) {
    if (FOpen)
        Close();
    TWavInfo Info;
    if (FileName.isEmpty()) {
        ErrStr = QStringLiteral("No sound file was given.");
        Error = ErrStr;
        return false;
    }
    if (!ReadWavInfo(FileName, Info, ErrStr)) {
        Error = ErrStr;
        return false;
    }
    FFormat = AudioFormatOf(Info);
    FDataSize = Info.DataSize;
    FPosition = 0;
    FOpen = true;
    FMode = mpStopped;
    return true;
}

void TAMediaPlayer::Close() {
    // Read before the mode is changed below. FOpen is cleared before EndOperation, which therefore
    // sets mpNotOpen.
    const bool Running = FMode == mpPlaying || FMode == mpRecording;
    FInput->Stop();
    FOutput->Stop();
    // A recording not yet saved is given up here, so Save must come before Close, or before an
    // Open that closes first.
    FWriter.Cancel();
    FOpen = false;
    FPosition = 0;
    FDataSize = 0;
    if (Running)
        EndOperation(nvAborted);
    FMode = mpNotOpen;
}

bool TAMediaPlayer::Play() {
    if (FMode == mpPlaying || FMode == mpRecording)
        Stop();
    QString Err;
    if (!FOpen && !Open(Err)) {
        FailToStart(Err);
        return false;
    }
    TWavInfo Info;
    QByteArray Samples;
    // The file is read afresh each time, so format and size match its present content even if it
    // changed since Open.
    if (!ReadWavFile(FileName, Info, Samples, Err)) {
        FailToStart(Err);
        return false;
    }
    FFormat = AudioFormatOf(Info);
    FDataSize = Info.DataSize;
    if (AutoRewind || FPosition >= FDataSize)
        FPosition = 0;
    // Playback starts on a whole frame: with 4-byte frames position 1001 gives 1000. The qMax
    // keeps a frame size of 0 from dividing by zero.
    const int Frame = qMax(1, FFormat.FrameBytes());
    if (!FOutput->Start(FFormat, Samples.mid(FPosition / Frame * Frame), Err)) {
        FailToStart(Err);
        return false;
    }
    FMode = mpPlaying;
    return true;
}

bool TAMediaPlayer::StartRecording() {
    if (FMode == mpPlaying || FMode == mpRecording)
        Stop();
    QString Err;
    if (!FOpen && !Open(Err)) {
        FailToStart(Err);
        return false;
    }
    // EndPos is a limit in bytes for one recording; a negative value means none. It is reset even
    // if the start then fails.
    const qint64 Cap = EndPos >= 0 ? qMin(EndPos, MaxRecording) : MaxRecording;
    EndPos = -1;
    if (!FWriter.Open(FileName, FFormat, Cap, Err)) {
        FailToStart(Err);
        return false;
    }
    FPosition = 0;
    // Set before the input starts, as OnData drops whatever arrives in another mode. If Start
    // fails, FailToStart sets the mode back.
    FMode = mpRecording;
    if (!FInput->Start(FFormat, Err)) {
        FWriter.Cancel();
        FailToStart(Err);
        return false;
    }
    return true;
}

// Leaves the writer open after a recording, so Save can still finish the file. When idle it does
// nothing and sends no notification.
void TAMediaPlayer::Stop() {
    if (FMode == mpRecording) {
        FInput->Stop();
        EndOperation(nvAborted);
    } else if (FMode == mpPlaying) {
        FOutput->Stop();
        EndOperation(nvAborted);
    }
}

bool TAMediaPlayer::Save() {
    if (FileName.isEmpty())
        return true;
    if (FMode == mpRecording)
        Stop();
    if (!FWriter.IsOpen()) {
        Error = QStringLiteral("Nothing was recorded.");
        return false;
    }
    // Taken before Finish, so the count does not depend on what the writer reports afterwards.
    const qint64 Bytes = FWriter.DataBytes();
    QString Err;
    if (!FWriter.Finish(Err)) {
        Error = Err;
        return false;
    }
    FDataSize = Bytes;
    return true;
}

void TAMediaPlayer::Rewind() {
    // Ignored while running, when the position belongs to the operation.
    if (FMode != mpPlaying && FMode != mpRecording)
        FPosition = 0;
}

int TAMediaPlayer::Mode() const {
    return FOpen ? FMode : mpNotOpen;
}

// In bytes: those recorded so far while the writer is open, otherwise the size of the file's data.
qint64 TAMediaPlayer::Length() const {
    return FWriter.IsOpen() ? FWriter.DataBytes() : FDataSize;
}
