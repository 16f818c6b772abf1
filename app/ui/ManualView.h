#pragma once
// The manual viewer's page view: Qt PDF's own view, which draws the hits of a search over the
// pages and reports the page at the top of the view. The view lays the pages out below each
// other (page mode MultiPage), centred, with its document margins and page spacing; PageRect
// repeats that layout so the hits land on their words.
#include <QList>
#include <QPdfLink>
#include <QPdfView>
#include <QRectF>

class TManualView : public QPdfView {
    Q_OBJECT

public:
    explicit TManualView(QWidget *Parent = nullptr);

    // The hits drawn over the pages; Current is drawn stronger (-1: none).
    void SetHits(const QList<QPdfLink> &Hits, int Current);
    // Where a page lies in the scrolled document, in pixels (empty without a document).
    QRect PageRect(int Page) const;
    // A rectangle of a page in points, mapped into the viewport.
    QRectF ToViewport(int Page, const QRectF &Points) const;
    // The page shown in the middle of the view (0-based).
    int PageAtTop() const;
    // Scrolls so that page Page begins at the top, or so that Points of it is in the middle.
    void ShowPage(int Page);
    void ShowArea(int Page, const QRectF &Points);
    // The zoom the pages are drawn at (points to pixels), whatever the zoom mode.
    qreal EffectiveZoom() const;

protected:
    void paintEvent(QPaintEvent *Event) override;

private:
    QList<QPdfLink> FHits;
    int FCurrent = -1;
};
