// The pages of the site report: A4 in points (72 to the inch), laid out first into a list of
// drawing steps per page so that every page can say "Page n of m", then painted with QtGui's
// PDF writer. Nothing is cut between pages: a table row, a row of thumbnails or a heading with
// the first line under it moves whole to the next page.
#include "lantern/SiteReport.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <cmath>

namespace {

// Turns a collected TSiteReport into PDF pages in two passes. First Cover and Unit drive a TPager,
// which measures text, keeps the write position Y and appends TOp steps to the last page; then
// WriteReportPdf plays each page's steps through Paint. The contents list is added to the cover
// between the passes, when the page of every unit is known. Measuring and painting must agree, so
// both take fonts from FontOf and both work at the writer's 72 units to the inch. The finished
// file replaces the old one only at the final commit.
constexpr double PageW = 595.28, PageH = 841.89;
// Content stays between Top and Bottom. The running header with its rule at 44 and the footer with
// its rule at PageH - 44 lie outside that band, so moving either limit outwards makes content run
// into them.
constexpr double Left = 48, Right = PageW - 48, Top = 64, Bottom = PageH - 56;
constexpr double Width = Right - Left;

const QColor Ink(0x20, 0x24, 0x2a), Muted(0x6b, 0x72, 0x80), Rule(0xc8, 0xcd, 0xd4),
    Band(0x1f, 0x3a, 0x5f), Shade(0xee, 0xf1, 0xf5), Alarm(0xb0, 0x20, 0x20);

enum class TFontKind { Body, Small, Bold, Heading, Title, Cover, Mono };

// Each drawing step stores only the kind, and both TextHeight and Paint come here for the font. A
// size changed here therefore changes the measured and the drawn text together.
QFont FontOf(TFontKind Kind) {
    QFont F(QStringLiteral("DejaVu Sans"));
    F.setStyleHint(QFont::SansSerif);
    switch (Kind) {
    case TFontKind::Body:
        F.setPointSizeF(9);
        break;
    case TFontKind::Small:
        F.setPointSizeF(7);
        break;
    case TFontKind::Bold:
        F.setPointSizeF(9);
        F.setBold(true);
        break;
    case TFontKind::Heading:
        F.setPointSizeF(12);
        F.setBold(true);
        break;
    case TFontKind::Title:
        F.setPointSizeF(16);
        F.setBold(true);
        break;
    case TFontKind::Cover:
        F.setPointSizeF(26);
        F.setBold(true);
        break;
    case TFontKind::Mono:
        F = QFont(QStringLiteral("DejaVu Sans Mono"));
        F.setStyleHint(QFont::Monospace);
        F.setPointSizeF(6);
        break;
    }
    // No ligatures: digests and file names must copy out of the PDF letter for letter.
    F.setStyleStrategy(QFont::PreferNoShaping);
    return F;
}

// One drawing step of a page.
struct TOp {
    // Kind decides which of the other members Paint reads: Text uses all but Image, Fill only Rect
    // and Colour, Line only the top edge of Rect and Colour, Picture only Rect and Image.
    enum TKind { Text, Fill, Line, Picture } Kind = Text;
    QRectF Rect;
    QString Str;
    TFontKind Font = TFontKind::Body;
    int Flags = 0;
    QColor Colour;
    QImage Image;
};

// Holds the pages built so far and the write position on the last one. Text, Fill, HLine and Image
// draw on the last page where they are told and leave Y alone; Paragraph, Heading and Table make
// room and move Y. The drawing calls need a page to exist, so NewPage or Need comes before them.
class TPager {
public:
    explicit TPager(QPaintDevice *Device) : FDevice(Device) {}

    QList<QList<TOp>> Pages;
    double Y = Top;
    TReportLayout *Layout = nullptr;

    void NewPage() {
        Pages.append(QList<TOp>());
        Y = Top;
    }
    // Starts a new page unless Height still fits on this one.
    void Need(double Height) {
        // The first call makes the first page. An item that ends exactly at Bottom still fits.
        if (Pages.isEmpty() || Y + Height > Bottom)
            NewPage();
    }
    // Height left above the bottom margin, used to see whether the contents fit on the cover.
    double Remaining() const { return Bottom - Y; }
    int Page() const { return int(Pages.size()); }

    double TextHeight(const QString &Text, TFontKind Font, double W) const {
        // The metrics are taken for the PDF device, not the screen, so heights come out in page
        // points and lines break where the PDF will break them.
        const QFontMetricsF M(FontOf(Font), FDevice);
        // The 10000 is only a height that text will not reach; the width W alone makes the text
        // wrap, and the result is the height really used.
        return M.boundingRect(QRectF(0, 0, W, 10000), Qt::TextWordWrap | Qt::AlignLeft, Text)
            .height();
    }
    // The default flags wrap and align as TextHeight does. A caller that passes others must make
    // sure that the height it measured still holds.
    void Text(const QRectF &R, const QString &S, TFontKind Font, QColor Colour = Ink,
              int Flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap) {
        Pages.last().append(TOp{TOp::Text, R, S, Font, Flags, Colour, {}});
    }
    void Fill(const QRectF &R, QColor Colour) {
        Pages.last().append(TOp{TOp::Fill, R, {}, TFontKind::Body, 0, Colour, {}});
    }
    void HLine(double At, QColor Colour = Rule) {
        Pages.last().append(
            TOp{TOp::Line, QRectF(Left, At, Width, 0), {}, TFontKind::Body, 0, Colour, {}});
    }
    void Image(const QRectF &R, const QImage &Img, const QString &File) {
        Pages.last().append(TOp{TOp::Picture, R, {}, TFontKind::Body, 0, {}, Img});
        // The entry takes the number of the page being built. That stays right because the cover
        // is already page 1 when the first picture is placed.
        if (Layout)
            Layout->Pictures << TPlacedPicture{Page(), R, File};
    }

    // A paragraph across the full width.
    void Paragraph(const QString &S, TFontKind Font = TFontKind::Body, QColor Colour = Ink,
                   double After = 4) {
        const double H = TextHeight(S, Font, Width);
        // Need may start a page and reset Y, so the rectangle is built only after it.
        Need(H);
        Text(QRectF(Left, Y, Width, H), S, Font, Colour);
        Y += H + After;
    }
    // A section heading, kept on the page of what follows it (Next points of it).
    void Heading(const QString &S, double Next) {
        const double H = TextHeight(S, TFontKind::Heading, Width);
        // Heading uses 13 points besides its own text, 6 above and 7 below, but only the first 6
        // are added here. Next therefore has to cover the 7 below as well as the start of the
        // content.
        Need(H + 6 + Next);
        Y += 6;
        Text(QRectF(Left, Y, Width, H), S, TFontKind::Heading, Band);
        Y += H + 2;
        HLine(Y);
        Y += 5;
    }

    // A table: columns as fractions of the width, a header row repeated on every page the
    // table continues on, rows never split.
    void Table(const QStringList &Header, const QList<double> &Columns,
               const QList<QStringList> &Rows, TFontKind Font = TFontKind::Body) {
        // A row is as high as its tallest cell, wrapped to the column less 8 points, plus 5.
        // DrawRow insets text by 4 at each side and 2.5 above and below, so the two sets of
        // numbers must change together.
        const auto RowHeight = [&](const QStringList &Cells, TFontKind F) {
            double H = 0;
            for (int C = 0; C < Columns.size(); ++C)
                H = std::max(H, TextHeight(Cells.value(C), F, Columns[C] * Width - 8));
            return H + 5;
        };
        const auto DrawRow = [&](const QStringList &Cells, TFontKind F, double H, bool Shaded) {
            // The shading goes in before the texts because steps are painted in the order they are
            // added; the other way round it would cover them.
            if (Shaded)
                Fill(QRectF(Left, Y, Width, H), Shade);
            double X = Left;
            for (int C = 0; C < Columns.size(); ++C) {
                const double W = Columns[C] * Width;
                // A row with fewer cells than there are columns gets empty text for the rest.
                Text(QRectF(X + 4, Y + 2.5, W - 8, H - 5), Cells.value(C), F);
                X += W;
            }
            Y += H;
        };
        // Measured once and used for every page the table reaches. Without a header it is 0 and
        // DrawHeader does nothing.
        const double HeaderH = Header.isEmpty() ? 0 : RowHeight(Header, TFontKind::Bold);
        const auto DrawHeader = [&] {
            if (Header.isEmpty())
                return;
            DrawRow(Header, TFontKind::Bold, HeaderH, false);
            HLine(Y, Ink);
        };
        // The header waits for the first row instead of being drawn before the loop, so it cannot
        // be left alone at the foot of a page. A table without rows draws no header at all.
        bool Fresh = true;
        int Row = 0;
        for (const QStringList &Cells : Rows) {
            const double H = RowHeight(Cells, Font);
            if (Fresh || Y + H > Bottom) {
                // The first row may still fit under what is already on the page, so it asks with
                // Need for itself and the header. Later rows come here only when the page is full
                // and start a new one at once.
                if (Fresh)
                    Need(HeaderH + H);
                else
                    NewPage();
                DrawHeader();
                Fresh = false;
            }
            // Every second row is shaded, beginning with the second. The count runs on over page
            // breaks and leaves the header out.
            DrawRow(Cells, Font, H, Row++ % 2 == 1);
        }
        Y += 6;
    }

private:
    QPaintDevice *FDevice;
};

// Thumbnails: each source drawn once at twice its size on the page, onto the colour the unit
// shows it on, and kept for the next car that shows the same picture (the PDF then holds it
// once).
class TThumbnails {
public:
    QImage Get(const QString &File, QSizeF Box, QRgb Glow) {
        // Rounded up to whole pixels: a picture 43.66 points wide becomes 88 pixels, not 87.
        const QSize Pixels(int(std::ceil(Box.width() * 2)), int(std::ceil(Box.height() * 2)));
        // Size and background are part of the key because both are baked into the finished
        // thumbnail; the same file on another glow colour needs a picture of its own.
        const QString Key = QStringLiteral("%1|%2x%3|%4")
                                .arg(File)
                                .arg(Pixels.width())
                                .arg(Pixels.height())
                                .arg(Glow);
        const auto It = FCache.constFind(Key);
        if (It != FCache.constEnd())
            return *It;
        QImage Source(File);
        QImage Out;
        // A file that cannot be decoded leaves Out null, and the null image is cached too, so the
        // file is not tried again for each car.
        if (!Source.isNull()) {
            // The format has no transparency, so see-through parts of the picture are settled
            // against the glow colour here and not against the white page.
            Out = QImage(Pixels, QImage::Format_RGB32);
            Out.fill(QColor::fromRgb(Glow));
            // The painter lives only inside this block, so it has finished with Out before Out is
            // copied into the cache.
            QPainter P(&Out);
            P.setRenderHint(QPainter::SmoothPixmapTransform);
            P.drawImage(QRect(QPoint(0, 0), Pixels), Source);
        }
        FCache.insert(Key, Out);
        return Out;
    }

private:
    QHash<QString, QImage> FCache;
};

// The largest size of Aspect's shape inside Box.
QSizeF Fit(QSize Aspect, QSizeF Box) {
    // A shape with no width or height would divide by zero below, so the whole box is used
    // instead.
    if (Aspect.isEmpty())
        return Box;
    // The smaller of the two scales keeps both sides inside. A shape of 150 x 268 in a box of 44 x
    // 78 is held by its height, 78 / 268, and comes out about 43.7 wide.
    const double Scale = std::min(Box.width() / Aspect.width(), Box.height() / Aspect.height());
    return QSizeF(Aspect.width() * Scale, Aspect.height() * Scale);
}

// A grid of thumbnails with their captions; a row moves whole to the next page.
void PictureGrid(TPager &Pg, TThumbnails &Thumbs, const QList<TReportPicture> &Items, QSize Aspect,
                 QSizeF Box, int Columns, QRgb Glow) {
    const double CellW = Width / Columns;
    // All pictures of a grid get this one size, taken from the unit's settings. A source of other
    // proportions is stretched to it, as TThumbnails draws to the full rectangle.
    const QSizeF Shown = Fit(Aspect, Box);
    for (int First = 0; First < Items.size(); First += Columns) {
        // Captions are measured for the whole row before anything is drawn, because the row's
        // height must be known to decide whether it goes on the next page.
        double CaptionH = 0;
        for (int I = First; I < std::min<int>(First + Columns, Items.size()); ++I) {
            const TReportPicture &P = Items[I];
            QString Lines = P.Caption + QLatin1Char('\n') + P.Detail;
            double H = Pg.TextHeight(Lines, TFontKind::Small, CellW - 6);
            CaptionH = std::max(CaptionH, H);
        }
        const double RowH = Shown.height() + 4 + CaptionH + 10;
        Pg.Need(RowH);
        for (int I = First; I < std::min<int>(First + Columns, Items.size()); ++I) {
            const TReportPicture &P = Items[I];
            const double X = Left + (I - First) * CellW;
            // The picture is centred in its cell, so a narrower shape keeps even gaps between its
            // neighbours.
            const QRectF Frame(X + (CellW - Shown.width()) / 2, Pg.Y, Shown.width(),
                               Shown.height());
            // A file already known to be missing is not opened. Items whose other files are
            // missing still show their picture, with the caption in the alarm colour.
            const QImage Img =
                P.Missing.contains(P.File) ? QImage() : Thumbs.Get(P.File, Shown, Glow);
            if (!Img.isNull()) {
                Pg.Image(Frame, Img, P.File);
            } else {
                Pg.Fill(Frame, Shade);
                Pg.Text(Frame.adjusted(2, 2, -2, -2),
                        QStringLiteral("MISSING\n") + QFileInfo(P.File).fileName(),
                        TFontKind::Small, Alarm, Qt::AlignCenter | Qt::TextWrapAnywhere);
            }
            const QColor CaptionColour = P.Missing.isEmpty() ? Ink : Alarm;
            Pg.Text(QRectF(X + 3, Pg.Y + Shown.height() + 4, CellW - 6, CaptionH),
                    P.Caption + QLatin1Char('\n') + P.Detail +
                        (P.Missing.isEmpty() ? QString() : QStringLiteral("\n(files missing)")),
                    TFontKind::Small, CaptionColour,
                    Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap);
        }
        // Y moves once for the row, since all its cells are placed from the same Y.
        Pg.Y += RowH;
    }
}

// Times are shown in the local zone of the computer that writes the report, both for the report
// itself and for the cards.
QString WhenText(const QDateTime &When) {
    return When.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

void Cover(TPager &Pg, const TSiteReport &R) {
    Pg.NewPage();
    // The cover starts lower than other pages, so Y is set by hand after NewPage has put it at
    // Top.
    Pg.Y = 150;
    Pg.Paragraph(QStringLiteral("SITE REPORT"), TFontKind::Heading, Muted, 6);
    Pg.Paragraph(R.Site, TFontKind::Cover, Band, 16);
    Pg.HLine(Pg.Y, Band);
    Pg.Y += 14;
    int Lantern = 0, Refuge = 0;
    // Groups are told apart by their title alone: one that begins with "Refuge" is a refuge group,
    // anything else counts as a lantern group. A section that adds groups must title them to suit.
    for (const TReportGroup &G : R.Groups)
        (G.Title.startsWith(QStringLiteral("Refuge")) ? Refuge : Lantern) += 1;
    // An empty cover field prints as a dash, so it shows as not filled in.
    const auto Or = [](const QString &S) { return S.isEmpty() ? QStringLiteral("-") : S; };
    QList<QStringList> Rows{
        {QStringLiteral("Site"), R.Site},
        {QStringLiteral("Address"), Or(R.Address)},
        {QStringLiteral("Dealer"), Or(R.Dealer)},
        {QStringLiteral("Controller"), Or(R.Controller)},
        {QStringLiteral("Date of this report"), WhenText(R.Date)},
        {QStringLiteral("Program version"), QStringLiteral("PLV Manager TQN ") + R.Version},
        {QStringLiteral("Lantern groups and cars"),
         QStringLiteral("%1 groups, %2 cars").arg(Lantern).arg(R.Cars)},
    };
    // The row appears only when there are such groups; the lantern row is always printed, even
    // with 0 groups.
    if (Refuge > 0)
        Rows << QStringList{QStringLiteral("Refuge groups"), QString::number(Refuge)};
    Pg.Table({}, {0.32, 0.68}, Rows);
}

void Unit(TPager &Pg, TThumbnails &Thumbs, const TReportGroup &G, const TReportUnit &U,
          bool FirstOfGroup, QList<QStringList> &Contents) {
    // Every unit begins on a page of its own, which gives the contents one page number per unit.
    Pg.NewPage();
    // The coloured group bar stands only above the first unit of a group. It is filled before its
    // white text is added, which would be unreadable without it.
    if (FirstOfGroup) {
        const double H = Pg.TextHeight(G.Title, TFontKind::Heading, Width - 16) + 10;
        Pg.Fill(QRectF(Left, Pg.Y, Width, H), Band);
        Pg.Text(QRectF(Left + 8, Pg.Y + 5, Width - 16, H - 10), G.Title, TFontKind::Heading,
                Qt::white);
        Pg.Y += H + 10;
    }
    // The page is noted now, while the unit's first page is still the last one; after the sections
    // below Page() may be several pages further.
    Contents << QStringList{G.Title, U.Title, QString::number(Pg.Page())};
    Pg.Paragraph(U.Title, TFontKind::Title, Ink, 2);
    Pg.Paragraph(U.Subtitle, TFontKind::Small, Muted, 8);

    // Problems stand right under the title, because a unit whose records could not be read has
    // little else on its page.
    for (const QString &Problem : U.Problems)
        Pg.Paragraph(QStringLiteral("Could not be read: ") + Problem, TFontKind::Bold, Alarm);

    if (!U.Identity.isEmpty()) {
        QList<QStringList> Rows;
        for (const TReportField &F : U.Identity)
            Rows << QStringList{F.Name, F.Value.isEmpty() ? QStringLiteral("-") : F.Value};
        Pg.Heading(QStringLiteral("Unit"), 20);
        Pg.Table({}, {0.32, 0.68}, Rows);
    }
    if (!U.Summary.isEmpty()) {
        QList<QStringList> Rows;
        for (const TReportField &F : U.Summary)
            Rows << QStringList{F.Name, F.Value};
        Pg.Heading(QStringLiteral("Parameter groups"), 20);
        Pg.Table({}, {0.32, 0.68}, Rows);
    }
    if (!U.Settings.isEmpty()) {
        QList<QStringList> Rows;
        for (const TReportSetting &S : U.Settings)
            Rows << QStringList{S.Group, S.Name, S.Value};
        Pg.Heading(QStringLiteral("Settings"), 40);
        Pg.Table({QStringLiteral("Group"), QStringLiteral("Setting"), QStringLiteral("Value")},
                 {0.12, 0.50, 0.38}, Rows);
    }
    if (!U.Stops.isEmpty()) {
        const QSizeF Box =
            U.StopAspect.width() < U.StopAspect.height() ? QSizeF(44, 78) : QSizeF(78, 46);
        Pg.Heading(QStringLiteral("Stops (%1)").arg(U.Stops.size()),
                   Fit(U.StopAspect, Box).height() + 30);
        PictureGrid(Pg, Thumbs, U.Stops, U.StopAspect, Box, 8, U.Glow);
    }
    // For units that list their stops in words; CollectStops fills Stops and leaves this list
    // empty, so a lantern car skips this part.
    if (!U.StopList.isEmpty()) {
        QList<QStringList> Rows;
        for (const TReportField &F : U.StopList)
            Rows << QStringList{F.Name, F.Value};
        Pg.Heading(QStringLiteral("Stops (%1)").arg(U.StopList.size()), 40);
        Pg.Table({QStringLiteral("Stop"), QStringLiteral("Symbol and floor prompt")}, {0.2, 0.8},
                 Rows);
    }
    // The timing text alone is enough, so a car without advertisements still gets the heading with
    // a count of 0 and its timing.
    if (!U.Ads.isEmpty() || !U.AdTiming.isEmpty()) {
        Pg.Heading(QStringLiteral("Advertisements (%1)").arg(U.Ads.size()), 90);
        if (!U.AdTiming.isEmpty())
            Pg.Paragraph(U.AdTiming, TFontKind::Body, Ink, 6);
        PictureGrid(Pg, Thumbs, U.Ads, U.AdAspect, QSizeF(88, 70), 5, U.Glow);
    }
    if (U.HasLogo) {
        Pg.Heading(QStringLiteral("Logo"), 80);
        // A grid of one item, so the logo gets the same missing box, frame and caption as the
        // other pictures.
        PictureGrid(Pg, Thumbs, {U.Logo}, U.LogoAspect, QSizeF(96, 75), 5, U.Glow);
    }
    // A unit with a logo is expected to have a location message, so its absence is printed in the
    // alarm colour. A unit with neither gets no such section.
    if (U.HasLogo || !U.Messages.isEmpty()) {
        Pg.Heading(QStringLiteral("Location message"), 14);
        if (U.Messages.isEmpty())
            Pg.Paragraph(QStringLiteral("No location message is recorded for this unit."),
                         TFontKind::Body, Alarm);
        for (const QString &M : U.Messages)
            Pg.Paragraph(M);
    }
    if (U.HasCardHistory) {
        Pg.Heading(QStringLiteral("Cards written"), 30);
        // An empty history gets a sentence in place of a table with no rows.
        if (U.Cards.isEmpty()) {
            Pg.Paragraph(QStringLiteral("No card write has been recorded for this car."));
        } else {
            QList<QStringList> Rows;
            for (const TCardWrite &W : U.Cards)
                Rows << QStringList{WhenText(W.When), W.Target, QString::number(W.Files),
                                    QString::fromLatin1(W.ListSha256),
                                    W.Verified ? QStringLiteral("verified")
                                               : QStringLiteral("NOT verified")};
            Pg.Table({QStringLiteral("When"), QStringLiteral("Card"), QStringLiteral("Files"),
                      QStringLiteral("SHA-256 of the file list"), QStringLiteral("Check")},
                     {0.16, 0.14, 0.07, 0.50, 0.13}, Rows, TFontKind::Small);
        }
    }
    // Gathers the missing files of all sections with their full paths; the boxes in the grids show
    // only the file name.
    if (!U.Missing.isEmpty()) {
        Pg.Heading(QStringLiteral("Missing files (%1)").arg(U.Missing.size()), 14);
        Pg.Paragraph(QStringLiteral("These files of the unit's profile are not there; a card "
                                    "written now would lack them:"),
                     TFontKind::Body, Alarm);
        for (const QString &File : U.Missing)
            Pg.Paragraph(File, TFontKind::Small, Alarm, 1);
    }
}

// The contents on the cover, as far as they fit there.
void ContentsOnCover(TPager &Pg, const QList<QStringList> &Contents) {
    // The cover is taken out and made the only page for a moment, because TPager always draws on
    // the last page and that is now the end of the last unit.
    QList<TOp> Saved = Pg.Pages.first();
    QList<QList<TOp>> Rest = Pg.Pages.mid(1);
    Pg.Pages = {Saved};
    const double Y = Pg.Y;
    // A fixed height, below the cover's own table. Y at this point belongs to the last unit's page
    // and would be of no use here.
    Pg.Y = 470;
    Pg.Heading(QStringLiteral("Contents"), 20);
    // The height of a row of one line, with the same 5 points that Table adds to each row.
    const double RowH = Pg.TextHeight(QStringLiteral("X"), TFontKind::Body, Width) + 5;
    if (Contents.size() * RowH < Pg.Remaining())
        Pg.Table({}, {0.45, 0.45, 0.10}, Contents);
    else
        Pg.Pages = {Saved}; // too many units to list: the page headers tell the way
    // The other pages go back behind the cover in their old order, so the page numbers already
    // noted in Contents and in the layout still hold.
    Pg.Pages += Rest;
    Pg.Y = Y;
}

// Plays the steps in the order they were added, so later ones lie on top. Font, pen and colour are
// set by each step that needs them, and nothing relies on what the step before has left.
void Paint(QPainter &P, const QList<TOp> &Ops) {
    for (const TOp &Op : Ops) {
        switch (Op.Kind) {
        case TOp::Text:
            P.setFont(FontOf(Op.Font));
            P.setPen(Op.Colour);
            P.drawText(Op.Rect, Op.Flags, Op.Str);
            break;
        case TOp::Fill:
            P.fillRect(Op.Rect, Op.Colour);
            break;
        case TOp::Line:
            P.setPen(QPen(Op.Colour, 0.6));
            P.drawLine(Op.Rect.topLeft(), Op.Rect.topRight());
            break;
        case TOp::Picture:
            P.drawImage(Op.Rect, Op.Image);
            // The frame follows the image, so its line is not covered by the picture's edge.
            P.setPen(QPen(Rule, 0.5));
            P.drawRect(Op.Rect);
            break;
        }
    }
}

} // namespace

bool WriteReportPdf(const TSiteReport &Report, const QString &File, QString &ErrStr,
                    TReportLayout *Layout) {
    // Writes to a temporary file beside the target. A return before the commit drops it and leaves
    // an earlier report as it was.
    QSaveFile Out(File);
    if (!Out.open(QIODevice::WriteOnly)) {
        ErrStr = QStringLiteral("The report %1 could not be written:\r\n%2")
                     .arg(File, Out.errorString());
        return false;
    }
    QPdfWriter Writer(&Out);
    // Makes one unit a point, the measure used by all the constants here. It must be set before
    // TPager is made to measure with this device, or text heights and positions would be in
    // different scales.
    Writer.setResolution(72);
    // With no margins the origin is the corner of the sheet, which is also where the rectangles in
    // the layout are counted from.
    Writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    Writer.setTitle(QStringLiteral("Site report: ") + Report.Site);
    Writer.setCreator(QStringLiteral("PLV Manager TQN ") + Report.Version);

    // Cleared first, since TPager only appends to it and a caller may pass the same object again.
    if (Layout)
        *Layout = TReportLayout();
    TPager Pg(&Writer);
    Pg.Layout = Layout;
    TThumbnails Thumbs;
    Cover(Pg, Report);
    QList<QStringList> Contents;
    for (const TReportGroup &G : Report.Groups) {
        bool First = true;
        for (const TReportUnit &U : G.Units) {
            Unit(Pg, Thumbs, G, U, First, Contents);
            First = false;
        }
        // A group without units gets a page so that it is not silently left out. It is not entered
        // in the contents.
        if (G.Units.isEmpty()) {
            Pg.NewPage();
            Pg.Paragraph(G.Title, TFontKind::Title);
            Pg.Paragraph(QStringLiteral("This group has no units."));
        }
    }
    // Has to come after all units are laid out, as it needs their page numbers, and before
    // painting, as it changes the cover.
    ContentsOnCover(Pg, Contents);

    // Declared after the writer and the file, so it is destroyed before them on every way out.
    QPainter P;
    if (!P.begin(&Writer)) {
        ErrStr = QStringLiteral("The report %1 could not be written.").arg(File);
        return false;
    }
    const int Pages = int(Pg.Pages.size());
    for (int N = 0; N < Pages; ++N) {
        // Beginning the painter has already opened the first page; a call for page 0 would leave a
        // blank sheet in front.
        if (N > 0)
            Writer.newPage();
        // Every page names the site and its number.
        P.setFont(FontOf(TFontKind::Small));
        P.setPen(Muted);
        P.drawText(QRectF(Left, 28, Width, 14), Qt::AlignLeft | Qt::AlignVCenter,
                   Report.Site + QStringLiteral(" - site report"));
        P.drawText(QRectF(Left, 28, Width, 14), Qt::AlignRight | Qt::AlignVCenter,
                   WhenText(Report.Date));
        P.setPen(QPen(Rule, 0.6));
        P.drawLine(QPointF(Left, 44), QPointF(Right, 44));
        P.drawLine(QPointF(Left, PageH - 44), QPointF(Right, PageH - 44));
        P.setPen(Muted);
        P.drawText(QRectF(Left, PageH - 40, Width, 14), Qt::AlignLeft | Qt::AlignVCenter,
                   Report.Site);
        P.drawText(QRectF(Left, PageH - 40, Width, 14), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("Page %1 of %2").arg(N + 1).arg(Pages));
        Paint(P, Pg.Pages[N]);
    }
    // Ending the painter makes the writer finish the document. It must happen before the commit,
    // or the file put in place would lack its closing part.
    P.end();
    if (Layout)
        Layout->Pages = Pages;
    // Here the new file takes the place of the old one. When this fails, for instance because an
    // earlier write did, the old report stays.
    if (!Out.commit()) {
        ErrStr = QStringLiteral("The report %1 could not be written:\r\n%2")
                     .arg(File, Out.errorString());
        return false;
    }
    return true;
}
