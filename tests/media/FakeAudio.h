#pragma once
// Sound devices a test drives by hand: the input delivers what the test gives it, the output
// keeps what it was asked to play until the test finishes it. Absent devices behave as the
// interfaces' "no device" defaults.
#include "media/AudioDevices.h"

class TFakeAudioInput : public IAudioInput {
public:
    bool Present = true;
    bool Running = false;
    int Starts = 0;
    TAudioFormat Format;

    bool Start(const TAudioFormat &F, QString &ErrStr) override {
        if (!Present)
            return IAudioInput::Start(F, ErrStr);
        Format = F;
        Running = true;
        ++Starts;
        return true;
    }
    void Stop() override { Running = false; }
    void Deliver(const QByteArray &Bytes) {
        if (Running && OnData)
            OnData(Bytes);
    }
    void Fail(const QString &Reason) {
        Running = false;
        if (OnStopped)
            OnStopped(Reason);
    }
};

class TFakeAudioOutput : public IAudioOutput {
public:
    bool Present = true;
    bool Running = false;
    int Starts = 0;
    TAudioFormat Format;
    QByteArray Played;

    bool Start(const TAudioFormat &F, const QByteArray &Samples, QString &ErrStr) override {
        if (!Present)
            return IAudioOutput::Start(F, Samples, ErrStr);
        Format = F;
        Played = Samples;
        Running = true;
        ++Starts;
        return true;
    }
    void Stop() override { Running = false; }
    // Ends the playback: empty Reason for the end of the sound.
    void Finish(const QString &Reason = QString()) {
        Running = false;
        if (OnFinished)
            OnFinished(Reason);
    }
};
