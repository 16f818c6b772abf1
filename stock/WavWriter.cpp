/*
 * Builds a whole prompt WAV in memory, a little-endian RIFF header followed by the samples, then
 * writes it in one call, so no size field has to be patched afterwards.
 */
#include "stock/WavWriter.h"

#include <QFile>
#include <QtEndian>

namespace {
void Put32(QByteArray &Out, uint32_t Value) {
    char B[4];
    qToLittleEndian(Value, B);
    Out.append(B, 4);
}
void Put16(QByteArray &Out, uint16_t Value) {
    char B[2];
    qToLittleEndian(Value, B);
    Out.append(B, 2);
}
} // namespace

QByteArray EncodePromptWav(const std::vector<int16_t> &Samples) {
    const uint32_t DataBytes = uint32_t(Samples.size() * 2);
    QByteArray Out;
    Out.reserve(44 + qsizetype(DataBytes));
    Out.append("RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36, plus the data. For 100
    // samples DataBytes is 200 and this field holds 236.
    Put32(Out, 36 + DataBytes);
    Out.append("WAVEfmt ", 8);
    Put32(Out, 16);                   // format chunk size
    Put16(Out, 1);                    // PCM
    Put16(Out, 1);                    // mono
    Put32(Out, PromptSampleRate);     // samples per second
    Put32(Out, PromptSampleRate * 2); // bytes per second
    Put16(Out, 2);                    // block alignment
    Put16(Out, 16);                   // bits per sample
    Out.append("data", 4);
    Put32(Out, DataBytes);
    for (int16_t S : Samples)
        Put16(Out, uint16_t(S));
    return Out;
}

bool WritePromptWav(const QString &FileName, const std::vector<int16_t> &Samples, QString &ErrStr) {
    const QByteArray Bytes = EncodePromptWav(Samples);
    QFile F(FileName);
    // A short write fails like a failed open. Truncate has already emptied an existing file by
    // then.
    if (!F.open(QIODevice::WriteOnly | QIODevice::Truncate) || F.write(Bytes) != Bytes.size()) {
        ErrStr = QStringLiteral("Could not write ") + FileName;
        return false;
    }
    return true;
}
