#pragma once
// Sound input and output behind two small interfaces, so the player and the engines above it
// run the same with the computer's devices, with no device at all, and with a test's fake.
//
//     std::unique_ptr<IAudioInput> In = CreateAudioInput();
//     In->OnData = [&](const QByteArray &Bytes) { ... };  // recorded samples, any amount
//     In->OnStopped = [&](const QString &Err) { ... };    // the device stopped by itself
//     if (!In->Start(Format, Err)) ... Err: no device, or the device refused
//
// The base classes are the "no device" case: every method has a do-nothing default and Start
// refuses with a clear message. No device is a normal state, never a crash. Callbacks arrive on
// the thread that owns the object (the user-interface thread).
#include "media/WavWriter.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace AudioText {
inline const QString NoInput =
    QStringLiteral("No sound input device was found.\r\nConnect a microphone and try again.");
inline const QString NoOutput =
    QStringLiteral("No sound output device was found.\r\nConnect a speaker and try again.");
} // namespace AudioText

class IAudioInput {
public:
    virtual ~IAudioInput() = default;
    // Starts recording in Format. False with ErrStr when there is no device or it refuses.
    virtual bool Start(const TAudioFormat &Format, QString &ErrStr) {
        (void)Format;
        ErrStr = AudioText::NoInput;
        return false;
    }
    // Stops recording; nothing more is delivered afterwards and OnStopped is not called.
    virtual void Stop() {}

    std::function<void(const QByteArray &)> OnData;
    // The device stopped by itself: an empty text when it simply ended, else the reason.
    std::function<void(const QString &)> OnStopped;
};

class IAudioOutput {
public:
    virtual ~IAudioOutput() = default;
    // Starts playing Samples of Format. False with ErrStr when there is no device or it refuses.
    virtual bool Start(const TAudioFormat &Format, const QByteArray &Samples, QString &ErrStr) {
        (void)Format, (void)Samples;
        ErrStr = AudioText::NoOutput;
        return false;
    }
    // Stops playing; OnFinished is not called afterwards.
    virtual void Stop() {}

    // Playback ended: an empty text when every sample was played, else the reason.
    std::function<void(const QString &)> OnFinished;
};

// The computer's default devices through Qt Multimedia (the check for a device is made at
// every Start, so a microphone plugged in later is found).
std::unique_ptr<IAudioInput> CreateAudioInput();
std::unique_ptr<IAudioOutput> CreateAudioOutput();
