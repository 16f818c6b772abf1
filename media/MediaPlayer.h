#pragma once
// TAMediaPlayer: opens a WAV file, records into it, saves it, plays it, stops, rewinds and closes
// it, and reports the end of every operation through exactly one notification. It has no window;
// a window drives it from its own buttons.
//
//     TAMediaPlayer P;                      // the computer's devices; tests pass fakes
//     P.OnNotify = [&](TMPNotifyValues V) { if (P.Mode() == mpStopped) ... };
//     P.FileName = Temp; P.Open(Err);       // reads the header: the recording takes its format
//     P.Rewind(); P.EndPos = 1920000 - 44;  // a cap in bytes of sound data
//     P.StartRecording(); ... P.Stop();     // one notification: end, stop, failure or no device
//     P.Save(); P.Close();                  // the file is replaced only by Save
//
// Operations never wait (Wait has no effect); notifications are delivered from the event loop,
// never from inside the call that started or stopped the operation. An operation that cannot
// start (no device, a file that cannot be played) still ends with its one notification,
// nvFailure, with the reason in Error. Close ends a running operation with nvAborted and drops
// a recording that was not saved; destroying the player drops pending notifications.
#include "media/AudioDevices.h"
#include "media/WavWriter.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

enum TMPModes {
    mpNotReady = 0,
    mpStopped = 1,
    mpPlaying = 2,
    mpRecording = 3,
    mpSeeking = 4,
    mpPaused = 5,
    mpOpen = 6,
    mpNotOpen = 7 // no file is open
};
enum TMPNotifyValues { nvSuccessful, nvSuperseded, nvAborted, nvFailure };

class TAMediaPlayer : public QObject {
public:
    // Null devices stand for the computer's default devices.
    explicit TAMediaPlayer(std::unique_ptr<IAudioInput> Input = nullptr,
                           std::unique_ptr<IAudioOutput> Output = nullptr,
                           QObject *Parent = nullptr);
    ~TAMediaPlayer() override;

    QString FileName;
    bool Wait = false;      // kept for callers that set it; operations never block
    bool Notify = true;     // send the end-of-operation notification
    bool AutoRewind = true; // Play starts from the beginning
    qint64 EndPos = -1;     // bytes of sound data the next recording may hold; cleared by it
    QString Error;          // the reason of the last failure
    TMPNotifyValues NotifyValue = nvSuccessful;
    std::function<void(TMPNotifyValues)> OnNotify;

    // Opens FileName (closing what was open): its header gives the format to play or record.
    // False with the reason (also in Error); the player stays closed.
    bool Open(QString &ErrStr);
    bool Open() {
        QString E;
        return Open(E);
    }
    void Close();
    bool Play();
    bool StartRecording();
    void Stop();
    // Writes the recording (header sizes patched) over FileName. False with Error when nothing
    // was recorded since Open or the file could not be written.
    bool Save();
    void Rewind();

    int Mode() const;
    bool IsOpen() const { return FOpen; }
    qint64 Position() const { return FPosition; }
    // Bytes of sound data in the open file, or recorded so far.
    qint64 Length() const;
    TAudioFormat Format() const { return FFormat; }

private:
    void EndOperation(TMPNotifyValues Value, const QString &Reason = QString());
    void FailToStart(const QString &Reason);

    std::unique_ptr<IAudioInput> FInput;
    std::unique_ptr<IAudioOutput> FOutput;
    TWavStreamWriter FWriter;
    TAudioFormat FFormat;
    qint64 FDataSize = 0;
    qint64 FPosition = 0;
    int FMode = mpNotOpen;
    bool FOpen = false;
};
