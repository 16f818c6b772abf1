// The streaming WAV writer.
#include "media/WavWriter.h"

#include <QtEndian>

TAudioFormat AudioFormatOf(const TWavInfo &Info) {
    return {int(Info.SampleRate), int(Info.Channels), int(Info.BitsPerSample)};
}

TWavStreamWriter::~TWavStreamWriter() {
    Cancel();
}

bool TWavStreamWriter::Open(const QString &FileName, const TAudioFormat &Format,
                            qint64 MaxDataBytes, QString &ErrStr) {
    // Drops a recording that is still open, so its temporary file never reaches the target.
    Cancel();
    TWavRec Rec;
    Rec.FileName = FileName;
    Rec.SampleRate = Format.SampleRate;
    Rec.Channels = Format.Channels == 2 ? chStereo : Format.Channels == 1 ? chMono : TChannels(-1);
    Rec.BitRate = Format.Bits == 16 ? br16 : Format.Bits == 8 ? br8 : br32;
    QByteArray Header;
    if (!WavHeaderBytes(Rec, Header, ErrStr))
        return false;
    auto File = std::make_unique<QSaveFile>(FileName);
    if (!File->open(QIODevice::WriteOnly) || File->write(Header) != Header.size()) {
        ErrStr = QStringLiteral("Cannot create the recording file:\r\n") + File->errorString();
        File->cancelWriting();
        return false;
    }
    FFile = std::move(File);
    FFormat = Format;
    const qint64 Frame = qMax(1, Format.FrameBytes());
    // Rounding down keeps the cap a whole number of frames: with 4-byte frames, 10 becomes 8. A
    // negative limit gives 0, so Full() is true at once.
    FCap = qMax<qint64>(0, MaxDataBytes) / Frame * Frame;
    FDataBytes = 0;
    FPartial.clear();
    FError.clear();
    return true;
}

qint64 TWavStreamWriter::Write(const QByteArray &Bytes) {
    if (!FFile || Full() || !FError.isEmpty())
        return 0;
    const qint64 Frame = qMax(1, FFormat.FrameBytes());
    QByteArray All = FPartial + Bytes;
    // Both FCap and FDataBytes are multiples of the frame size, so the smaller value never splits
    // a frame. With 4-byte frames, 3 waiting bytes and 6 new ones make 9: 8 are written and 1
    // waits, unless the cap is reached, which drops the rest.
    qint64 Take = qMin<qint64>(All.size() / Frame * Frame, FCap - FDataBytes);
    FPartial = Take < FCap - FDataBytes ? All.mid(Take) : QByteArray();
    if (Take <= 0)
        return 0;
    if (FFile->write(All.constData(), Take) != Take) {
        // The error sticks: later writes return 0 and Finish fails with this text.
        FError = FFile->errorString();
        return 0;
    }
    FDataBytes += Take;
    return Take;
}

bool TWavStreamWriter::Finish(QString &ErrStr) {
    if (!FFile) {
        ErrStr = QStringLiteral("No recording is open.");
        return false;
    }
    uchar Size[4];
    bool Ok = FError.isEmpty();
    // RIFF size at offset 4, data size at offset 40.
    qToLittleEndian<quint32>(quint32(FDataBytes + 36), Size);
    // The RIFF size leaves out the first 8 of the 44 header bytes, hence 36 more than the data:
    // 32000 data bytes give 32036.
    Ok = Ok && FFile->seek(4) && FFile->write(reinterpret_cast<const char *>(Size), 4) == 4;
    qToLittleEndian<quint32>(quint32(FDataBytes), Size);
    Ok = Ok && FFile->seek(40) && FFile->write(reinterpret_cast<const char *>(Size), 4) == 4;
    Ok = Ok && FFile->commit();
    if (!Ok) {
        // The text is built before Cancel, which destroys the file that holds it.
        ErrStr = QStringLiteral("The recording could not be saved:\r\n") +
                 (FError.isEmpty() ? FFile->errorString() : FError);
        Cancel();
        return false;
    }
    FFile.reset();
    return true;
}

void TWavStreamWriter::Cancel() {
    if (FFile)
        FFile->cancelWriting();
    FFile.reset();
    // FDataBytes is left alone, so DataBytes() still answers after closing; the next successful
    // Open resets it.
    FPartial.clear();
}
