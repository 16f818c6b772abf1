// plv commands of the graphical PI: records, card writing and reading, background import and
// the symbol refresh.
#include "cli/Cli.h"
#include "cli/ConsoleProgress.h"
#include "common/ACommon.h"
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "gpi/BackgroundImages.h"
#include "gpi/GPICard.h"
#include "gpi/GPIProfile.h"
#include "gpi/GPIRecords.h"
#include "media/CardImages.h"
#include "media/CardVolume.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTextStream>
#include <cstdio>

namespace {

// Runs the graphical PI commands: default records, showing a profile folder, writing and reading a
// card, and keeping backgrounds up to date. The two folder commands work on the directory given as
// an argument, while the card commands work on the current profile in GPICurrentDir. Each function
// checks its arguments, then runs its steps in order and stops at the first error with the
// callee's message; a few lesser problems become notices and do not stop it. Long operations share
// a console progress object, and results go to stdout. This helper turns a record's fixed array of
// 16-bit words into JSON, and Count must not exceed the array's length.
QJsonArray Words(const uint16_t *Values, int Count) {
    QJsonArray Array;
    for (int I = 0; I < Count; ++I)
        Array.append(Values[I]);
    return Array;
}

int GpiDefaults(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {QStringLiteral("--vertical")}, {}, A) || A.Positional.size() != 1)
        return Cli::Usage(QStringLiteral("gpi defaults"));
    const QString Dir = ExcludeTrailingSeparator(A.Positional[0]);
    // mkpath also succeeds when the directory already exists, so an existing folder can be given,
    // and missing parents are created.
    if (!QDir().mkpath(Dir))
        return Cli::Fail(Dir + QStringLiteral("\r\ncannot be created!"));
    TGPIRecords R;
    // Both orientation fields are set before FillDefaults is called. FNewOrient is true, meaning
    // horizontal, unless --vertical was given.
    R.FChangeOrient = true;
    R.FNewOrient = !A.Has(QStringLiteral("--vertical"));
    R.FillDefaults();
    if (!R.WriteSUs(Dir))
        return Cli::Fail(QStringLiteral("The profile files could not be written into\r\n") + Dir);
    return Cli::Success;
}

int GpiShow(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {QStringLiteral("--json")}, {}, A) || A.Positional.size() != 1)
        return Cli::Usage(QStringLiteral("gpi show"));
    const QString Dir = ExcludeTrailingSeparator(A.Positional[0]);
    // An empty result means the entry was not found. Testing for the two files first gives a
    // message that names them, before CheckProfileFiles looks at the profile itself.
    if (FindEntryNoCase(Dir, GPI::SetupFile).isEmpty() ||
        FindEntryNoCase(Dir, GPI::CrossFile).isEmpty())
        return Cli::Fail(
            QStringLiteral("No graphical PI profile (SETUP.CFG and CROSS.DAT) in\r\n") + Dir);
    QString ErrStr;
    if (!GPI::CheckProfileFiles(Dir, ErrStr))
        return Cli::Fail(ErrStr);
    // Read without the default or upgrade paths: show writes nothing.
    TGPIRecords R;
    R.ReadSUs(Dir);
    const TGPISetup4 &S = R.GPISU;
    const TGPISetup &O = R.ZR35SU;
    // Address, Model and Horizontal are worked out by GPI helpers and are not plain copies of a
    // field. Whatever IsKP73 does not recognise is shown as ZR-35.
    QJsonObject Setup{{QStringLiteral("WordsToRead"), S.WordsToRead},
                      {QStringLiteral("Address"), GPI::AddressText(S)},
                      {QStringLiteral("StopFloor"), S.StopFloor},
                      {QStringLiteral("SU_Flags1"), S.SU_Flags1},
                      {QStringLiteral("Timeout"), S.Timeout},
                      {QStringLiteral("Start_Hour"), Words(S.Start_Hour, 7)},
                      {QStringLiteral("Start_Minute"), Words(S.Start_Minute, 7)},
                      {QStringLiteral("End_Hour"), Words(S.End_Hour, 7)},
                      {QStringLiteral("End_Minute"), Words(S.End_Minute, 7)},
                      {QStringLiteral("Flags2"), S.Flags2},
                      {QStringLiteral("Model"),
                       GPI::IsKP73(S) ? QStringLiteral("KP-73") : QStringLiteral("ZR-35")},
                      {QStringLiteral("Horizontal"), GPI::IsHorizontal(S)}};
    // The ZR35SU record appears in the JSON output only; the plain listing below goes through
    // Setup alone.
    QJsonObject Old{{QStringLiteral("WordsToRead"), O.WordsToRead},
                    {QStringLiteral("Installed_Location"), O.Installed_Location},
                    {QStringLiteral("Flags"), O.Flags},
                    {QStringLiteral("Timeout"), O.Timeout},
                    {QStringLiteral("Start_Hour"), Words(O.Start_Hour, 7)},
                    {QStringLiteral("Start_Minute"), Words(O.Start_Minute, 7)},
                    {QStringLiteral("End_Hour"), Words(O.End_Hour, 7)},
                    {QStringLiteral("End_Minute"), Words(O.End_Minute, 7)}};
    const QJsonObject All{{QStringLiteral("GPISU"), Setup},
                          {QStringLiteral("ZR35SU"), Old},
                          {QStringLiteral("CrossData"), Words(R.CrossData.Data, 99)}};
    if (A.Has(QStringLiteral("--json"))) {
        Cli::PrintJson(All);
        return Cli::Success;
    }
    // Lines come out in key order, as QJsonObject sorts its keys. The conversion tests array,
    // string and boolean in turn and treats the rest as a whole number, so a fractional value
    // added to Setup would need a branch of its own.
    for (auto It = Setup.begin(); It != Setup.end(); ++It) {
        const QJsonValue V = It.value();
        QString Text =
            V.isArray()
                ? QString::fromUtf8(QJsonDocument(V.toArray()).toJson(QJsonDocument::Compact))
            : V.isString() ? V.toString()
            : V.isBool()   ? (V.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                           : QString::number(V.toInt());
        // The flags read better in hexadecimal, padded to four digits: 26 becomes 001a, then 001A,
        // and is printed as 0x001A. Only the digits are upper-cased, so the x stays small.
        if (It.key() == QLatin1String("SU_Flags1"))
            Text = QStringLiteral("0x") +
                   QStringLiteral("%1").arg(V.toInt(), 4, 16, QLatin1Char('0')).toUpper();
        Cli::PrintLine(It.key() + QStringLiteral(": ") + Text);
    }
    QStringList Codes;
    // Stops count from 1 and the array from 0, so stop 1 reads Data[0] and stop 50 reads Data[49].
    // The JSON output has all 99 entries.
    for (int Stop = 1; Stop <= 50; ++Stop)
        Codes.append(QString::number(R.CrossData.Data[Stop - 1]));
    Cli::PrintLine(QStringLiteral("CrossData (stops 1-50): ") + Codes.join(QLatin1Char(' ')));
    return Cli::Success;
}

int CardGpi(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {}, {QStringLiteral("--to"), QStringLiteral("--size")}, A) ||
        !A.Positional.isEmpty() || !A.Has(QStringLiteral("--to")))
        return Cli::Usage(QStringLiteral("card gpi"));
    const QString Target = A.Value(QStringLiteral("--to"));
    bool SizeOk = true;
    // An absent --size parses as 0, which stands for "no size asked for". That is why an explicit
    // 0 has to be refused separately in the next test, together with negative numbers and text
    // that is not a number.
    const qint64 SizeMiB =
        A.Value(QStringLiteral("--size"), QStringLiteral("0")).toLongLong(&SizeOk);
    if (!SizeOk || SizeMiB < 0 || (A.Has(QStringLiteral("--size")) && SizeMiB == 0))
        return Cli::Usage(QStringLiteral("card gpi"));

    // The current profile, saved as the window saves it before a card is written.
    QString ErrStr;
    // The profile is checked, loaded and saved, and its background name read, before the target is
    // opened, so a fault in the profile is reported without touching the card.
    if (!GPI::CheckProfileFiles(GPICurrentDir, ErrStr))
        return Cli::Fail(ErrStr);
    TGPIRecords R;
    R.LoadSUs(GPICurrentDir);
    R.SaveSUs();
    TDM Data;
    QString Background;
    if (!ReadBackgroundName(Data, GPICurrentDir, Background, ErrStr))
        return Cli::Fail(ErrStr);

    auto Card = TCardVolume::Open(Target, ErrStr);
    if (!Card)
        return Cli::Fail(ErrStr);
    Cli::TConsoleProgress<> Progress;
    // Made before the size of a new image is worked out, so the size counts them.
    if (!GPIImages::MakeMissingCardImages(R.GPISU, Background, &Progress, ErrStr))
        return Cli::Fail(ErrStr);
    // Stays -1 unless a new image is created; WriteGPICard receives it either way.
    qint64 KnownSize = -1;
    // --size has an effect only when the target is an image file that does not exist yet; for a
    // device or an existing image it is ignored. A size of 512 gives 512 * 1024 * 1024 = 536870912
    // bytes.
    if (Card->IsImage() && !QFileInfo::exists(Card->Device())) {
        // A new card image is made large enough for what goes on it unless a size is asked for.
        KnownSize = SizeMiB > 0 ? SizeMiB * 1024 * 1024
                                : GPICard::ImageSizeFor(GPICard::ContentBytes(R.GPISU, Background));
        Card->SetImageSize(KnownSize);
    }
    QStringList Log;
    QString Warning;
    // The collected log is shown only on failure. A line equal to ErrStr is skipped because Fail
    // prints that text right after.
    if (!WriteGPICard(*Card, R.GPISU, Background, &Progress, Log, ErrStr, KnownSize, &Warning)) {
        for (const QString &Line : Log)
            if (!Line.isEmpty() && Line != ErrStr)
                std::fprintf(stderr, "%s\n", Line.toLocal8Bit().constData());
        return Cli::Fail(ErrStr);
    }
    // A warning leaves the exit code at Success, since the card has been written.
    if (!Warning.isEmpty())
        Progress.Notice(Warning, 0 /* mkWarning */, 5);
    // The message contains line breaks for use elsewhere; joining its parts with spaces keeps the
    // result on one line of stdout.
    Cli::PrintLine(GPICard::WriteDone.split(QStringLiteral("\r\n")).join(QLatin1Char(' ')));
    return Cli::Success;
}

int CardReadGpi(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {}, {}, A) || A.Positional.size() != 1)
        return Cli::Usage(QStringLiteral("card read-gpi"));
    QString ErrStr;
    auto Card = TCardVolume::Open(A.Positional[0], ErrStr);
    if (!Card)
        return Cli::Fail(ErrStr);
    // Profile is built on Data, so Data is declared first and is destroyed last.
    TDM Data;
    TGPIProfile Profile(Data);
    Cli::TConsoleProgress<> Progress;
    QStringList Log;
    TLoadResult Outcome = TLoadResult::Read;
    // There are two separate results: the return value says whether reading worked at all, and
    // Outcome says what kind of profile was found. Both must be checked before reporting success.
    const bool Read = Profile.ReadFromCard(*Card, &Progress, Log, ErrStr, &Outcome);
    // The stops and then the databases are closed whether or not the read succeeded, ahead of
    // every return that follows.
    Profile.CloseStops();
    Data.CloseDBs();
    // The log goes to stdout even when the read failed, so the user sees how far it got before the
    // error on stderr.
    for (const QString &Line : Log)
        Cli::PrintLine(Line);
    if (!Read)
        return Cli::Fail(ErrStr);
    // The card may bring a background made before new symbols arrived.
    int NewSymbols = 0;
    QString RefreshErr;
    // A failed refresh is only a notice here, as the card has already been read; in gpi
    // refresh-symbols the same failure ends the command.
    if (!GPIImages::RefreshSymbols(&Progress, NewSymbols, RefreshErr))
        Progress.Notice(RefreshErr, 0 /* mkWarning */, 5);
    // Tested after the refresh on purpose: a background that came with the card gets its symbols
    // even if the profile is then reported as bad.
    if (Outcome != TLoadResult::Read)
        return Cli::Fail(GPIText::BadProfile);
    Cli::PrintLine(QStringLiteral("Profile read from the card into ") + GPICurrentDir);
    return Cli::Success;
}

int RefreshSymbols(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {}, {}, A) || !A.Positional.isEmpty())
        return Cli::Usage(QStringLiteral("gpi refresh-symbols"));
    Cli::TConsoleProgress<> Progress;
    int NewSymbols = 0;
    QString ErrStr;
    if (!GPIImages::RefreshSymbols(&Progress, NewSymbols, ErrStr))
        return Cli::Fail(ErrStr);
    // Finding nothing new is a success too and prints "0 new symbols".
    Cli::PrintLine(QString::number(NewSymbols) + QStringLiteral(" new symbols"));
    return Cli::Success;
}

int ImportBackground(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {}, {}, A) || A.Positional.size() != 3)
        return Cli::Usage(QStringLiteral("gpi import-background"));
    TDM Data;
    QString ErrStr;
    if (!Data.LoadPIList(ErrStr))
        return Cli::Fail(ErrStr);
    // Rows beyond the standard list count as extra, and a shorter list gives 0 instead of a
    // negative number. If the standard were 100 rows, 103 rows would give 3 and 98 rows would give
    // 0. The count has to be taken before CloseDBs.
    const int Extra = qMax(0, Data.PIList1.RecordCount() - PIListStandardRows);
    Data.CloseDBs();
    Cli::TConsoleProgress<> Progress;
    int Images = 0;
    if (!GPIImages::ImportBackground(A.Positional[0], A.Positional[1], A.Positional[2], Extra,
                                     &Progress, ErrStr, &Images))
        return Cli::Fail(ErrStr);
    Cli::PrintLine(QString::number(Images) + QStringLiteral(" images"));
    return Cli::Success;
}

} // namespace

// No folder preparation is needed here or for gpi show, because both use the directory from the
// command line. The commands after them ask for it, as they depend on the program's own folders.
PLV_CLI_COMMAND({QStringLiteral("gpi defaults"), QStringLiteral("DIR [--vertical]"),
                 QStringLiteral("writes the graphical PI records of a default profile into DIR"),
                 false, GpiDefaults});
PLV_CLI_COMMAND({QStringLiteral("gpi show"), QStringLiteral("DIR [--json]"),
                 QStringLiteral("the graphical PI records of a profile folder"), false, GpiShow});
// --to stands outside the brackets, so a call without it is answered with "missing option --to";
// the bracketed --size may be left out.
PLV_CLI_COMMAND({QStringLiteral("card gpi"), QStringLiteral("--to TARGET [--size MIB]"),
                 QStringLiteral("writes the current graphical PI profile's card"), true, CardGpi});
PLV_CLI_COMMAND({QStringLiteral("card read-gpi"), QStringLiteral("SOURCE"),
                 QStringLiteral("reads a graphical PI card (its background package first) into "
                                "the current profile"),
                 true, CardReadGpi});
// With an empty usage text no argument is allowed, and an extra word x is reported as "unexpected
// argument 'x'".
PLV_CLI_COMMAND({QStringLiteral("gpi refresh-symbols"), QString(),
                 QStringLiteral("brings every background's device images up to date with new "
                                "symbol overlays"),
                 true, RefreshSymbols});
// The placeholders name the arguments in order, so a call with just two of them is told "missing
// argument VERTICAL.png".
PLV_CLI_COMMAND({QStringLiteral("gpi import-background"),
                 QStringLiteral("NAME HORIZONTAL.png VERTICAL.png"),
                 QStringLiteral("a custom graphical PI background with all its device images"),
                 true, ImportBackground});
