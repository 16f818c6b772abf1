/*
 * Adds search marks and page jumps to the PDF view. PageRect works out where a page lies in the
 * scrolled content, repeating the base view's own layout, and the other methods build on it:
 * ToViewport takes off the scroll position for paintEvent, while ShowPage and ShowArea turn a
 * place into a scroll value. If PageRect and the base view disagree, marks and jumps miss their
 * target.
 */
#include "app/ui/ManualView.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPdfDocument>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace {
// Pixels per point at zoom 1, as the view computes it.
qreal ScreenResolution() {
    QScreen *Screen = QGuiApplication::primaryScreen();
    // At 96 dots per inch a point is 1.333 pixels, so a page 612 points wide becomes 816 pixels.
    // The same 96 is assumed when there is no screen.
    return Screen ? Screen->logicalDotsPerInch() / 72.0 : 96.0 / 72.0;
}

QSize PageSizeAt(const QPdfView *View, int Page, qreal Zoom) {
    return QSizeF(View->document()->pagePointSize(Page) * ScreenResolution() * Zoom).toSize();
}
} // namespace

TManualView::TManualView(QWidget *Parent) : QPdfView(Parent) {}

void TManualView::SetHits(const QList<QPdfLink> &Hits, int Current) {
    FHits = Hits;
    // An index that matches no hit, such as -1, leaves each mark in the plain colour.
    FCurrent = Current;
    viewport()->update();
}

qreal TManualView::EffectiveZoom() const {
    if (!document() || document()->pageCount() == 0)
        return zoomFactor();
    if (zoomMode() == ZoomMode::Custom)
        return zoomFactor();
    // Fit to width: the widest page fills the viewport less the margins.
    const QSize Natural = PageSizeAt(this, 0, 1.0);
    if (Natural.width() <= 0)
        return 1.0;
    const int Room = viewport()->width() - documentMargins().left() - documentMargins().right();
    // With room for 1224 pixels, a page 816 pixels wide at zoom 1 gives a zoom of 1.5.
    return qreal(Room) / qreal(Natural.width());
}

QRect TManualView::PageRect(int Page) const {
    const QPdfDocument *Doc = document();
    if (!Doc || Doc->status() != QPdfDocument::Status::Ready || Page < 0 ||
        Page >= Doc->pageCount())
        return {};
    // The sizes as the view makes them: natural size, then the fit factor for fit to width.
    auto SizeOf = [&](int P) {
        // Each page is fitted by its own width, so pages of different widths all fill the room.
        // The size is rounded to whole pixels before the factor is applied; the other order could
        // end a pixel off.
        if (zoomMode() == ZoomMode::FitToWidth) {
            QSize Size = PageSizeAt(this, P, 1.0);
            if (Size.width() > 0)
                Size *= qreal(viewport()->width() - documentMargins().left() -
                              documentMargins().right()) /
                        qreal(Size.width());
            return Size;
        }
        return PageSizeAt(this, P, zoomFactor());
    };
    // All pages are measured, not just those above, because narrower pages are centred in the
    // width of the widest.
    int Widest = 0;
    for (int P = 0; P < Doc->pageCount(); ++P)
        Widest = std::max(Widest, SizeOf(P).width());
    const int Total = Widest + documentMargins().left() + documentMargins().right();
    int Y = documentMargins().top();
    for (int P = 0; P < Page; ++P)
        Y += SizeOf(P).height() + pageSpacing();
    const QSize Size = SizeOf(Page);
    // With a total of 828 and a page of 816, a viewport of 1000 puts the page at x = 92; a
    // viewport of 600 is narrower than the total, so x is 6.
    const int X = (std::max(Total, viewport()->width()) - Size.width()) / 2;
    return QRect(QPoint(X, Y), Size);
}

QRectF TManualView::ToViewport(int Page, const QRectF &Points) const {
    const QRect Rect = PageRect(Page);
    const QSizeF PointSize = document() ? document()->pagePointSize(Page) : QSizeF();
    if (Rect.isEmpty() || PointSize.isEmpty())
        return {};
    // The scale comes from the rounded page rectangle, so marks follow the page as it is drawn and
    // not the exact zoom.
    const qreal Sx = Rect.width() / PointSize.width(), Sy = Rect.height() / PointSize.height();
    return QRectF(Rect.left() + Points.left() * Sx - horizontalScrollBar()->value(),
                  Rect.top() + Points.top() * Sy - verticalScrollBar()->value(),
                  Points.width() * Sx, Points.height() * Sy);
}

int TManualView::PageAtTop() const {
    const QPdfDocument *Doc = document();
    if (!Doc)
        return 0;
    // The page in the middle of the view is the one being read.
    const int Top = verticalScrollBar()->value() + viewport()->height() / 2;
    // The spacing is counted to the page above it, so a middle line that falls in the gap still
    // finds that page.
    for (int P = 0; P < Doc->pageCount(); ++P)
        if (PageRect(P).bottom() + pageSpacing() >= Top)
            return P;
    return std::max(0, Doc->pageCount() - 1);
}

void TManualView::ShowPage(int Page) {
    const QRect Rect = PageRect(Page);
    // The top margin is left visible above the page. The scroll bar limits the value to its range,
    // so the last page may not reach the top.
    if (!Rect.isEmpty())
        verticalScrollBar()->setValue(Rect.top() - documentMargins().top());
}

void TManualView::ShowArea(int Page, const QRectF &Points) {
    const QRect Rect = PageRect(Page);
    const QSizeF PointSize = document() ? document()->pagePointSize(Page) : QSizeF();
    if (Rect.isEmpty() || PointSize.isEmpty())
        return;
    const qreal Sy = Rect.height() / PointSize.height();
    const int Middle = Rect.top() + int(Points.center().y() * Sy);
    // Puts the middle of the area at half height: a middle of 1300 in a viewport 600 high scrolls
    // to 1000.
    verticalScrollBar()->setValue(Middle - viewport()->height() / 2);
}

void TManualView::paintEvent(QPaintEvent *Event) {
    // The page is painted first, so the translucent marks lie over the text.
    QPdfView::paintEvent(Event);
    if (FHits.isEmpty())
        return;
    QPainter Painter(viewport());
    for (int I = 0; I < FHits.size(); ++I) {
        const QPdfLink &Hit = FHits[I];
        const bool Current = I == FCurrent;
        const QColor Fill = Current ? QColor(255, 140, 0, 120) : QColor(255, 230, 0, 100);
        // The glyph boxes of a hit make one mark per line.
        QList<QRectF> Lines;
        for (const QRectF &Points : Hit.rectangles()) {
            auto Same = std::find_if(Lines.begin(), Lines.end(), [&](const QRectF &L) {
                // Two boxes share a line when their centres differ by less than half the glyph
                // height: for a height of 12, by less than 6. Their boxes are then joined into
                // one.
                return std::abs(L.center().y() - Points.center().y()) < Points.height() / 2;
            });
            if (Same == Lines.end())
                Lines.append(Points);
            else
                *Same = Same->united(Points);
        }
        for (const QRectF &Points : Lines) {
            // The extra pixel is added after the conversion, so the border keeps its width at each
            // zoom.
            const QRectF Rect = ToViewport(Hit.page(), Points).adjusted(-1, -1, 1, 1);
            if (Rect.isEmpty() || !Rect.intersects(viewport()->rect()))
                continue;
            Painter.fillRect(Rect, Fill);
            if (Current) {
                Painter.setPen(QPen(QColor(200, 80, 0), 1.5));
                Painter.drawRect(Rect);
            }
        }
    }
}
