#pragma once
// WAV files of the devices' voice prompts: the header writer, a reader that walks the chunks of a
// file with bounds checks, and the device-prompt check.
//
//     TWavRec Rec;                       // 16000 Hz, br16, wePCM, chMono, Length 0
//     WriteWavHeader(Path, Rec);         // Rec.Errors empty and Rec.Position 44 on success
//     TWavInfo Info; QString Err;
//     if (!ReadWavInfo(Path, Info, Err)) ... Err says why the file cannot be played
//     if (!CheckDevicePrompt(Path, Err)) ... not a 16 kHz mono 16-bit PCM canonical file
//
// The reader accepts what a device can play (uncompressed PCM, 8 or 16 bits, one or two
// channels) and refuses the rest with a reason; it never reads past the end of the file.
#include <QByteArray>
#include <QString>
#include <cstdint>

// The enums have a fixed type so that a value outside the named ones (a caller passing what a
// user typed) is a value the header writer can hold and refuse, not undefined behaviour.
enum TBitRate : int { br8, br16, br32 };
enum TEncoding : int {
    weUnknown,
    wePCM,
    weMSADPCM,
    weALAW,
    weULAW,
    weIMAADPCM,
    weADPCM723,
    weGSM,
    weADPCM721,
    weMPEG
};
enum TChannels : int { chMono, chStereo };

// The header description WriteWavHeader writes.
struct TWavRec {
    QString FileName;
    int32_t SampleRate = 16000;
    int64_t Length = 0;   // sample data in bytes; its low 32 bits are written
    int64_t Position = 0; // file position after the header (44), 0 on failure
    TBitRate BitRate = br16;
    TEncoding Encoding = wePCM;
    TChannels Channels = chMono;
    QString Errors; // empty, or the message of the failure
};

// Size of the canonical header.
constexpr int WavHeaderSize = 44;

// The WAVE format code of an encoding; false when the encoding is outside the table.
bool WavFormatTag(TEncoding Encoding, uint16_t &Tag);
// The encoding named by Text ("PCM", "wePCM", "alaw" ...); false when no encoding has that name.
bool WavEncodingFromName(const QString &Text, TEncoding &Encoding);

// Creates or truncates FileName and writes the 44-byte header Rec describes; fills Rec.Position
// and Rec.Errors. Each field is checked just before it is written, so a refused field leaves the
// fields before it in the file.
void WriteWavHeader(const QString &FileName, TWavRec &Rec);
// The same header as bytes (without a file); false with the message when a field is refused.
bool WavHeaderBytes(const TWavRec &Rec, QByteArray &Header, QString &ErrStr);

// What the chunks of a WAV file say.
struct TWavInfo {
    uint16_t FormatTag = 0;
    uint16_t Channels = 0;
    uint32_t SampleRate = 0;
    uint32_t ByteRate = 0;
    uint16_t BlockAlign = 0;
    uint16_t BitsPerSample = 0;
    uint32_t FormatSize = 0; // size of the "fmt " chunk
    qint64 DataOffset = 0;   // file position of the first sample
    qint64 DataSize = 0;     // bytes of sample data
    qint64 FileSize = 0;
    // The 44-byte layout: "fmt " of 16 bytes first, "data" right after it, nothing else, and
    // the RIFF size and data size matching the file.
    bool Canonical = false;
};

// Parses the header chunks of Bytes (the whole file or at least everything up to the data).
// FileSize is the length of the file they came from.
bool ParseWavHeader(const QByteArray &Bytes, qint64 FileSize, TWavInfo &Info, QString &ErrStr);
// Reads a WAV file's header; false with the reason when it is damaged or not playable.
bool ReadWavInfo(const QString &FileName, TWavInfo &Info, QString &ErrStr);
// Reads the header and the sample data.
bool ReadWavFile(const QString &FileName, TWavInfo &Info, QByteArray &Samples, QString &ErrStr);
// Whether the file is a device prompt: 16 kHz, mono, 16-bit PCM with the canonical header.
bool CheckDevicePrompt(const QString &FileName, QString &ErrStr);
