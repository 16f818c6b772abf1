#pragma once
// Streams recorded sound into a WAV file. The samples go to a temporary file beside the target;
// only Finish patches the header sizes and renames it over the target, so an interrupted or
// abandoned recording never replaces an existing file.
//
//     TWavStreamWriter W;
//     if (!W.Open(Path, Format, MaxDataBytes, Err)) ...
//     W.Write(Bytes);                    // any amount; whole frames are kept, the rest waits
//     if (W.Full()) ... the cap is reached: stop the input
//     if (!W.Finish(Err)) ...            // or W.Cancel() to drop it
//
// The cap counts sample data bytes (rounded down to whole frames); what arrives beyond it is
// dropped, however large one delivery is.
#include "media/WavFile.h"

#include <QSaveFile>
#include <QString>
#include <memory>

// The sample format of a recording or a playback.
struct TAudioFormat {
    int SampleRate = 16000;
    int Channels = 1;
    int Bits = 16;
    int FrameBytes() const { return Channels * Bits / 8; }
    bool operator==(const TAudioFormat &) const = default;
};

// The format a WAV header describes.
TAudioFormat AudioFormatOf(const TWavInfo &Info);

class TWavStreamWriter {
public:
    ~TWavStreamWriter();
    // Starts a file of Format with room for at most MaxDataBytes of samples.
    bool Open(const QString &FileName, const TAudioFormat &Format, qint64 MaxDataBytes,
              QString &ErrStr);
    bool IsOpen() const { return FFile != nullptr; }
    // Appends samples; returns the bytes taken (whole frames within the cap). False after a
    // write error (ErrStr then tells it at Finish).
    qint64 Write(const QByteArray &Bytes);
    bool Full() const { return FDataBytes >= FCap; }
    qint64 DataBytes() const { return FDataBytes; }
    // Patches the RIFF and data sizes and replaces the target with the new file.
    bool Finish(QString &ErrStr);
    // Drops the new file; the target stays as it was.
    void Cancel();

private:
    std::unique_ptr<QSaveFile> FFile;
    TAudioFormat FFormat;
    qint64 FCap = 0;
    qint64 FDataBytes = 0;
    QByteArray FPartial; // the start of a frame whose rest has not arrived yet
    QString FError;
};
