// plv image ...: the picture conversions on single files.
#include "cli/Cli.h"
#include "imaging/Bitmap.h"
#include "imaging/PictureOps.h"
#include "imaging/SZZ.h"

#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <QtConcurrent>
#include <atomic>
#include <vector>

namespace {

// Reads the integer arguments at Positions of the positional list; false on any that is not one.
bool Integers(const QStringList &Positional, int First, int Count, QList<int> &Out) {
    // Out is appended to, not cleared, so the values land in argument order: with First 1 and
    // Count 2, Positional[1] and Positional[2] become Out[0] and Out[1] of an empty list. The
    // caller must have checked that the list reaches First + Count.
    for (int I = First; I < First + Count; ++I) {
        bool Ok = false;
        Out.append(Positional[I].toInt(&Ok));
        if (!Ok)
            return false;
    }
    return true;
}

// Positional arguments: Plain texts followed by Numbers integers.
bool Parse(const QStringList &Args, int Plain, int Numbers, Cli::TArgs &A, QList<int> &Values,
           const QStringList &Valued = {}) {
    // The size is tested before Integers runs because that one indexes the list directly. With
    // Plain 2 and Numbers 2 exactly four positional arguments pass, and the numbers are read from
    // index 2 on; one argument too many is refused like one too few.
    return Cli::ParseArgs(Args, {}, Valued, A) && A.Positional.size() == Plain + Numbers &&
           Integers(A.Positional, Plain, Numbers, Values);
}

void PrintSize(int Width, int Height) {
    Cli::PrintLine(QString::number(Width) + QLatin1Char(' ') + QString::number(Height));
}

int ResizePng(const QStringList &Args) {
    Cli::TArgs A;
    QList<int> N;
    if (!Parse(Args, 2, 2, A, N))
        return Cli::Usage(QStringLiteral("image resize-png"));
    int W = 0, H = 0;
    QString Message;
    if (!ResizePNG(A.Positional[0], A.Positional[1], N[0], N[1], W, H, Message))
        return Cli::Fail(Message);
    // W and H are handed to ResizePNG to be filled in and are printed instead of N, since a
    // requested -1 is not a size.
    PrintSize(W, H);
    return Cli::Success;
}

int ResizeBmp(const QStringList &Args) {
    Cli::TArgs A;
    QList<int> N;
    if (!Parse(Args, 2, 2, A, N))
        return Cli::Usage(QStringLiteral("image resize-bmp"));
    int W = 0, H = 0;
    QString Message;
    if (!ResizeBMP(A.Positional[0], A.Positional[1], N[0], N[1], W, H, Message))
        return Cli::Fail(Message);
    PrintSize(W, H);
    return Cli::Success;
}

int CropBmp(const QStringList &Args) {
    Cli::TArgs A;
    QList<int> N;
    // Two paths and four integers make six arguments, and N holds them in the order of the usage
    // text: left, top, width, height.
    if (!Parse(Args, 2, 4, A, N))
        return Cli::Usage(QStringLiteral("image crop-bmp"));
    QString Message;
    if (!CropBMP(A.Positional[0], A.Positional[1], N[0], N[1], N[2], N[3], Message))
        return Cli::Fail(Message);
    return Cli::Success;
}

// "RRGGBB", with or without a leading '#'.
bool ParseColour(QString Text, QRgb &Colour) {
    // One '#' is dropped before the length is measured, so "#1A2B3C" and "1A2B3C" give the same
    // colour.
    if (Text.startsWith(QLatin1Char('#')))
        Text.remove(0, 1);
    bool Ok = false;
    // The digits become the low 24 bits, so "1A2B3C" gives 0x1A2B3C and the alpha byte of the QRgb
    // stays 0. Colour is written even when the text is refused, so callers have to go by the
    // return value.
    Colour = Text.toUInt(&Ok, 16);
    // The length test keeps out numbers that parse but are not a full colour: the short form
    // "FFF", or eight digits, which would reach into the alpha byte. An empty text already fails
    // in toUInt.
    return Ok && Text.size() == 6;
}

int FlattenPng(const QStringList &Args) {
    Cli::TArgs A;
    QList<int> N;
    QRgb Colour = 0;
    // Parse has to come first, as it fills the A that the colour is then read from. A colour that
    // is empty or malformed ends in the usage message, so no file is touched without a valid one.
    if (!Parse(Args, 2, 0, A, N, {QStringLiteral("--color")}) ||
        !ParseColour(A.Value(QStringLiteral("--color")), Colour))
        return Cli::Usage(QStringLiteral("image flatten-png"));
    int W = 0, H = 0;
    QString Message;
    // The two sizes go in as H, W here, while the resize calls take W, H. Neither is read
    // afterwards: this command prints nothing when it succeeds.
    if (!FlattenPNG(A.Positional[0], A.Positional[1], Colour, H, W, Message))
        return Cli::Fail(Message);
    return Cli::Success;
}

int BmpToPng(const QStringList &Args) {
    Cli::TArgs A;
    QList<int> N;
    if (!Parse(Args, 2, 0, A, N))
        return Cli::Usage(QStringLiteral("image bmp-to-png"));
    int W = 0, H = 0;
    QString Message;
    if (!BMPToPNG(A.Positional[0], A.Positional[1], W, H, Message))
        return Cli::Fail(Message);
    return Cli::Success;
}

int MergePng(const QStringList &Args) {
    Cli::TArgs A;
    QList<int> N;
    // Three paths come before the numbers here, so X and Y are read from indexes 3 and 4 and
    // become N[0] and N[1].
    if (!Parse(Args, 3, 2, A, N))
        return Cli::Usage(QStringLiteral("image merge-png"));
    int W = 0, H = 0;
    QString Message;
    if (!MergePNG(A.Positional[0], A.Positional[1], A.Positional[2], N[0], N[1], H, W, Message))
        return Cli::Fail(Message);
    return Cli::Success;
}

using TSZZConversion = int (*)(const QString &, const QString &, int, int, TSZZResult &, QString &);

// Both directions share this body, so they take the same options and print the same line; only the
// conversion and the command name for the usage message differ.
int RunSZZ(const QStringList &Args, const QString &Name, TSZZConversion Convert) {
    Cli::TArgs A;
    QList<int> N;
    if (!Parse(Args, 2, 0, A, N, {QStringLiteral("--mirror"), QStringLiteral("--rotate")}))
        return Cli::Usage(Name);
    bool MirrorOk = false, RotateOk = false;
    // The default "0" makes an option that was left out parse as a number, so MirrorOk and
    // RotateOk turn false only for a given text that is not an integer. The values are not checked
    // for range here but go to Convert as they are.
    const int Mirror = A.Value(QStringLiteral("--mirror"), QStringLiteral("0")).toInt(&MirrorOk);
    const int Rotate = A.Value(QStringLiteral("--rotate"), QStringLiteral("0")).toInt(&RotateOk);
    if (!MirrorOk || !RotateOk)
        return Cli::Usage(Name);
    TSZZResult R;
    QString Message;
    // The SZZ conversions return a code, not a bool like the other picture functions, so success
    // has to be tested against szzOK.
    if (Convert(A.Positional[0], A.Positional[1], Mirror, Rotate, R, Message) != szzOK)
        return Cli::Fail(Message);
    Cli::PrintLine(
        QStringLiteral("%1 %2 %3 %4").arg(R.Width).arg(R.Height).arg(R.Pixels).arg(R.NonBlack));
    return Cli::Success;
}

int ToSzz(const QStringList &Args) {
    return RunSZZ(Args, QStringLiteral("image to-szz"), BMPToSZZ);
}
int FromSzz(const QStringList &Args) {
    return RunSZZ(Args, QStringLiteral("image from-szz"), SZZToBMP);
}

// A batch of pictures prepared for a device, spread over the processor's cores; the lines come
// out in the order of the sources. Each worker takes the next picture when it is done with one,
// the calling thread among them, so the cores stay busy to the end of the batch. Two sources
// that would make the same device picture (the same name in two folders) are not written over
// each other: the first is converted and the others fail.
int PngToSzz(const QStringList &Args) {
    const QString Name = QStringLiteral("image png-to-szz");
    Cli::TArgs A;
    QList<int> N;
    QRgb Colour = 0;
    // Parse asks for an exact count and cannot be used with an open list of sources. Four is the
    // least that makes sense: folder, width, height and one source. The size test must stay ahead
    // of Integers, which reads indexes 1 and 2.
    if (!Cli::ParseArgs(Args, {}, {QStringLiteral("--color")}, A) || A.Positional.size() < 4 ||
        !Integers(A.Positional, 1, 2, N) ||
        !ParseColour(A.Value(QStringLiteral("--color")), Colour))
        return Cli::Usage(Name);
    const QString Folder = A.Positional[0];
    const QStringList Sources = A.Positional.mid(3);
    // Code starts as szzOK, which before the conversion means "still to be done": a worker
    // converts just the entries that have this value.
    struct TOutcome {
        int Code = szzOK;
        TSZZResult Result;
        QString Message;
    };
    // All entries exist before a worker starts and the vector is not resized later, so each worker
    // can write to its own element without a lock.
    std::vector<TOutcome> Outcomes(size_t(Sources.size()));
    QStringList Dests;
    QHash<QString, int> MadeBy; // device picture -> the source that makes it
    for (int I = 0; I < Sources.size(); ++I) {
        // Only the last suffix is dropped, so "a.b.png" becomes "a.b.SZZ". The source's folder is
        // lost as well, which is how x/1.png and y/1.png come to claim the same 1.SZZ.
        Dests << Folder + QLatin1Char('/') + QFileInfo(Sources[I]).completeBaseName() +
                     QStringLiteral(".SZZ");
        const QString Key = QFileInfo(Dests[I]).absoluteFilePath();
        if (const auto Earlier = MadeBy.constFind(Key); Earlier != MadeBy.cend()) {
            // A code other than szzOK makes the workers pass over this source, and the final loop
            // reports it with the message set here.
            Outcomes[size_t(I)].Code = szzMissing;
            Outcomes[size_t(I)].Message = Dests[I] + QStringLiteral(" is already made from ") +
                                          Sources[*Earlier] + QLatin1Char('.');
        } else {
            // Only the first claimant is entered, so a third source with the same name is also
            // reported against the one that is really converted.
            MadeBy.insert(Key, I);
        }
    }
    std::atomic<int> Next{0};
    // The lambda captures by reference, so the lists, Outcomes and Next must live until the last
    // helper has ended.
    const auto Work = [&] {
        // The atomic Next++ hands out each index once, whichever thread asks. A worker stops at
        // its first index past the end, so with 3 sources and 2 workers the indexes 3 and 4 are
        // drawn too and Next ends at 5.
        for (int I = Next++; I < Sources.size(); I = Next++) {
            TOutcome &O = Outcomes[size_t(I)];
            if (O.Code == szzOK)
                O.Code = PNGToSZZ(Sources[I], Dests[I], N[0], N[1], Colour, O.Result, O.Message);
        }
    };
    QList<QFuture<void>> Helpers;
    // The calling thread is counted as a worker, which is why the loop below starts at 1: 8 cores
    // and 3 sources give 3 workers, 2 of them helpers, and a single source starts none.
    const int Workers = std::min(QThread::idealThreadCount(), int(Sources.size()));
    for (int I = 1; I < Workers; ++I)
        Helpers << QtConcurrent::run(Work);
    // Working here also means that the batch gets done when the thread pool has no thread free; a
    // helper that starts late finds no index left and returns.
    Work();
    // This wait must come before Outcomes is read and before the function returns, because the
    // helpers write through references to its locals.
    for (QFuture<void> &Helper : Helpers)
        Helper.waitForFinished();
    // One failed picture does not stop the report: the good ones still get their lines, and the
    // exit code is then the one Cli::Fail returned for the last failure.
    int Exit = Cli::Success;
    for (int I = 0; I < Sources.size(); ++I) {
        const TOutcome &O = Outcomes[size_t(I)];
        if (O.Code != szzOK) {
            Exit = Cli::Fail(Sources[I] + QStringLiteral(": ") + O.Message);
            continue;
        }
        Cli::PrintLine(QStringLiteral("%1 %2 %3 %4 %5")
                           .arg(Sources[I])
                           .arg(O.Result.Width)
                           .arg(O.Result.Height)
                           .arg(O.Result.Pixels)
                           .arg(O.Result.NonBlack));
    }
    return Exit;
}

// Each of these commands reads, converts and writes pictures through QImage and draws no text,
// so it needs no GUI application.
Cli::TCommand PictureCommand(const QString &Name, const QString &Usage, const QString &Summary,
                             int (*Run)(const QStringList &)) {
    return {Name, Usage, Summary, false, Run, false};
}

} // namespace

// The open list of sources stands last, so the folder and the size keep the fixed indexes 0 to 2
// that PngToSzz reads.
PLV_CLI_COMMAND(PictureCommand(
    QStringLiteral("image png-to-szz"), QStringLiteral("DSTDIR W H --color RRGGBB SRC.png..."),
    QStringLiteral("resizes, flattens and writes PNG pictures as device SZZ pictures"), PngToSzz));
PLV_CLI_COMMAND(PictureCommand(QStringLiteral("image resize-png"), QStringLiteral("SRC DST W H"),
                               QStringLiteral("resizes a 32-bit PNG (-1 keeps the proportions)"),
                               ResizePng));
PLV_CLI_COMMAND(PictureCommand(QStringLiteral("image resize-bmp"), QStringLiteral("SRC DST W H"),
                               QStringLiteral("resizes a BMP by bilinear interpolation"),
                               ResizeBmp));
PLV_CLI_COMMAND(PictureCommand(QStringLiteral("image crop-bmp"),
                               QStringLiteral("SRC DST LEFT TOP W H"),
                               QStringLiteral("copies a rectangle of a BMP"), CropBmp));
// FlattenPng gives this same name to Cli::Usage, so a renamed command has to be changed in both
// places. The same goes for the other commands here.
PLV_CLI_COMMAND(PictureCommand(QStringLiteral("image flatten-png"),
                               QStringLiteral("SRC DST --color RRGGBB"),
                               QStringLiteral("draws a PNG over a colour into a BMP"), FlattenPng));
PLV_CLI_COMMAND(PictureCommand(QStringLiteral("image bmp-to-png"), QStringLiteral("SRC DST"),
                               QStringLiteral("saves a BMP as an opaque RGBA PNG"), BmpToPng));
PLV_CLI_COMMAND(PictureCommand(QStringLiteral("image merge-png"),
                               QStringLiteral("SRC MERGE DST X Y"),
                               QStringLiteral("draws one PNG over another"), MergePng));
PLV_CLI_COMMAND(PictureCommand(QStringLiteral("image to-szz"),
                               QStringLiteral("SRC DST [--mirror M] [--rotate R]"),
                               QStringLiteral("writes a BMP as a device SZZ picture"), ToSzz));
PLV_CLI_COMMAND(PictureCommand(QStringLiteral("image from-szz"),
                               QStringLiteral("SRC DST [--mirror M] [--rotate R]"),
                               QStringLiteral("reads a device SZZ picture into a BMP"), FromSzz));
