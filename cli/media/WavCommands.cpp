// plv wav-header, plv wav check.
#include "cli/Cli.h"
#include "media/WavFile.h"

#include <limits>

namespace {

// The header's size fields hold 32 bits: the RIFF size is the data length + 36.
constexpr qint64 MaxDataLength = qint64(std::numeric_limits<uint32_t>::max()) - 36;

// Parses a whole number option; false when it is given and not a number.
bool NumberOption(const Cli::TArgs &A, const QString &Name, qint64 Default, qint64 &Value) {
    if (!A.Has(Name)) {
        Value = Default;
        return true;
    }
    bool Ok = false;
    Value = A.Value(Name).toLongLong(&Ok);
    return Ok;
}

int WavHeader(const QStringList &Args) {
    Cli::TArgs A;
    const QStringList Valued{QStringLiteral("--rate"), QStringLiteral("--bits"),
                             QStringLiteral("--channels"), QStringLiteral("--encoding"),
                             QStringLiteral("--length")};
    qint64 Rate = 0, Bits = 0, Channels = 0, Length = 0;
    if (!Cli::ParseArgs(Args, {}, Valued, A) || A.Positional.size() != 1 ||
        !NumberOption(A, QStringLiteral("--rate"), 16000, Rate) ||
        !NumberOption(A, QStringLiteral("--bits"), 16, Bits) ||
        !NumberOption(A, QStringLiteral("--channels"), 1, Channels) ||
        !NumberOption(A, QStringLiteral("--length"), 0, Length))
        return Cli::Usage(QStringLiteral("wav-header"));
    // A value the header cannot hold is refused, never written cut or wrapped.
    QString OutOfRange;
    if (Rate < 1 || Rate > std::numeric_limits<int32_t>::max())
        OutOfRange = QStringLiteral("--rate must be from 1 to %1 Hz.")
                         .arg(std::numeric_limits<int32_t>::max());
    else if (Length < 0 || Length > MaxDataLength)
        OutOfRange = QStringLiteral("--length must be from 0 to %1 bytes.").arg(MaxDataLength);
    else if ((Bits == 8 || Bits == 16) && (Channels == 1 || Channels == 2) &&
             Rate * Channels * (Bits / 8) > std::numeric_limits<uint32_t>::max())
        OutOfRange = QStringLiteral("--rate is too high: the byte rate must fit the header.");
    if (!OutOfRange.isEmpty()) {
        Cli::Fail(OutOfRange);
        return Cli::Usage(QStringLiteral("wav-header"));
    }
    TWavRec Rec;
    Rec.FileName = A.Positional[0];
    Rec.SampleRate = int32_t(Rate);
    Rec.Length = Length;
    // Values outside the header's choices go through, so the writer refuses them with its own
    // message at the field they belong to.
    Rec.BitRate = Bits == 8 ? br8 : Bits == 16 ? br16 : Bits == 32 ? br32 : TBitRate(-1);
    Rec.Channels = Channels == 1 ? chMono : Channels == 2 ? chStereo : TChannels(-1);
    Rec.Encoding = wePCM;
    if (A.Has(QStringLiteral("--encoding")) &&
        !WavEncodingFromName(A.Value(QStringLiteral("--encoding")), Rec.Encoding))
        Rec.Encoding = TEncoding(-1);
    WriteWavHeader(Rec.FileName, Rec);
    if (!Rec.Errors.isEmpty())
        return Cli::Fail(Rec.Errors);
    Cli::PrintLine(QString::number(Rec.Position));
    return Cli::Success;
}

int WavCheck(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {}, {}, A) || A.Positional.size() != 1)
        return Cli::Usage(QStringLiteral("wav check"));
    QString Err;
    if (!CheckDevicePrompt(A.Positional[0], Err))
        return Cli::Fail(Err);
    // A header without samples is a valid file that plays nothing: not a usable prompt.
    TWavInfo Info;
    if (ReadWavInfo(A.Positional[0], Info, Err) && Info.DataSize == 0)
        return Cli::Fail(QStringLiteral("The file holds no sound data: it is empty."));
    Cli::PrintLine(QStringLiteral("OK: 16000 Hz, mono, 16-bit PCM"));
    return Cli::Success;
}

} // namespace

PLV_CLI_COMMAND({QStringLiteral("wav-header"),
                 QStringLiteral("FILE [--rate N] [--bits 8/16/32] [--channels 1/2] "
                                "[--encoding NAME] [--length N]"),
                 QStringLiteral("writes an empty WAV file (a header with no samples)"), false,
                 WavHeader});
PLV_CLI_COMMAND({QStringLiteral("wav check"), QStringLiteral("FILE"),
                 QStringLiteral("is the file a device prompt (16 kHz, mono, 16-bit PCM)"), false,
                 WavCheck});
