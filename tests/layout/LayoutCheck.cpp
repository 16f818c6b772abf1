/*
 * Measures the widgets of a laid-out window and turns what does not fit into lines of text.
 * LayoutFaults is the only entry point: it compares the window with the bound, then walks the
 * visible descendants once, testing place and text, and keeps them in a list for a second pass
 * that looks for overlaps. The helpers change no widget; they append to the one Faults list handed
 * down by reference. All sizes are read as they are at the call, so the caller must have let
 * pending layout work finish first.
 */
#include "tests/layout/LayoutCheck.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTextDocument>

namespace {

// Room a control's own drawing may take beyond its text without cutting it.
constexpr int Slack = 1;

// Names starting with qt_ are ones Qt gives to its own inner widgets, so they count as unnamed.
// The class name always leads: a QLabel named Title reads "QLabel Title".
QString NameOf(const QWidget *W) {
    QString Name = W->objectName();
    if (Name.isEmpty() || Name.startsWith(QLatin1String("qt_")))
        Name = QStringLiteral("(unnamed)");
    return QStringLiteral("%1 %2").arg(QLatin1String(W->metaObject()->className()), Name);
}

// A line feed becomes the two characters \n, so that a text of several lines does not break up the
// fault it is quoted in.
QString Quoted(const QString &Text) {
    QString Out = Text;
    Out.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QLatin1Char('"') + Out + QLatin1Char('"');
}

// Inside a scrolled area content may lie beyond the visible part: it scrolls.
bool InsideScrolledArea(const QWidget *W, const QWidget *Window) {
    // A scrolled widget descends from the area's viewport, so the climb looks for an ancestor that
    // is its parent's viewport. An area's scroll bars do not sit under the viewport and are
    // therefore still held to the window.
    for (const QWidget *P = W->parentWidget(); P && P != Window; P = P->parentWidget())
        if (const auto *Area = qobject_cast<const QAbstractScrollArea *>(P->parentWidget()))
            if (Area->viewport() == P)
                return true;
    return false;
}

// A control of the control library that draws its own caption (a lamp).
QString CaptionOf(const QWidget *W) {
    // A widget without this property yields an invalid variant, whose string is empty, so an empty
    // result means no caption.
    return W->property("Caption").toString();
}

// The controls whose positions are compared for overlaps.
bool IsControl(const QWidget *W) {
    if (!CaptionOf(W).isEmpty())
        return true;
    // An empty label draws no text and may lie under or beside other controls without counting as
    // one.
    if (const auto *Label = qobject_cast<const QLabel *>(W))
        return !Label->text().isEmpty();
    // Frames, group boxes and tab controls are left out, since a container rightly shares its area
    // with other widgets.
    return qobject_cast<const QAbstractButton *>(W) || qobject_cast<const QComboBox *>(W) ||
           qobject_cast<const QAbstractSpinBox *>(W) || qobject_cast<const QLineEdit *>(W) ||
           qobject_cast<const QProgressBar *>(W) || qobject_cast<const QAbstractItemView *>(W);
}

// Works out the size the text needs in one of three ways (wrapped, rich without wrapping, plain)
// and compares it with the room inside the label's frame and margin.
void CheckLabel(const QLabel *Label, QStringList &Faults) {
    const QString Text = Label->text();
    if (Text.isEmpty() || !Label->pixmap().isNull())
        return;
    const QRect Room = Label->contentsRect().adjusted(Label->margin(), Label->margin(),
                                                      -Label->margin(), -Label->margin());
    QSize Needed;
    // With AutoText the label itself decides by the look of the text, so the same Qt test is used
    // here.
    const bool Rich = Label->textFormat() == Qt::RichText ||
                      (Label->textFormat() == Qt::AutoText && Qt::mightBeRichText(Text));
    if (Label->wordWrap() || Rich) {
        // A wrapped text can fold to the width it has, so its needed width stays 0 and only the
        // height counts. heightForWidth includes the margin, which Room has already lost: a height
        // of 40 with a margin of 3 leaves 34 to compare.
        const int Height = Label->heightForWidth(Label->width());
        Needed = QSize(0, Height > 0 ? Height - 2 * Label->margin() : 0);
        if (Rich && !Label->wordWrap()) {
            QTextDocument Doc;
            Doc.setDefaultFont(Label->font());
            // A text document has a margin of its own by default, which would be added to the
            // needed size on all sides.
            Doc.setDocumentMargin(0);
            Doc.setHtml(Text);
            Needed = Doc.size().toSize();
        }
    } else {
        // Line breaks add to the height here, and the & of a mnemonic is not measured.
        Needed = Label->fontMetrics().size(Qt::TextShowMnemonic, Text);
    }
    // With a Slack of 1, a text 101 pixels wide passes in a room of 100 and one of 102 is a fault.
    if (Needed.width() > Room.width() + Slack || Needed.height() > Room.height() + Slack)
        Faults.append(QStringLiteral("%1 cuts its text %2: needs %3 x %4, shows %5 x %6")
                          .arg(NameOf(Label), Quoted(Text))
                          .arg(Needed.width())
                          .arg(Needed.height())
                          .arg(Room.width())
                          .arg(Room.height()));
}

void CheckButton(const QAbstractButton *Button, QStringList &Faults) {
    if (Button->text().isEmpty())
        return;
    // Check boxes, radio buttons and other kinds are judged by the whole size hint. For a push
    // button only the height of the hint is kept.
    QSize Needed = Button->sizeHint();
    if (const auto *Push = qobject_cast<const QPushButton *>(Button)) {
        // The style's least button width (80 pixels) is no cut: what counts is whether the
        // caption fits the part of the button that draws it.
        QStyleOptionButton Option;
        Option.initFrom(Push);
        Option.text = Push->text();
        Option.icon = Push->icon();
        Option.iconSize = Push->iconSize();
        const QRect Contents =
            Push->style()->subElementRect(QStyle::SE_PushButtonContents, &Option, Push);
        const QSize Text = Push->fontMetrics().size(Qt::TextShowMnemonic, Push->text());
        const int Icon = Push->icon().isNull() ? 0 : Push->iconSize().width() + 4;
        // What the style takes around the contents is added to the caption, so the sum can be
        // compared with the full width. A caption of 50 without icon, in a button of 80 whose
        // contents are 70 wide, needs 50 + 0 + 10 = 60.
        Needed.setWidth(Text.width() + Icon + Push->width() - Contents.width());
    }
    if (Needed.width() > Button->width() + Slack || Needed.height() > Button->height() + Slack)
        Faults.append(QStringLiteral("%1 cuts its text %2: needs %3 x %4, shows %5 x %6")
                          .arg(NameOf(Button), Quoted(Button->text()))
                          .arg(Needed.width())
                          .arg(Needed.height())
                          .arg(Button->width())
                          .arg(Button->height()));
}

// Only the current item is measured, against the edit field that the style leaves beside the
// arrow; the other items of the list are not looked at.
void CheckCombo(const QComboBox *Combo, QStringList &Faults) {
    const QString Text = Combo->currentText();
    if (Text.isEmpty())
        return;
    QStyleOptionComboBox Option;
    Option.initFrom(Combo);
    Option.editable = Combo->isEditable();
    const QRect Field = Combo->style()->subControlRect(QStyle::CC_ComboBox, &Option,
                                                       QStyle::SC_ComboBoxEditField, Combo);
    const int Needed = Combo->fontMetrics().horizontalAdvance(Text);
    if (Needed > Field.width() + Slack)
        Faults.append(QStringLiteral("%1 cuts its item %2: needs %3, shows %4")
                          .arg(NameOf(Combo), Quoted(Text))
                          .arg(Needed)
                          .arg(Field.width()));
}

void CheckSpinBox(const QAbstractSpinBox *Box, QStringList &Faults) {
    // The spin box does not offer its line edit publicly, so it is found as a child. Its text
    // holds the prefix and suffix too.
    const QLineEdit *Edit = Box->findChild<QLineEdit *>();
    if (!Edit)
        return;
    const QString Text = Edit->displayText();
    // The edit's frame and its cursor take a few pixels of its width.
    const int Needed = Edit->fontMetrics().horizontalAdvance(Text) + 4;
    if (Needed > Edit->width() + Slack)
        Faults.append(QStringLiteral("%1 cuts its value %2: needs %3, shows %4")
                          .arg(NameOf(Box), Quoted(Text))
                          .arg(Needed)
                          .arg(Edit->width()));
}

void CheckGroupTitle(const QGroupBox *Box, QStringList &Faults) {
    if (Box->title().isEmpty())
        return;
    // The title is measured as one line plus 16 pixels, against the whole width of the box.
    const int Needed = Box->fontMetrics().horizontalAdvance(Box->title()) + 16;
    if (Needed > Box->width() + Slack)
        Faults.append(QStringLiteral("%1 cuts its title %2: needs %3, shows %4")
                          .arg(NameOf(Box), Quoted(Box->title()))
                          .arg(Needed)
                          .arg(Box->width()));
}

} // namespace

QStringList LayoutFaults(QWidget *Window, QSize Bound) {
    QStringList Faults;
    // The larger of the two sizes is taken in each direction, so the window's frame counts
    // wherever it is known.
    const QSize Size = Window->frameGeometry().size().expandedTo(Window->size());
    if (Size.width() > Bound.width() || Size.height() > Bound.height())
        Faults.append(QStringLiteral("the window is %1 x %2, larger than %3 x %4")
                          .arg(Size.width())
                          .arg(Size.height())
                          .arg(Bound.width())
                          .arg(Bound.height()));
    const QRect Inside = Window->rect();
    QList<QWidget *> Shown;
    for (QWidget *W : Window->findChildren<QWidget *>()) {
        // A widget on a tab page that is not current is not visible to the window and is skipped,
        // so the caller has to turn the pages. A child that is a window of its own has a separate
        // place on the screen.
        if (!W->isVisibleTo(Window) || W->isWindow())
            continue;
        Shown.append(W);
        const QRect Where(W->mapTo(Window, QPoint(0, 0)), W->size());
        if (IsControl(W) && !InsideScrolledArea(W, Window) &&
            !Inside.adjusted(-Slack, -Slack, Slack, Slack).contains(Where))
            Faults.append(QStringLiteral("%1 lies outside the window (%2, %3, %4 x %5)")
                              .arg(NameOf(W))
                              .arg(Where.x())
                              .arg(Where.y())
                              .arg(Where.width())
                              .arg(Where.height()));
        // The first matching kind decides, so a caption is only measured on a widget that is none
        // of the kinds above it.
        if (const auto *Label = qobject_cast<QLabel *>(W))
            CheckLabel(Label, Faults);
        else if (const auto *Button = qobject_cast<QAbstractButton *>(W))
            CheckButton(Button, Faults);
        else if (const auto *Combo = qobject_cast<QComboBox *>(W))
            CheckCombo(Combo, Faults);
        else if (const auto *Box = qobject_cast<QAbstractSpinBox *>(W))
            CheckSpinBox(Box, Faults);
        else if (const auto *Group = qobject_cast<QGroupBox *>(W))
            CheckGroupTitle(Group, Faults);
        else if (!CaptionOf(W).isEmpty() && W->sizeHint().width() > W->width() + Slack)
            Faults.append(QStringLiteral("%1 cuts its caption %2: needs %3, shows %4")
                              .arg(NameOf(W), Quoted(CaptionOf(W)))
                              .arg(W->sizeHint().width())
                              .arg(W->width()));
    }
    // Overlaps between the visible controls of one parent (a panel raised over the window on
    // purpose is a frame, not a control, and is not compared).
    for (int I = 0; I < Shown.size(); ++I) {
        if (!IsControl(Shown[I]))
            continue;
        // Starting at I + 1 compares a pair once. Geometry is relative to the parent, so only
        // children of the same parent can be compared.
        for (int J = I + 1; J < Shown.size(); ++J) {
            if (!IsControl(Shown[J]) || Shown[J]->parentWidget() != Shown[I]->parentWidget())
                continue;
            const QRect Common = Shown[I]->geometry().intersected(Shown[J]->geometry());
            // More than 2 pixels must be shared both ways: beside a control 100 wide at 0, a
            // neighbour at 98 shares 2 and passes, one at 97 shares 3 and is a fault if they also
            // share more than 2 in height.
            if (Common.width() > 2 && Common.height() > 2)
                Faults.append(
                    QStringLiteral("%1 and %2 overlap").arg(NameOf(Shown[I]), NameOf(Shown[J])));
        }
    }
    return Faults;
}
