/*
 * Draws the screens of a car from the files on its card. Read comes first: it settles the context,
 * glow colour and advertisement time from the settings record or, failing that, from the files
 * present and defaults, then lists the stops and advertisements. Render names the files for a
 * stop, direction and turn, loads them through Area or SharedArea and hands the pictures to
 * ComposeLanternScreen. Renders may overlap because they change only the picture cache, under its
 * lock; Read changes the shared state without it, so no Render may run meanwhile.
 */
#include "lantern/CardScreens.h"

#include "lantern/LanternModels.h"
#include "lantern/SetupParams.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QRegularExpression>
#include <algorithm>
#include <set>

namespace {

// The numbers the names of Folder below Root carry, for names matching Pattern (group 1).
std::set<int> NumbersIn(const QString &Root, const QString &Folder, const QString &Pattern) {
    // A set, so L005, L105 and L205 give the number 5 once, and the numbers come out ascending.
    std::set<int> Numbers;
    const QString Path = CardPicture::FindCardFile(Root, Folder);
    const QString Dir = Path.isEmpty() ? QString() : Path;
    if (Dir.isEmpty())
        return Numbers;
    const QRegularExpression Match(Pattern, QRegularExpression::CaseInsensitiveOption);
    for (const QString &Name : QDir(Dir).entryList(QDir::Files | QDir::Hidden)) {
        const auto M = Match.match(Name);
        if (M.hasMatch())
            Numbers.insert(M.captured(1).toInt());
    }
    return Numbers;
}

bool HasFolder(const QString &Root, const QString &Folder) {
    // The name filter of entryList ignores case, so a folder in lower case is found on a
    // case-sensitive file system too.
    return QFileInfo(Root + QLatin1Char('/') + Folder).isDir() ||
           !QDir(Root).entryList({Folder}, QDir::Dirs).isEmpty();
}

} // namespace

QString DirectionWord(int Direction) {
    static const char *const Words[] = {"down", "up", "eoc"};
    // A value outside the range takes the nearest word: -1 gives "down", 7 gives "eoc".
    return QLatin1String(Words[std::clamp(Direction, 0, 2)]);
}

void TLanternCardScreens::Read(const QString &CardRoot) {
    Root = CardRoot;
    Problems.clear();
    // The cache is keyed by the path within the card, so entries left from another card would be
    // drawn as this one's.
    FShared.clear();
    FBanner.clear();
    // The settings record: exactly 512 bytes; anything else is named and the defaults drawn.
    const QString Setup = CardPicture::FindCardFile(Root, QStringLiteral("SETUP.CFG"));
    QFile File(Setup);
    SetupGood = false;
    if (Setup.isEmpty()) {
        Problems << QStringLiteral("SETUP.CFG is missing");
        FBanner = QStringLiteral("SETUP.CFG");
    } else if (!File.open(QIODevice::ReadOnly) || File.size() != qint64(sizeof(TSetUp4)) ||
               !SU4.FromBytes(File.readAll())) {
        Problems << QStringLiteral("SETUP.CFG is damaged: %1 bytes where the settings record "
                                   "takes %2")
                        .arg(File.size())
                        .arg(sizeof(TSetUp4));
        FBanner = QStringLiteral("SETUP.CFG");
    } else {
        SetupGood = true;
    }
    if (SetupGood) {
        Context = CardContextOf(SU4, Root);
        GlowIndex = std::clamp(int(SU4.BackColorIdx), 0, 15);
        // SecPerAdSE shows SU_AD_TO / 40 seconds.
        AdMilliseconds = std::max(1000, int(SU4.SU_AD_TO) / 40 * 1000);
    } else {
        // What the files say: the TQN carries PNG pictures, a clock card its strip.
        Context = TCardContext();
        if (!NumbersIn(Root, QStringLiteral("VIDEO.FLR"), QStringLiteral("^L[012](\\d{2,})\\.PNG$"))
                 .empty())
            Context.ModelIndex = lmTQN;
        // Ext() depends on the model, so ModelIndex has to be settled before this lookup.
        Context.Clock =
            !CardPicture::FindCardFile(Root, QStringLiteral("VIDEO.SYS/I017") + Ext()).isEmpty();
        GlowIndex = 0;
        AdMilliseconds = 5000;
    }
    const QString Pictures = Context.TQN() ? QStringLiteral("PNG") : QStringLiteral("SZZ");
    std::set<int> StopSet = NumbersIn(Root, QStringLiteral("VIDEO.FLR"),
                                      QStringLiteral("^L[012](\\d{2,})\\.") + Pictures + '$');
    // A stop that has only an announcement is listed too; one that has both is not doubled.
    StopSet.merge(
        NumbersIn(Root, QStringLiteral("PROMPTS.FLR"), QStringLiteral("^F0(\\d{2,})\\.WAV$")));
    StopSet.erase(100); // F100 and F101 are the fixed floor prompts, not stops
    StopSet.erase(101);
    Stops = QList<int>(StopSet.begin(), StopSet.end());
    const std::set<int> AdSet = NumbersIn(Root, QStringLiteral("VIDEO.ADS"),
                                          QStringLiteral("^C0(\\d{2,})\\.") + Pictures + '$');
    Ads.clear();
    for (int Ad : AdSet)
        if (Ad > 0)
            Ads << Ad;
    // C000 is shown when no advertisement row made a picture.
    if (Ads.isEmpty())
        Ads << 0;
    if (Stops.isEmpty())
        Problems << (HasFolder(Root, QStringLiteral("VIDEO.FLR"))
                         ? QStringLiteral("VIDEO.FLR holds no PI pictures")
                         : QStringLiteral("VIDEO.FLR is missing"));
}

// Follows Context, so it holds for the PI, advertisement and system pictures of the card read; the
// clock glyphs do not use it.
QString TLanternCardScreens::Ext() const {
    return Context.TQN() ? QStringLiteral(".PNG") : QStringLiteral(".SZZ");
}

QString TLanternCardScreens::PIFile(int Stop, int Direction) const {
    // Stop 112 going up gives L1112: TwoDigits pads small numbers but does not cut large ones.
    return QStringLiteral("VIDEO.FLR/L%1").arg(std::clamp(Direction, 0, 2)) + TwoDigits(Stop) +
           Ext();
}

QString TLanternCardScreens::AdFile(int AdTurn) const {
    // The second addition and remainder bring a negative turn into range. With advertisements 1, 4
    // and 9, turn 4 gives index 1 and C004, and turn -1 gives index 2 and C009. The test for an
    // empty list avoids a division by zero.
    const int Ad = Ads.isEmpty() ? 0 : Ads[((AdTurn % Ads.size()) + Ads.size()) % Ads.size()];
    return QStringLiteral("VIDEO.ADS/C0") + TwoDigits(Ad) + Ext();
}

// Reads the file afresh on each call, as suits the PI picture, which changes with stop and
// direction. The file is listed even when it is bad, and its state goes along with the picture.
TScreenArea TLanternCardScreens::Area(const QString &File, QStringList &Files,
                                      QStringList &Problems) const {
    const CardPicture::TRead Read = CardPicture::Read(Root, File);
    Files << File;
    if (Read.State != CardPicture::Good)
        Problems << CardPicture::ProblemText(File, Read);
    return {Read.Picture, File, Read.State};
}

TScreenArea TLanternCardScreens::SharedArea(const QString &File, QStringList &Files,
                                            QStringList &Problems) const {
    CardPicture::TRead Read;
    {
        // The lock covers only the lookup and, later, the insert, so threads do not wait while
        // another reads a file. Two may then read the same file at once; the later insert replaces
        // the earlier.
        QMutexLocker Lock(&FLock);
        const auto It = FShared.constFind(File);
        if (It != FShared.constEnd())
            Read = *It;
    }
    // A failed read that gave a reason is kept as well and not tried again; its problem is still
    // reported to each screen that uses the file.
    if (Read.Picture.isNull() && Read.Reason.isEmpty()) {
        Read = CardPicture::Read(Root, File);
        QMutexLocker Lock(&FLock);
        FShared.insert(File, Read);
    }
    Files << File;
    if (Read.State != CardPicture::Good)
        Problems << CardPicture::ProblemText(File, Read);
    return {Read.Picture, File, Read.State};
}

QImage TLanternCardScreens::Render(int Stop, int Direction, int AdTurn, QStringList &Files,
                                   QStringList &ScreenProblems) const {
    // Files and ScreenProblems are added to, not cleared, so the caller passes empty lists for
    // each screen. After a Read that found no good settings record, the first entry of Problems is
    // the one about that record.
    if (!SetupGood) {
        Files << QStringLiteral("SETUP.CFG");
        ScreenProblems << Problems.value(0);
    }
    TLanternScreen S;
    S.GlowIndex = GlowIndex;
    S.Clock = Context.Clock;
    S.Banner = FBanner.isEmpty() ? QString() : FBanner + QStringLiteral(" (settings record)");
    S.Logo = SharedArea(QStringLiteral("VIDEO.SYS/I001") + Ext(), Files, ScreenProblems);
    S.PI = Area(PIFile(Stop, Direction), Files, ScreenProblems);
    S.Ad = SharedArea(AdFile(AdTurn), Files, ScreenProblems);
    if (S.Clock) {
        S.ClockStripCardSize = Context.Sizes().ClockStrip;
        S.ClockStrip = SharedArea(QStringLiteral("VIDEO.SYS/I017") + Ext(), Files, ScreenProblems);
        // The glyphs are SZZ on every model, even where the other pictures are PNG.
        for (const QString &Glyph : ClockSampleGlyphs())
            S.ClockGlyphs << SharedArea(QStringLiteral("VIDEO.3DT/") + Glyph +
                                            QStringLiteral(".SZZ"),
                                        Files, ScreenProblems);
    }
    return ComposeLanternScreen(S);
}
