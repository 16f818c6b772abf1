// The WAV header writer, the chunk reader, the device-prompt check and the streaming writer.
#include "media/WavFile.h"
#include "media/WavWriter.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// Checks the WAV code in-process against bytes worked out by hand or assembled here. Hex turns the
// spaced text of the header table into bytes, while Riff, Chunk and Fmt build input files,
// including ones whose declared sizes are wrong. The header tests go from a TWavRec to a file or
// byte array, and the reader test goes from built bytes through ReadWavInfo, ReadWavFile and
// CheckDevicePrompt. The writer tests follow Open, Write, then Finish or Cancel, and read the
// result back with the same reader.
QByteArray Hex(const char *Text) {
    return QByteArray::fromHex(QByteArray(Text).replace(' ', ""));
}

// One row of input fields with the exact file and error they must give. The row's name also
// becomes the file name, so names have to be unique and usable in a path.
struct THeaderCase {
    const char *Name;
    int32_t Rate;
    int64_t Length;
    TBitRate Bits;
    TEncoding Encoding;
    TChannels Channels;
    const char *Error; // "" when the header is complete
    int FileLength;
    const char *Bytes; // the whole file, or its first bytes up to the refused field
};

// Bytes per frame are channels times bits / 8: 16-bit stereo gives 4, and 16000 * 4 = 64000 is
// stored as 00 FA. The RIFF size is the length plus 36, so 1000 gives 1036 (0C 04), and
// 0x100000010 is cut to 16 and gives 52 (34). A refused row still carries the RIFF size of a full
// header, although the file stops before the refused field.
const THeaderCase HeaderCases[] = {
    {"prompt", 16000, 0, br16, wePCM, chMono, "", 44,
     "52 49 46 46 24 00 00 00 57 41 56 45 66 6D 74 20 10 00 00 00 01 00 01 00 80 3E 00 00 00 7D "
     "00 00 02 00 10 00 64 61 74 61 00 00 00 00"},
    {"stereo", 16000, 0, br16, wePCM, chStereo, "", 44,
     "52 49 46 46 24 00 00 00 57 41 56 45 66 6D 74 20 10 00 00 00 01 00 02 00 80 3E 00 00 00 FA "
     "00 00 04 00 10 00 64 61 74 61 00 00 00 00"},
    {"8-bit mono", 8000, 1000, br8, wePCM, chMono, "", 44,
     "52 49 46 46 0C 04 00 00 57 41 56 45 66 6D 74 20 10 00 00 00 01 00 01 00 40 1F 00 00 40 1F "
     "00 00 01 00 08 00 64 61 74 61 E8 03 00 00"},
    {"8-bit stereo", 22050, 0, br8, weULAW, chStereo, "", 44,
     "52 49 46 46 24 00 00 00 57 41 56 45 66 6D 74 20 10 00 00 00 07 00 02 00 22 56 00 00 44 AC "
     "00 00 02 00 08 00 64 61 74 61 00 00 00 00"},
    // Only the low 32 bits of the length are written.
    {"long length", 16000, 0x100000010LL, br16, wePCM, chMono, "", 44,
     "52 49 46 46 34 00 00 00 57 41 56 45 66 6D 74 20 10 00 00 00 01 00 01 00 80 3E 00 00 00 7D "
     "00 00 02 00 10 00 64 61 74 61 10 00 00 00"},
    {"32 bits", 16000, 0, br32, wePCM, chMono, "Error, invalid bit rate.", 34,
     "52 49 46 46 24 00 00 00 57 41 56 45 66 6D 74 20 10 00 00 00 01 00 01 00 80 3E 00 00 80 3E "
     "00 00 01 00"},
    {"bad encoding", 16000, 0, br16, TEncoding(10), chMono, "Error, encoding format error.", 20,
     "52 49 46 46 24 00 00 00 57 41 56 45 66 6D 74 20 10 00 00 00"},
    {"bad channels", 16000, 0, br16, wePCM, TChannels(2), "Error, channels format error.", 22,
     "52 49 46 46 24 00 00 00 57 41 56 45 66 6D 74 20 10 00 00 00 01 00"},
};

TEST(WavHeader, CaseTable) {
    QTemporaryDir Dir;
    for (const THeaderCase &C : HeaderCases) {
        SCOPED_TRACE(C.Name);
        const QString Path = Dir.filePath(QString::fromLatin1(C.Name) + QStringLiteral(".wav"));
        TWavRec Rec;
        Rec.SampleRate = C.Rate;
        Rec.Length = C.Length;
        Rec.BitRate = C.Bits;
        Rec.Encoding = C.Encoding;
        Rec.Channels = C.Channels;
        // A value the writer would not produce, so the check below proves that it sets Position
        // itself, to 44 after a full header and to 0 after a refusal.
        Rec.Position = 99;
        WriteWavHeader(Path, Rec);
        EXPECT_EQ(Rec.Errors.toStdString(), C.Error);
        // The first character of an empty string is its terminating zero, so a row without an
        // error text selects 44.
        EXPECT_EQ(Rec.Position, *C.Error ? 0 : 44);
        const QByteArray File = ReadTestFile(Path);
        EXPECT_EQ(File.size(), C.FileLength);
        // Both sides pass through the same hex formatting, so the spacing in the table does not
        // matter and a mismatch prints readable bytes.
        EXPECT_EQ(File.toHex(' ').toUpper().toStdString(),
                  Hex(C.Bytes).toHex(' ').toUpper().toStdString());
    }
}

TEST(WavHeader, EveryFormatTag) {
    const std::pair<TEncoding, uint16_t> Tags[] = {
        {weUnknown, 0x00},  {wePCM, 0x01},      {weMSADPCM, 0x02},  {weALAW, 0x06},
        {weULAW, 0x07},     {weIMAADPCM, 0x11}, {weADPCM723, 0x14}, {weGSM, 0x31},
        {weADPCM721, 0x40}, {weMPEG, 0x50}};
    for (const auto &[Encoding, Tag] : Tags) {
        TWavRec Rec;
        Rec.Encoding = Encoding;
        QByteArray Header;
        QString Err;
        ASSERT_TRUE(WavHeaderBytes(Rec, Header, Err));
        // The tag sits at offset 20, after the 12-byte RIFF header and the 8-byte head of the
        // format chunk. The other fields keep the defaults of TWavRec, which must therefore form a
        // valid header.
        EXPECT_EQ(qFromLittleEndian<uint16_t>(Header.constData() + 20), Tag) << int(Encoding);
    }
}

TEST(WavHeader, UnwritableFile) {
    TWavRec Rec;
    // The parent folder does not exist, so the open fails before any byte is written. The failure
    // comes back through Rec, not as a return value.
    WriteWavHeader(QStringLiteral("/nonexistent-folder/x.wav"), Rec);
    EXPECT_EQ(Rec.Errors, QStringLiteral("Error, cannot open file."));
    EXPECT_EQ(Rec.Position, 0);
}

// A file built from chunks: "RIFF" size "WAVE" then the chunks as given.
QByteArray Riff(const QByteArray &Chunks, int SizeAdjust = 0) {
    QByteArray Out("RIFF");
    uchar B[4];
    // The size counts the four bytes of WAVE plus the chunks, but not RIFF or the size field
    // itself. SizeAdjust falsifies it: 8 declares eight bytes more than the file has.
    qToLittleEndian<quint32>(quint32(Chunks.size() + 4 + SizeAdjust), B);
    Out.append(reinterpret_cast<const char *>(B), 4);
    return Out + "WAVE" + Chunks;
}
// DeclaredSize lets the chunk's head disagree with its body; a negative value means the true size.
// It is 64 bits wide so that 0xFFFFFFF0 stays positive and is not taken for the default.
QByteArray Chunk(const char *Id, const QByteArray &Body, qint64 DeclaredSize = -1) {
    uchar B[4];
    qToLittleEndian<quint32>(quint32(DeclaredSize < 0 ? Body.size() : DeclaredSize), B);
    // The id must be exactly four characters, hence the space in "fmt ". Chunks start on even
    // offsets, so an odd body gets a pad byte that the size does not count: a 7-byte body takes 8
    // + 7 + 1 = 16 bytes in the file.
    QByteArray Out = QByteArray(Id) + QByteArray(reinterpret_cast<const char *>(B), 4) + Body;
    if (Body.size() & 1)
        Out.append('\0');
    return Out;
}
// A PCM format chunk body of 16 bytes (plus Extra bytes).
QByteArray Fmt(int Rate, int Channels, int Bits, int Tag = 1, int Extra = 0) {
    // Extra bytes stay zero at the end. With Extra = 2 the body is 18 bytes long, a form that can
    // be read but is not the canonical layout.
    QByteArray B(16 + Extra, '\0');
    uchar *P = reinterpret_cast<uchar *>(B.data());
    // Whole bytes per frame: mono at 24 bits gives 3, and stereo at 8 bits gives 2. The byte rate
    // and the frame size below both derive from it, so the built header is consistent.
    const int Frame = Channels * Bits / 8;
    qToLittleEndian<quint16>(quint16(Tag), P);
    qToLittleEndian<quint16>(quint16(Channels), P + 2);
    qToLittleEndian<quint32>(quint32(Rate), P + 4);
    qToLittleEndian<quint32>(quint32(Rate * Frame), P + 8);
    qToLittleEndian<quint16>(quint16(Frame), P + 12);
    qToLittleEndian<quint16>(quint16(Bits), P + 14);
    return B;
}

// Readable and Prompt are separate verdicts: a file can be read and still fail the stricter device
// check. The offset and size are compared just for readable files and stay 0 in the other rows.
struct TReaderCase {
    const char *Name;
    QByteArray File;
    bool Readable;
    bool Prompt;       // passes the device-prompt check
    const char *Error; // part of the reason
    qint64 DataOffset;
    qint64 DataSize;
};

TEST(WavReader, Cases) {
    const QByteArray Samples(100, 'x');
    // The samples start at 12 + 8 + 16 + 8 = 44. A 7-byte LIST chunk moves them by 16 to 60, and
    // an 18-byte format chunk to 46. The huge JUNK size must run past the end of the file: in
    // 32-bit arithmetic 44 + 0xFFFFFFF0 would wrap to 28 and send the reader back into the format
    // chunk. The 24-bit row uses 99 bytes to hold 33 whole frames.
    const TReaderCase Cases[] = {
        {"canonical", Riff(Chunk("fmt ", Fmt(16000, 1, 16)) + Chunk("data", Samples)), true, true,
         "", 44, 100},
        {"extra chunk before data",
         Riff(Chunk("fmt ", Fmt(16000, 1, 16)) + Chunk("LIST", QByteArray(7, 'l')) +
              Chunk("data", Samples)),
         true, false, "canonical", 60, 100},
        {"18-byte format chunk",
         Riff(Chunk("fmt ", Fmt(16000, 1, 16, 1, 2)) + Chunk("data", Samples)), true, false,
         "canonical", 46, 100},
        {"data larger than file",
         Riff(Chunk("fmt ", Fmt(16000, 1, 16)) + Chunk("data", Samples, 5000)), false, false,
         "larger than the file", 0, 0},
        {"truncated header", Riff(Chunk("fmt ", Fmt(16000, 1, 16))).left(30), false, false,
         "truncated", 0, 0},
        {"no data chunk", Riff(Chunk("fmt ", Fmt(16000, 1, 16))), false, false, "no \"data\"", 0,
         0},
        {"not RIFF", QByteArray("RIFX") + QByteArray(40, '\0'), false, false, "RIFF", 0, 0},
        {"compressed", Riff(Chunk("fmt ", Fmt(16000, 1, 16, 0x11)) + Chunk("data", Samples)), false,
         false, "0x0011", 0, 0},
        {"24 bits", Riff(Chunk("fmt ", Fmt(16000, 1, 24)) + Chunk("data", Samples.left(99))), false,
         false, "24 bits", 0, 0},
        {"stereo 8-bit", Riff(Chunk("fmt ", Fmt(16000, 2, 8)) + Chunk("data", Samples)), true,
         false, "stereo", 44, 100},
        {"44.1 kHz", Riff(Chunk("fmt ", Fmt(44100, 1, 16)) + Chunk("data", Samples)), true, false,
         "44100", 44, 100},
        {"riff size wrong", Riff(Chunk("fmt ", Fmt(16000, 1, 16)) + Chunk("data", Samples), 8),
         true, false, "canonical", 44, 100},
        {"huge chunk size",
         Riff(Chunk("fmt ", Fmt(16000, 1, 16)) + Chunk("JUNK", QByteArray(4, 'j'), 0xFFFFFFF0)),
         false, false, "no \"data\"", 0, 0},
    };
    QTemporaryDir Dir;
    for (const TReaderCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        const QString Path = Dir.filePath(QStringLiteral("case.wav"));
        WriteTestFile(Path, C.File);
        TWavInfo Info;
        QString Err;
        EXPECT_EQ(ReadWavInfo(Path, Info, Err), C.Readable) << Err.toStdString();
        if (C.Readable) {
            EXPECT_EQ(Info.DataOffset, C.DataOffset);
            EXPECT_EQ(Info.DataSize, C.DataSize);
            QByteArray Read;
            ASSERT_TRUE(ReadWavFile(Path, Info, Read, Err));
            // The expected bytes are cut from the built file at the expected place, so an offset
            // that is off, or a pad byte taken as sound, shows up here.
            EXPECT_EQ(Read, C.File.mid(C.DataOffset, C.DataSize));
        }
        // Cleared so that a reason left by the reader cannot satisfy the text check on the device
        // verdict.
        Err.clear();
        EXPECT_EQ(CheckDevicePrompt(Path, Err), C.Prompt);
        // Every string contains the empty one, so the passing row asks nothing of the text here.
        EXPECT_TRUE(Err.contains(QLatin1String(C.Error))) << Err.toStdString();
    }
}

// The writer keeps whole frames, stops at the cap counted in bytes, and replaces the target
// only when finished.
TEST(WavWriter, CapsTwoMegabytesDeliveredAtOnce) {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath(QStringLiteral("TEMP.WAV"));
    WriteTestFile(Path, "old");
    TWavStreamWriter W;
    QString Err;
    // The cap covers sample bytes, without the header: 1920000 - 44 = 1919956, which makes the
    // finished file exactly 1920000 bytes.
    ASSERT_TRUE(W.Open(Path, TAudioFormat{}, 1920000 - 44, Err)) << Err.toStdString();
    QByteArray Big(2 * 1024 * 1024, '\0');
    // The pattern repeats every 256 bytes with no equal neighbours, so lost, doubled or shifted
    // bytes would break the comparison with Big.
    for (int I = 0; I < Big.size(); ++I)
        Big[I] = char(I * 7);
    // Write returns the bytes it accepted. Of 2097152 offered it takes 1919956 and drops the rest,
    // and once full it takes 0.
    EXPECT_EQ(W.Write(Big), 1919956);
    EXPECT_TRUE(W.Full());
    EXPECT_EQ(W.Write(Big), 0);
    EXPECT_EQ(ReadTestFile(Path), QByteArray("old")); // not replaced before Finish
    ASSERT_TRUE(W.Finish(Err)) << Err.toStdString();
    const QByteArray File = ReadTestFile(Path);
    ASSERT_EQ(File.size(), 1920000);
    EXPECT_EQ(File.mid(44), Big.left(1919956));
    // Passing the device check shows that Finish left a header whose sizes match the data, which
    // could not be known at Open.
    EXPECT_TRUE(CheckDevicePrompt(Path, Err)) << Err.toStdString();
    EXPECT_EQ(qFromLittleEndian<quint32>(File.constData() + 4), 1920000u - 8);
}

TEST(WavWriter, WholeFramesAndCancel) {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath(QStringLiteral("S.WAV"));
    TWavStreamWriter W;
    QString Err;
    // Stereo 16-bit: 4-byte frames; a cap of 10 bytes holds two frames.
    ASSERT_TRUE(W.Open(Path, TAudioFormat{8000, 2, 16}, 10, Err));
    EXPECT_EQ(W.Write("abc"), 0);      // not a whole frame yet
    // The three bytes held from the call before count here: 3 + 5 = 8 are written, so the return
    // value can exceed the size of the argument.
    EXPECT_EQ(W.Write("defgh"), 8);    // "abcdefgh": two frames
    EXPECT_EQ(W.Write("ijklmnop"), 0); // the cap rounds down to whole frames
    ASSERT_TRUE(W.Finish(Err));
    TWavInfo Info;
    QByteArray Samples;
    ASSERT_TRUE(ReadWavFile(Path, Info, Samples, Err)) << Err.toStdString();
    EXPECT_EQ(Samples, QByteArray("abcdefgh"));
    // Canonical describes the layout of the header, so this stereo file has it although the device
    // check wants mono.
    EXPECT_TRUE(Info.Canonical);

    // A dropped recording leaves the earlier file as it was.
    ASSERT_TRUE(W.Open(Path, TAudioFormat{}, 1000, Err));
    W.Write(QByteArray(100, 'z'));
    W.Cancel();
    EXPECT_EQ(ReadTestFile(Path).mid(44), QByteArray("abcdefgh"));
    // One file in the folder means that neither Finish nor Cancel left a temporary file beside the
    // target.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files).size(), 1);
}

} // namespace
