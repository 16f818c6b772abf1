/*
 * Builds a fixed-size message box by hand: the constructor measures the text, places icon, label
 * and buttons in pixels, and wires each button to set the answer before closing. Showing the
 * dialog centres it, focuses the default button and starts the countdown, which ends in a click on
 * that same button, so a timeout and a user's click take one path. Escape is routed through the No
 * button in the same way. The answer is meant to be read after the dialog has closed.
 */
#include "common/ui/MessageDialog.h"

#include "common/ui/TATimedButton.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QStyle>

namespace {
constexpr int ButtonWidth = 100;
constexpr int ButtonHeight = 25;

// Kinds without a case of their own, mkConfirm among them, get the question mark.
QStyle::StandardPixmap KindIcon(unsigned char Kind) {
    switch (Kind) {
    case mkWarning:
        return QStyle::SP_MessageBoxWarning;
    case mkError:
        return QStyle::SP_MessageBoxCritical;
    case mkInformation:
        return QStyle::SP_MessageBoxInformation;
    default:
        return QStyle::SP_MessageBoxQuestion;
    }
}

Qt::Alignment LabelAlignment(TAlignment Alignment) {
    switch (Alignment) {
    case taLeftJustify:
        return Qt::AlignLeft;
    case taRightJustify:
        return Qt::AlignRight;
    case taCenter:
        break;
    }
    return Qt::AlignHCenter;
}
} // namespace

TMessageDialog::TMessageDialog(const QString &Text, TAlignment Alignment, unsigned char Kind,
                               int Seconds, QWidget *Parent, bool DefaultNo)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FKind(Kind),
      FSeconds(Seconds) {
    setWindowTitle(MsgKindCaption(Kind));
    setModal(true);
    QFont Bold = font();
    Bold.setBold(true);

    auto *Icon = new QLabel(this);
    const int IconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    Icon->setPixmap(style()->standardIcon(KindIcon(Kind), nullptr, this).pixmap(IconSize));
    Icon->setGeometry(5, 5, IconSize, IconSize);

    const QString Message = QString(Text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    FLabel = new QLabel(Message, this);
    FLabel->setObjectName(QStringLiteral("Msg"));
    FLabel->setFont(Bold);
    FLabel->setTextFormat(Qt::PlainText);
    FLabel->setAlignment(LabelAlignment(Alignment) | Qt::AlignTop);
    // right() is the last pixel inside the icon, hence the + 1: a 32-pixel icon at x 5 ends at 36,
    // so the label starts at 47.
    const int LabelLeft = Icon->geometry().right() + 1 + 10;
    const int LabelTop = 5;

    const QFontMetrics Metrics(Bold);
    const int Flags = int(LabelAlignment(Alignment)) | Qt::TextExpandTabs;
    QRect TextRect =
        Message.isEmpty() ? QRect() : Metrics.boundingRect(QRect(0, 0, 0, 0), Flags, Message);
    const int TextWidth = TextRect.width() + 2;
    // An empty message still gets the height of one line.
    const int TextHeight = (Message.isEmpty() ? Metrics.height() : TextRect.height()) + 2;
    int ClientWidth = LabelLeft + TextWidth + 5;
    int ClientHeight = LabelTop + TextHeight + 5;

    const int CaptionWidth = Metrics.horizontalAdvance(windowTitle());
    // Leaves 250 pixels beyond the title: a caption 60 pixels wide makes the dialog at least 310
    // wide, however short the text.
    if (ClientWidth < CaptionWidth + 250)
        ClientWidth = CaptionWidth + 250;
    int LabelWidth = ClientWidth - LabelLeft;

    const int ButtonTop = ClientHeight + 5;
    FCountdown = new TATimedButton(this);
    FCountdown->setFont(Bold);
    FCountdown->setDefault(true);
    FCountdown->setAutoDefault(true);
    if (Kind != mkConfirm) {
        FCountdown->setObjectName(QStringLiteral("OK"));
        FCountdown->setText(QStringLiteral("&OK"));
        int Left = ClientWidth / 2 - ButtonWidth / 2;
        if (ClientWidth < Left + ButtonWidth + 5) {
            const int Grow = Left + ButtonWidth + 5 - ClientWidth;
            ClientWidth += Grow;
            LabelWidth += Grow;
        }
        FCountdown->setGeometry(Left, ButtonTop, ButtonWidth, ButtonHeight);
        connect(FCountdown, &QPushButton::clicked, this, [this] {
            FAnswer = true;
            accept();
        });
    } else {
        if (ClientWidth < 2 * ButtonWidth + 20) {
            LabelWidth += 2 * ButtonWidth + 20 - ClientWidth;
            ClientWidth = 2 * ButtonWidth + 20;
        }
        // The countdown button is the default one; the other is a plain button.
        auto *Other = new QPushButton(this);
        Other->setFont(Bold);
        Other->setAutoDefault(false);
        // DefaultNo swaps which button object plays which role, so Enter and the countdown answer
        // No; on screen Yes stays left and No right.
        FYes = DefaultNo ? Other : static_cast<QPushButton *>(FCountdown);
        FNo = DefaultNo ? static_cast<QPushButton *>(FCountdown) : Other;
        FYes->setObjectName(QStringLiteral("Yes"));
        FYes->setText(QStringLiteral("&Yes"));
        // The buttons are centred on the quarter points: at a width of 400, Yes starts at 50 and
        // No at 250.
        FYes->setGeometry(ClientWidth / 4 - ButtonWidth / 2, ButtonTop, ButtonWidth, ButtonHeight);
        FNo->setObjectName(QStringLiteral("No"));
        FNo->setText(QStringLiteral("&No"));
        FNo->setGeometry(ClientWidth * 3 / 4 - ButtonWidth / 2, ButtonTop, ButtonWidth,
                         ButtonHeight);
        connect(FYes, &QPushButton::clicked, this, [this] {
            FAnswer = true;
            accept();
        });
        connect(FNo, &QPushButton::clicked, this, [this] {
            FAnswer = false;
            // The base version is called by name because the override would click this button
            // again and recurse.
            QDialog::reject();
        });
    }
    FLabel->setGeometry(LabelLeft, LabelTop, LabelWidth, TextHeight);
    ClientHeight = ButtonTop + ButtonHeight + 5;
    setFixedSize(ClientWidth, ClientHeight);
}

// Does nothing without a positive time or once the button is timed, so showing the dialog again
// does not restart the count. The time is set first because SetTimed reads it.
void TMessageDialog::StartCountdown() {
    if (FSeconds > 0 && !FCountdown->Timed()) {
        FCountdown->SetTimeSeconds(FSeconds);
        FCountdown->SetTimed(true);
    }
}

void TMessageDialog::showEvent(QShowEvent *Event) {
    QDialog::showEvent(Event);
    // Centred on the main window (or the screen when there is none).
    QWidget *Main = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
    // The dialog itself is excluded because, without a parent, the active window may be this one.
    const QRect Area = Main && Main != this ? Main->frameGeometry()
                       : screen()           ? screen()->availableGeometry()
                                            : QRect();
    if (Area.isValid())
        move(Area.center() - QPoint(width() / 2, height() / 2));
    FCountdown->setFocus();
    StartCountdown();
}

// QDialog also sends a close request here, so without a No button such a request leaves the dialog
// open.
void TMessageDialog::reject() {
    // Escape is the "&No" button; a one-button dialog has no cancel button.
    if (FNo)
        FNo->click();
}
