// The computer's sound devices through Qt Multimedia: QAudioSource read in pull mode and
// QAudioSink fed from a buffer. QMediaPlayer, QSoundEffect and QMediaRecorder are avoided on
// purpose: on the Qt version we build with they crash when no sound device exists.
#include "media/AudioDevices.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QAudioSource>
#include <QBuffer>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>

namespace {

// Every depth other than 8 becomes Int16 here, so the result only means something once
// SupportedFormat has accepted the same Format; both Start methods test that before they use it.
QAudioFormat QtFormat(const TAudioFormat &Format) {
    QAudioFormat F;
    F.setSampleRate(Format.SampleRate);
    F.setChannelCount(Format.Channels);
    F.setSampleFormat(Format.Bits == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
    return F;
}

// Checked beside the device's own answer because QtFormat would turn 24-bit sound into Int16,
// which a device may well accept, and the samples would then be misread.
bool SupportedFormat(const TAudioFormat &Format) {
    return (Format.Bits == 8 || Format.Bits == 16) &&
           (Format.Channels == 1 || Format.Channels == 2) && Format.SampleRate > 0;
}

QString FormatText(const TAudioFormat &Format) {
    return QString::number(Format.SampleRate) + QStringLiteral(" Hz, ") +
           QString::number(Format.Bits) + QStringLiteral("-bit, ") +
           (Format.Channels == 1 ? QStringLiteral("mono") : QStringLiteral("stereo"));
}

// Codes without a case, NoError and UnderrunError among them, give an empty text, so a caller that
// needs a message must pass one of the three handled errors.
QString ErrorText(QAudio::Error Error, const QString &Device) {
    switch (Error) {
    case QAudio::OpenError:
        return QStringLiteral("The sound device \"") + Device +
               QStringLiteral("\"\r\ncould not be opened.");
    case QAudio::IOError:
        return QStringLiteral("The sound device \"") + Device +
               QStringLiteral("\"\r\nreported an input/output error.");
    case QAudio::FatalError:
        return QStringLiteral("The sound device \"") + Device + QStringLiteral("\"\r\nfailed.");
    default:
        return {};
    }
}

// Start, Read and Failed share FSource, the running source, and FIo, the device that source hands
// out for reading. Both are set together and cleared together in Stop, so a null FIo means that
// nothing is being recorded.
class TQtAudioInput : public QObject, public IAudioInput {
public:
    ~TQtAudioInput() override { Stop(); }

    // Stopping first makes a restart legal at any time: the old source goes and a failure notice
    // still waiting is cancelled. The default device is looked up anew on each call.
    bool Start(const TAudioFormat &Format, QString &ErrStr) override {
        Stop();
        const QAudioDevice Device = QMediaDevices::defaultAudioInput();
        if (Device.isNull()) {
            ErrStr = AudioText::NoInput;
            return false;
        }
        const QAudioFormat F = QtFormat(Format);
        if (!SupportedFormat(Format) || !Device.isFormatSupported(F)) {
            ErrStr = QStringLiteral("The sound input device cannot record\r\n") +
                     FormatText(Format) + QStringLiteral(".");
            return false;
        }
        FName = Device.description();
        FSource = new QAudioSource(Device, F, this);
        FIo = FSource->start();
        // A null FIo can come with NoError, for which ErrorText has no text; OpenError is put in
        // its place so that the caller gets a reason.
        if (!FIo || FSource->error() != QAudio::NoError) {
            ErrStr = ErrorText(
                FSource->error() == QAudio::NoError ? QAudio::OpenError : FSource->error(), FName);
            Stop();
            return false;
        }
        connect(FIo, &QIODevice::readyRead, this, [this] { Read(); });
        // Connected only after start() has succeeded, so a failure to start is returned by Start
        // and is not reported a second time through OnStopped.
        connect(FSource, &QAudioSource::stateChanged, this, [this](QAudio::State State) {
            if (State == QAudio::StoppedState && FSource && FSource->error() != QAudio::NoError)
                Failed(ErrorText(FSource->error(), FName));
        });
        return true;
    }

    void Stop() override {
        // Counted even when there is no source: after Failed the source is already gone but its
        // notice may still be queued, and the new number cancels it.
        ++FGen;
        if (!FSource)
            return;
        QAudioSource *Source = FSource;
        FSource = nullptr;
        FIo = nullptr;
        // The order matters. stop() changes the state, so the signals are cut first, and deletion
        // is deferred because this may run inside a signal of the source itself.
        Source->disconnect(this);
        Source->stop();
        Source->deleteLater();
    }

private:
    void Read() {
        // FIo is tested again in each round because OnData may have called Stop, which clears it.
        // A block holds at most 65536 bytes; an empty one means that nothing more is ready.
        while (FIo) {
            const QByteArray Bytes = FIo->read(64 * 1024);
            if (Bytes.isEmpty())
                break;
            if (OnData)
                OnData(Bytes); // may stop the input
        }
    }
    void Failed(const QString &Reason) {
        Stop();
        // Delivered from the event loop, never from inside the device's own signal; a Stop or
        // Start in between cancels it.
        QTimer::singleShot(0, this, [this, Reason, Gen = FGen] {
            // Gen was taken after the Stop in Failed. If that made FGen 5, the notice carries 5; a
            // later Start or Stop makes it 6 and the notice is dropped.
            if (Gen == FGen && OnStopped)
                OnStopped(Reason);
        });
    }

    QAudioSource *FSource = nullptr;
    QIODevice *FIo = nullptr;
    QString FName;
    quint64 FGen = 0;
};

// Playback has three ways to end by itself: the buffer runs out, the sink fails, or the timer
// FBound expires. All go through Finished, whose Stop disarms the others, so OnFinished is called
// at most once for a Start.
class TQtAudioOutput : public QObject, public IAudioOutput {
public:
    ~TQtAudioOutput() override { Stop(); }

    bool Start(const TAudioFormat &Format, const QByteArray &Samples, QString &ErrStr) override {
        Stop();
        const QAudioDevice Device = QMediaDevices::defaultAudioOutput();
        if (Device.isNull()) {
            ErrStr = AudioText::NoOutput;
            return false;
        }
        const QAudioFormat F = QtFormat(Format);
        if (!SupportedFormat(Format) || !Device.isFormatSupported(F)) {
            ErrStr = QStringLiteral("The sound output device cannot play\r\n") +
                     FormatText(Format) + QStringLiteral(".");
            return false;
        }
        FName = Device.description();
        // The buffer holds its own QByteArray, so the sound stays available after Start returns.
        // The sink reads from it while playing, so it must live until the sink has been stopped.
        FBuffer = new QBuffer(this);
        FBuffer->setData(Samples);
        FBuffer->open(QIODevice::ReadOnly);
        FSink = new QAudioSink(Device, F, this);
        connect(FSink, &QAudioSink::stateChanged, this, [this](QAudio::State State) {
            if (!FSink)
                return;
            // The sink also goes idle when data merely arrives too late. Only idle with the buffer
            // read to its end counts as the end of the sound, reported with an empty reason.
            if (State == QAudio::IdleState && FBuffer->atEnd())
                Finished(QString());
            else if (State == QAudio::StoppedState && FSink->error() != QAudio::NoError)
                Finished(ErrorText(FSink->error(), FName));
        });
        FSink->start(FBuffer);
        // An underrun only says that the device wanted data sooner than it came, so it does not
        // make the start fail.
        if (FSink->error() != QAudio::NoError && FSink->error() != QAudio::UnderrunError) {
            ErrStr = ErrorText(FSink->error(), FName);
            Stop();
            return false;
        }
        // A device that stops consuming must not hold the player forever: a bound of the
        // sound's own length and ten seconds more.
        const qint64 Bytes = qMax(1, Format.FrameBytes()) * qint64(Format.SampleRate);
        FBound = new QTimer(this);
        FBound->setSingleShot(true);
        connect(FBound, &QTimer::timeout, this, [this] {
            Finished(QStringLiteral("The sound device \"") + FName +
                     QStringLiteral("\"\r\nstopped playing."));
        });
        // Bytes is the sound data per second and cannot be zero, as SupportedFormat has required a
        // positive rate. With 4-byte frames at 44100 Hz it is 176400, so 1764000 bytes of samples
        // give 10000 + 10000 = 20000 ms.
        FBound->start(int(qMin<qint64>(Samples.size() * 1000 / Bytes + 10000, 600000)));
        return true;
    }

    // The timer is dropped before the test of FSink, and the sink is stopped before its buffer is
    // released, because it reads from that buffer.
    void Stop() override {
        ++FGen;
        if (FBound) {
            FBound->stop();
            FBound->deleteLater();
            FBound = nullptr;
        }
        if (!FSink)
            return;
        QAudioSink *Sink = FSink;
        FSink = nullptr;
        Sink->disconnect(this);
        Sink->stop();
        Sink->deleteLater();
        FBuffer->deleteLater();
        FBuffer = nullptr;
    }

private:
    // An empty Reason means that the sound played to its end. Stop comes before Gen is captured;
    // the other way round its increment would cancel this very notice.
    void Finished(const QString &Reason) {
        Stop();
        QTimer::singleShot(0, this, [this, Reason, Gen = FGen] {
            if (Gen == FGen && OnFinished)
                OnFinished(Reason);
        });
    }

    QAudioSink *FSink = nullptr;
    QBuffer *FBuffer = nullptr;
    QTimer *FBound = nullptr;
    QString FName;
    quint64 FGen = 0;
};

} // namespace

// Creating the object opens no device, so it works on a computer without sound; the lack of a
// device shows only when Start is called.
std::unique_ptr<IAudioInput> CreateAudioInput() {
    return std::make_unique<TQtAudioInput>();
}
std::unique_ptr<IAudioOutput> CreateAudioOutput() {
    return std::make_unique<TQtAudioOutput>();
}
