/*
 * Works out what kind of unit a card belongs to and turns its files into a list of screens that
 * can be drawn one by one. Open comes first: it settles the kind, lets the matching reader read
 * the card and fills the lists of stops, screens and problems. Render then takes an index into
 * Screens and passes the drawing to the reader that Open left in place, collecting the files used
 * and the problems met. RenderAll does this on several threads, and its results, in the order of
 * Screens, feed AllProblems and IndexSheet. For a refuge card there are settings lines and prompts
 * instead of screens.
 */
#include "viewer/CardView.h"

#include "gpi/GPICard.h"
#include "lantern/LanternModels.h"
#include "refuge/RefugeParams.h"
#include "refuge/RefugeRecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>

namespace {

// A missing file gives -1 and an empty one 0, so callers can test for presence with >= 0 and for a
// whole record with an exact size.
qint64 CardFileSize(const QString &Root, const QString &Name) {
    const QString Path = CardPicture::FindCardFile(Root, Name);
    return Path.isEmpty() ? -1 : QFileInfo(Path).size();
}

// The entries are compared one by one without regard to case, since a direct lookup would miss a
// folder named pis on a file system that tells case apart.
bool HasCardFolder(const QString &Root, const QString &Name) {
    for (const QString &Entry : QDir(Root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (Entry.compare(Name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The card's HardwareVer word when it has a readable 512-byte settings record, else 0.
int HardwareOf(const QString &Root) {
    QFile File(CardPicture::FindCardFile(Root, QStringLiteral("SETUP.CFG")));
    TSetUp4 SU4;
    if (File.fileName().isEmpty() || !File.open(QIODevice::ReadOnly) ||
        File.size() != qint64(sizeof(TSetUp4)) || !SU4.FromBytes(File.readAll()))
        return 0;
    return SU4.HardwareVer;
}

// The order of the tests matters. Labels go before file names, and the refuge hardware number is
// tested before the lantern files, because a refuge card has a SETUP.CFG too and would end up as a
// lantern card at the last test. That test asks only for the file's presence, so a card with a
// SETUP.CFG of the wrong size can still count as a lantern card.
TCardKind KindOf(const QString &Root, const QString &Label) {
    if (GPICard::IsGPILabel(Label))
        return TCardKind::GraphicalPI;
    if (Label == RefugeVolumeLabel || HardwareOf(Root) == RefugeHardwareVer)
        return TCardKind::Refuge;
    if (IsLanternCardLabel(Label))
        return TCardKind::Lantern;
    // A folder or a card with another label: its files tell.
    if (CardFileSize(Root, GPI::CrossFile) >= 0 || HasCardFolder(Root, QStringLiteral("PIS")) ||
        CardFileSize(Root, GPI::SetupFile) == qint64(sizeof(TGPISetup4)))
        return TCardKind::GraphicalPI;
    if (HasCardFolder(Root, QStringLiteral("VIDEO.FLR")) ||
        CardFileSize(Root, QStringLiteral("SETUP.CFG")) >= 0)
        return TCardKind::Lantern;
    return TCardKind::None;
}

// A direction outside 0 to 2 gets the nearest title: -1 gives Down and 7 gives End Of Call.
QString DirectionTitle(int Direction) {
    static const char *const Titles[] = {"Down", "Up", "End Of Call"};
    return QLatin1String(Titles[std::clamp(Direction, 0, 2)]);
}

// The whole-screen marker of a card with nothing to show.
QImage EmptyCardScreen(const QString &File) {
    QImage Screen(PreviewWidth, PreviewHeight, QImage::Format_RGB32);
    Screen.fill(Qt::black);
    QPainter Painter(&Screen);
    CardPicture::DrawMarker(Painter, Screen.rect(), File, CardPicture::Missing);
    return Screen;
}

// Each stop's three screens (down, up, end of call), named and titled as the viewer shows them.
void AppendStopScreens(const QList<int> &Stops, QList<TCardScreen> &Screens) {
    // The directions are appended in rising order, which ScreensOfStop relies on for its own
    // order. Stop 5 with direction 1 becomes stop-05-up, titled Stop 05 - Up.
    for (int Stop : Stops)
        for (int D = 0; D <= 2; ++D)
            Screens.append(
                {QStringLiteral("stop-") + TwoDigits(Stop) + QLatin1Char('-') + DirectionWord(D),
                 QStringLiteral("Stop ") + TwoDigits(Stop) + QStringLiteral(" - ") +
                     DirectionTitle(D),
                 Stop,
                 D,
                 {}});
}

} // namespace

QString CardKindText(TCardKind Kind) {
    switch (Kind) {
    case TCardKind::Lantern:
        return QStringLiteral("lantern");
    case TCardKind::GraphicalPI:
        return QStringLiteral("graphical PI");
    case TCardKind::Refuge:
        return QStringLiteral("refuge");
    case TCardKind::None:
        break;
    }
    return QStringLiteral("unknown");
}

void TCardView::Open(const QString &CardRoot, const QString &Label) {
    Root = CardRoot;
    // Whatever an earlier Open left is dropped first, both readers included, because Render
    // chooses its way by which reader is set.
    Screens.clear();
    Problems.clear();
    Stops.clear();
    Listing.clear();
    Prompts.clear();
    FLantern.reset();
    FGPI.reset();
    Kind = KindOf(Root, Label);
    switch (Kind) {
    case TCardKind::Lantern: {
        FLantern = std::make_shared<TLanternCardScreens>();
        FLantern->Read(Root);
        Problems = FLantern->Problems;
        Stops = FLantern->Stops;
        AppendStopScreens(Stops, Screens);
        break;
    }
    case TCardKind::GraphicalPI: {
        FGPI = std::make_shared<TGPICardScreens>();
        FGPI->Read(Root);
        Problems = FGPI->Problems;
        Stops = FGPI->Stops;
        AppendStopScreens(Stops, Screens);
        for (const QString &File : FGPI->SystemFiles()) {
            // The name is what stands before the first slash, without extension: JFSR/M200.SZZ
            // gives JFSR, and JNCM.SZZ gives JNCM.
            const QString Screen =
                File.section(QLatin1Char('/'), 0, 0).section(QLatin1Char('.'), 0, 0);
            Screens.append({QStringLiteral("system-") + Screen, QStringLiteral("System ") + Screen,
                            0, -1, File});
        }
        break;
    }
    case TCardKind::Refuge:
        OpenRefuge();
        break;
    case TCardKind::None:
        Problems << QStringLiteral("The card holds no unit's files: SETUP.CFG is missing");
        break;
    }
    // A card without a screen to show still gets one, saying what it lacks.
    if (Screens.isEmpty() && Kind != TCardKind::Refuge)
        Screens.append({QStringLiteral("card"), QStringLiteral("Card"), 0, -1, {}});
}

// A settings record that cannot be read does not stop the listing of prompts; each half reports
// its own problem.
void TCardView::OpenRefuge() {
    QFile File(CardPicture::FindCardFile(Root, QStringLiteral("SETUP.CFG")));
    TSetUp4 SU;
    if (File.fileName().isEmpty() || !File.open(QIODevice::ReadOnly) ||
        File.size() != qint64(sizeof(TSetUp4)) || !SU.FromBytes(File.readAll())) {
        Problems << (File.fileName().isEmpty()
                         ? QStringLiteral("SETUP.CFG is missing")
                         : QStringLiteral("SETUP.CFG is damaged: %1 bytes where the settings "
                                          "record takes %2")
                               .arg(File.size())
                               .arg(sizeof(TSetUp4)));
    } else {
        // The version is kept in hundredths: 123 is shown as 1.23.
        Listing << QStringLiteral("Serial: ") + UnpackSN(SU.SN)
                << QStringLiteral("Stop: %1").arg(SU.SU_ExNo)
                << QStringLiteral("Firmware: %1").arg(SU.FirmwareVer / 100.0, 0, 'f', 2);
        for (const TRefugeParam &P : RefugeParams())
            Listing << QLatin1String(P.Control) + QStringLiteral(": ") +
                           QString::number(ShownValue(SU, P));
    }
    // At least two digits must follow F0: F007.WAV is stop 7 and F0123.WAV stop 123, while F07.WAV
    // is passed over.
    const QRegularExpression Prompt(QStringLiteral("^F0(\\d{2,})\\.WAV$"),
                                    QRegularExpression::CaseInsensitiveOption);
    const QString Folder = CardPicture::FindCardFile(Root, QStringLiteral("PROMPTS.FLR"));
    if (!Folder.isEmpty())
        for (const QString &Name : QDir(Folder).entryList(QDir::Files, QDir::Name)) {
            const auto M = Prompt.match(Name);
            if (M.hasMatch())
                Prompts.append({M.captured(1).toInt(), QStringLiteral("PROMPTS.FLR/") + Name,
                                Folder + QLatin1Char('/') + Name});
        }
    // A missing folder and a folder without a matching file both end here with the same line.
    if (Prompts.isEmpty())
        Problems << QStringLiteral("PROMPTS.FLR holds no floor prompt");
    for (const TCardPrompt &P : Prompts)
        Stops << P.Stop;
}

int TCardView::AdCount() const {
    return FLantern ? int(FLantern->Ads.size()) : 0;
}

int TCardView::AdMilliseconds() const {
    return FLantern ? FLantern->AdMilliseconds : 0;
}

// Stop 0 is accepted as well and gives the screens that belong to no stop.
QList<int> TCardView::ScreensOfStop(int Stop) const {
    QList<int> Indexes;
    for (int I = 0; I < Screens.size(); ++I)
        if (Screens[I].Stop == Stop)
            Indexes << I;
    return Indexes;
}

TScreenPicture TCardView::Render(int Index, int AdTurn) const {
    TScreenPicture P;
    // An index out of range gives a null picture without files or problems.
    if (Index < 0 || Index >= Screens.size())
        return P;
    const TCardScreen &S = Screens[Index];
    // Stop 0 without a system file is the substitute screen that Open adds when there is nothing
    // else to show.
    if (S.Stop == 0 && S.SystemFile.isEmpty()) {
        P.Files << QStringLiteral("SETUP.CFG");
        P.Problems = Problems;
        // The marker names the first word of the last problem: "SETUP.CFG is missing" gives
        // SETUP.CFG.
        P.Picture = EmptyCardScreen(Kind == TCardKind::Lantern && !Problems.isEmpty()
                                        ? Problems.last().section(QLatin1Char(' '), 0, 0)
                                        : QStringLiteral("SETUP.CFG"));
        return P;
    }
    // At most one reader is set, as Open resets both and then makes one at most.
    if (FLantern)
        P.Picture = FLantern->Render(S.Stop, S.Direction, AdTurn, P.Files, P.Problems);
    else if (FGPI)
        P.Picture = FGPI->Render(S.SystemFile.isEmpty() ? FGPI->StopFile(S.Stop, S.Direction)
                                                        : S.SystemFile,
                                 P.Files, P.Problems);
    return P;
}

QList<TScreenPicture> TCardView::RenderAll(IProgress *Progress) const {
    QList<int> Indexes;
    for (int I = 0; I < Screens.size(); ++I)
        Indexes << I;
    Progress::Status(Progress, QStringLiteral("Drawing %1 screens").arg(Screens.size()));
    // The call returns once all screens are drawn, with the results in the order of Indexes.
    // Render runs here on several threads over the same object, so it must go on leaving the
    // members unchanged.
    return QtConcurrent::blockingMapped(Indexes, [this](int I) { return Render(I); });
}

QStringList TCardView::AllProblems(const QList<TScreenPicture> &Pictures) const {
    QStringList All;
    QSet<QString> Seen;
    // Seen answers whether a line is known and All keeps the order, so a file lacking on three
    // screens is named once, where it first came up.
    auto Add = [&](const QString &Line) {
        if (!Seen.contains(Line)) {
            Seen.insert(Line);
            All << Line;
        }
    };
    for (const QString &Line : Problems)
        Add(Line);
    for (const TScreenPicture &P : Pictures)
        for (const QString &Line : P.Problems)
            Add(Line);
    return All;
}

QImage IndexSheet(const TCardView &View, const QList<TScreenPicture> &Pictures) {
    // One row per stop (its directions side by side), then the other screens four to a row.
    QList<QList<int>> Rows;
    // The numbers gathered here index both View.Screens and Pictures, so Pictures must be in
    // screen order, as RenderAll returns it.
    QList<int> Others;
    for (int Stop : View.Stops)
        if (const QList<int> Row = View.ScreensOfStop(Stop); !Row.isEmpty())
            Rows << Row;
    for (int I = 0; I < View.Screens.size(); ++I)
        if (View.Screens[I].Stop == 0)
            Others << I;
    for (int I = 0; I < Others.size(); I += 4)
        Rows << Others.mid(I, 4);
    constexpr int Thumb = 200, Caption = 16, Pad = 6;
    int ThumbHeight = 120;
    // The tallest picture sets the height of all cells: 800 by 480 needs 200 * 480 / 800 = 120,
    // and 480 by 800 needs 333. The limit of 360 below keeps a very tall picture from stretching
    // the sheet.
    for (const TScreenPicture &P : Pictures)
        if (!P.Picture.isNull())
            ThumbHeight =
                std::max(ThumbHeight, Thumb * P.Picture.height() / std::max(1, P.Picture.width()));
    ThumbHeight = std::min(ThumbHeight, 360);
    int Columns = 1;
    for (const QList<int> &Row : Rows)
        Columns = std::max(Columns, int(Row.size()));
    const int CellW = Thumb + Pad, CellH = ThumbHeight + Caption + Pad;
    // Without any row the sheet still has room for one cell. Three columns give a width of 6 + 3 *
    // 206 = 624.
    QImage Sheet(Pad + Columns * CellW, Pad + std::max<qsizetype>(1, Rows.size()) * CellH,
                 QImage::Format_RGB32);
    Sheet.fill(QColor(40, 40, 44));
    QPainter Painter(&Sheet);
    QFont Font = Painter.font();
    Font.setPixelSize(11);
    Painter.setFont(Font);
    for (int R = 0; R < Rows.size(); ++R)
        for (int C = 0; C < Rows[R].size(); ++C) {
            const int I = Rows[R][C];
            const QRect Cell(Pad + C * CellW, Pad + R * CellH, Thumb, ThumbHeight);
            // Pictures may be shorter than the list of screens or hold null images; such a cell
            // stays blank but keeps its title.
            if (I < Pictures.size() && !Pictures[I].Picture.isNull()) {
                const QImage Small = Pictures[I].Picture.scaled(Cell.size(), Qt::KeepAspectRatio,
                                                                Qt::SmoothTransformation);
                Painter.drawImage(Cell.topLeft(), Small);
            }
            // The title turns red when the screen has problems.
            Painter.setPen(I < Pictures.size() && !Pictures[I].Problems.isEmpty()
                               ? QColor(255, 90, 90)
                               : QColor(230, 230, 230));
            // QRect's bottom is its last row inside, so one more is the first row under the
            // thumbnail.
            Painter.drawText(QRect(Cell.left(), Cell.bottom() + 1, Thumb, Caption),
                             Qt::AlignLeft | Qt::AlignVCenter, View.Screens[I].Title);
        }
    // Painting ends before the image is handed back, so no painter is still active on it.
    Painter.end();
    return Sheet;
}
