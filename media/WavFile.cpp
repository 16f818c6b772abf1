// The WAV header writer, the chunk reader and the device-prompt check.
#include "media/WavFile.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <array>

namespace {

// One row ties an encoding to its format code and to its name without the "we" prefix, which
// WavEncodingFromName strips before comparing.
struct TTagName {
    TEncoding Encoding;
    uint16_t Tag;
    const char *Name;
};
// Lookups search by value, so the order of rows does not matter, but the count has to match them:
// a spare entry would have a null Name. weUnknown is a row like the others, so the header writer
// accepts it and writes the code 0.
constexpr std::array<TTagName, 10> Tags{{
    {weUnknown, 0x0000, "Unknown"},
    {wePCM, 0x0001, "PCM"},
    {weMSADPCM, 0x0002, "MSADPCM"},
    {weALAW, 0x0006, "ALAW"},
    {weULAW, 0x0007, "ULAW"},
    {weIMAADPCM, 0x0011, "IMAADPCM"},
    {weADPCM723, 0x0014, "ADPCM723"},
    {weGSM, 0x0031, "GSM"},
    {weADPCM721, 0x0040, "ADPCM721"},
    {weMPEG, 0x0050, "MPEG"},
}};

const QString EncodingError = QStringLiteral("Error, encoding format error.");
const QString ChannelsError = QStringLiteral("Error, channels format error.");
const QString BitRateError = QStringLiteral("Error, invalid bit rate.");

// Stores the low byte first whatever the host's byte order, as RIFF requires: 0x0011 becomes 11
// 00.
void Put16(QByteArray &Out, uint16_t Value) {
    uchar B[2];
    qToLittleEndian(Value, B);
    Out.append(reinterpret_cast<const char *>(B), 2);
}
void Put32(QByteArray &Out, uint32_t Value) {
    uchar B[4];
    qToLittleEndian(Value, B);
    Out.append(reinterpret_cast<const char *>(B), 4);
}

// Appends the header fields in file order; stops at the first refused field, leaving the fields
// before it in Out.
bool BuildHeader(const TWavRec &Rec, QByteArray &Out, QString &ErrStr) {
    Out.clear();
    Out.append("RIFF");
    // The RIFF size leaves out its own 8-byte chunk header: 44 - 8 = 36 bytes of header plus the
    // samples. A Length of 32000 gives 32036.
    Put32(Out, uint32_t(Rec.Length + 36));
    Out.append("WAVEfmt ");
    Put32(Out, 16);
    uint16_t Tag = 0;
    // A refusal here leaves 20 bytes in Out; a refused channel value leaves 22.
    if (!WavFormatTag(Rec.Encoding, Tag)) {
        ErrStr = EncodingError;
        return false;
    }
    Put16(Out, Tag);
    if (Rec.Channels != chMono && Rec.Channels != chStereo) {
        ErrStr = ChannelsError;
        return false;
    }
    const bool Stereo = Rec.Channels == chStereo;
    Put16(Out, Stereo ? 2 : 1);
    Put32(Out, uint32_t(Rec.SampleRate));
    // Bytes per sample frame: 16-bit stereo gives 2 * 2 = 4. At 16000 Hz, 16-bit mono gives a
    // factor of 2 and 32000 bytes per second.
    const uint32_t Factor = (Rec.BitRate == br16 ? 2 : 1) * (Stereo ? 2 : 1);
    Put32(Out, uint32_t(Rec.SampleRate) * Factor);
    Put16(Out, uint16_t(Factor));
    // Checked only now to keep the field order, so a refused br32 leaves 34 bytes in Out,
    // including a byte rate and block alignment worked out as if for 8 bits.
    if (Rec.BitRate != br8 && Rec.BitRate != br16) {
        ErrStr = BitRateError;
        return false;
    }
    Put16(Out, Rec.BitRate == br16 ? 16 : 8);
    Out.append("data");
    Put32(Out, uint32_t(Rec.Length));
    return true;
}

// Does no bounds check: the caller has to make sure that At + 2 lies within B, and At + 4 for
// Get32. ParseWavHeader does so by comparing with Have first.
uint16_t Get16(const QByteArray &B, qint64 At) {
    return qFromLittleEndian<uint16_t>(B.constData() + At);
}
uint32_t Get32(const QByteArray &B, qint64 At) {
    return qFromLittleEndian<uint32_t>(B.constData() + At);
}

// Headers larger than this are not voice prompts; the reader looks no further.
constexpr qint64 MaxHeaderScan = 64 * 1024;

} // namespace

// Tag is left untouched when the encoding has no row.
bool WavFormatTag(TEncoding Encoding, uint16_t &Tag) {
    for (const TTagName &T : Tags)
        if (T.Encoding == Encoding) {
            Tag = T.Tag;
            return true;
        }
    return false;
}

bool WavEncodingFromName(const QString &Text, TEncoding &Encoding) {
    QString Name = Text;
    // Only a lower-case "we" is stripped, while the rest is compared without case: "wepcm" is
    // found, "WEPCM" is not.
    if (Name.startsWith(QStringLiteral("we"), Qt::CaseSensitive))
        Name = Name.mid(2);
    for (const TTagName &T : Tags)
        if (Name.compare(QLatin1String(T.Name), Qt::CaseInsensitive) == 0) {
            Encoding = T.Encoding;
            return true;
        }
    return false;
}

bool WavHeaderBytes(const TWavRec &Rec, QByteArray &Header, QString &ErrStr) {
    // BuildHeader sets the message only on a refusal, so an old one has to be cleared here.
    ErrStr.clear();
    return BuildHeader(Rec, Header, ErrStr);
}

void WriteWavHeader(const QString &FileName, TWavRec &Rec) {
    Rec.Errors.clear();
    Rec.Position = 0;
    QFile F(FileName);
    // The file is emptied before the fields of Rec are checked, so its old contents are gone even
    // when a field is then refused.
    if (!F.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Rec.Errors = QStringLiteral("Error, cannot open file.");
        return;
    }
    QByteArray Header;
    QString Refused;
    const bool Complete = BuildHeader(Rec, Header, Refused);
    // Whatever BuildHeader produced is written, even when incomplete. The flush brings out errors
    // the buffered write would hide, such as a full disk, and a write error takes precedence over
    // a refused field.
    if (F.write(Header) != Header.size() || !F.flush()) {
        Rec.Errors = QStringLiteral("Error, writing To file.");
        return;
    }
    if (!Complete) {
        Rec.Errors = Refused;
        return;
    }
    // Reached only after a complete header; on every other path Position stays at the 0 set above.
    Rec.Position = F.pos();
}

bool ParseWavHeader(const QByteArray &Bytes, qint64 FileSize, TWavInfo &Info, QString &ErrStr) {
    Info = TWavInfo();
    Info.FileSize = FileSize;
    // Header reads are held to the smaller of the two lengths, so neither a short buffer nor a
    // wrong FileSize leads past the bytes at hand.
    const qint64 Have = qMin<qint64>(Bytes.size(), FileSize);
    if (Have < 12 || !Bytes.startsWith("RIFF") || Bytes.mid(8, 4) != "WAVE") {
        ErrStr = QStringLiteral("Not a WAV file: the RIFF/WAVE header is missing or truncated.");
        return false;
    }
    // Used only for Canonical: a wrong RIFF size does not make the file unreadable.
    const qint64 RiffEnd = qint64(Get32(Bytes, 4)) + 8;
    bool HaveFormat = false;
    qint64 At = 12;
    int Chunks = 0;
    while (true) {
        // A chunk's id and size take 8 bytes, and both have to be there before they are read.
        if (At + 8 > Have) {
            ErrStr = HaveFormat ? QStringLiteral("The WAV file has no \"data\" chunk.")
                                : QStringLiteral("The WAV file has no \"fmt \" chunk.");
            return false;
        }
        const QByteArray Id = Bytes.mid(At, 4);
        // Held in 64 bits so that adding even the largest 32-bit size to Body cannot overflow.
        const qint64 Size = Get32(Bytes, At + 4);
        const qint64 Body = At + 8;
        ++Chunks;
        if (Id == "fmt ") {
            // All 16 bytes read below have to lie within Bytes. A longer format chunk is accepted
            // if it is complete, but then the file is not canonical.
            if (Size < 16 || Body + Size > Have) {
                ErrStr = QStringLiteral("The WAV format chunk is truncated.");
                return false;
            }
            Info.FormatTag = Get16(Bytes, Body);
            Info.Channels = Get16(Bytes, Body + 2);
            Info.SampleRate = Get32(Bytes, Body + 4);
            Info.ByteRate = Get32(Bytes, Body + 8);
            Info.BlockAlign = Get16(Bytes, Body + 12);
            Info.BitsPerSample = Get16(Bytes, Body + 14);
            Info.FormatSize = uint32_t(Size);
            HaveFormat = true;
        } else if (Id == "data") {
            if (!HaveFormat) {
                ErrStr = QStringLiteral("The WAV file has no \"fmt \" chunk before its data.");
                return false;
            }
            // Compared with the file length and not with Have, because the samples need not be in
            // Bytes.
            if (Body + Size > FileSize) {
                ErrStr = QStringLiteral("The WAV data size (") + QString::number(Size) +
                         QStringLiteral(" bytes) is larger than the file.");
                return false;
            }
            Info.DataOffset = Body;
            Info.DataSize = Size;
            break;
        }
        // Chunks are padded to an even size.
        At = Body + Size + (Size & 1);
        // A 5-byte chunk at 12 has its body at 20, and the next chunk starts at 20 + 5 + 1 = 26. A
        // size that leads beyond the scan limit or the file ends the walk.
        if (At > MaxHeaderScan || At > FileSize) {
            ErrStr = QStringLiteral("The WAV file has no \"data\" chunk.");
            return false;
        }
    }

    // These checks run after the walk, so Info holds the fields read even when the format is
    // refused.
    if (Info.FormatTag != 1) {
        ErrStr = QStringLiteral("The WAV file is not uncompressed PCM (format tag 0x") +
                 QStringLiteral("%1").arg(Info.FormatTag, 4, 16, QLatin1Char('0')).toUpper() +
                 QStringLiteral(").");
        return false;
    }
    if (Info.Channels != 1 && Info.Channels != 2) {
        ErrStr = QStringLiteral("The WAV file has ") + QString::number(Info.Channels) +
                 QStringLiteral(" channels; only mono and stereo can be played.");
        return false;
    }
    if (Info.BitsPerSample != 8 && Info.BitsPerSample != 16) {
        ErrStr = QStringLiteral("The WAV file has ") + QString::number(Info.BitsPerSample) +
                 QStringLiteral(" bits per sample; only 8 and 16 can be played.");
        return false;
    }
    // 16-bit stereo has a frame of 2 * 16 / 8 = 4 bytes, so 44100 Hz must state 176400 bytes per
    // second.
    const uint32_t Frame = Info.Channels * Info.BitsPerSample / 8;
    if (Info.SampleRate == 0 || Info.BlockAlign != Frame ||
        Info.ByteRate != Info.SampleRate * Frame) {
        ErrStr = QStringLiteral("The WAV format chunk is inconsistent (rate, block alignment or "
                                "bytes per second).");
        return false;
    }
    // Chunks counts up to and including "data", so 2 means nothing else came before it. Anything
    // after the samples fails the last comparison: 5 data bytes and their pad byte make a file of
    // 50 bytes, but 44 + 5 is 49.
    Info.Canonical = Chunks == 2 && Info.FormatSize == 16 && Info.DataOffset == WavHeaderSize &&
                     RiffEnd == FileSize && Info.DataOffset + Info.DataSize == FileSize;
    return true;
}

bool ReadWavInfo(const QString &FileName, TWavInfo &Info, QString &ErrStr) {
    // A pipe or a device would block the open or the read, or never end: only files are read.
    const QFileInfo Kind(FileName);
    // A missing file passes this test on purpose, so that the open below reports the system's
    // reason.
    if (Kind.exists() && !Kind.isFile()) {
        ErrStr = QStringLiteral("\"") + Kind.fileName() +
                 QStringLiteral("\" is not a file (a folder, pipe or device); it was not read.");
        return false;
    }
    QFile F(FileName);
    if (!F.open(QIODevice::ReadOnly)) {
        ErrStr = QStringLiteral("Cannot open \"") + QFileInfo(FileName).fileName() +
                 QStringLiteral("\": ") + F.errorString();
        return false;
    }
    // The 8 extra bytes let the parser still read the id and size of a chunk that starts exactly
    // at the scan limit.
    return ParseWavHeader(F.read(MaxHeaderScan + 8), F.size(), Info, ErrStr);
}

bool ReadWavFile(const QString &FileName, TWavInfo &Info, QByteArray &Samples, QString &ErrStr) {
    Samples.clear();
    if (!ReadWavInfo(FileName, Info, ErrStr))
        return false;
    QFile F(FileName);
    if (!F.open(QIODevice::ReadOnly) || !F.seek(Info.DataOffset)) {
        ErrStr = QStringLiteral("Cannot read \"") + QFileInfo(FileName).fileName() +
                 QStringLiteral("\": ") + F.errorString();
        return false;
    }
    Samples = F.read(Info.DataSize);
    // The file was opened a second time after its header was checked, so it may have become
    // shorter. A partial read is discarded and not returned.
    if (Samples.size() != Info.DataSize) {
        ErrStr = QStringLiteral("The WAV file ended before its data.");
        Samples.clear();
        return false;
    }
    return true;
}

// Reports only the first mismatch, in the order below. The format code needs no test of its own,
// since ReadWavInfo succeeds for PCM alone; ErrStr is not touched on success.
bool CheckDevicePrompt(const QString &FileName, QString &ErrStr) {
    TWavInfo I;
    if (!ReadWavInfo(FileName, I, ErrStr))
        return false;
    if (I.SampleRate != 16000)
        ErrStr = QStringLiteral("The sample rate is ") + QString::number(I.SampleRate) +
                 QStringLiteral(" Hz, not 16000 Hz.");
    else if (I.Channels != 1)
        ErrStr = QStringLiteral("The file is stereo, not mono.");
    else if (I.BitsPerSample != 16)
        ErrStr = QStringLiteral("The samples have ") + QString::number(I.BitsPerSample) +
                 QStringLiteral(" bits, not 16.");
    else if (!I.Canonical)
        ErrStr = QStringLiteral("The header is not the canonical 44-byte header (other chunks, "
                                "a longer format chunk or sizes that do not match the file).");
    else
        return true;
    return false;
}
