/*
 * Builds the About box in code, runs it modally and reports whether the check box was left
 * unticked. The window starts 400 pixels wide and grows to fit the longest value or the link, so
 * those are laid out first; the notice, the button and the final size are then worked out from
 * that width.
 */
#include "app/ui/About.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>

bool ShowAbout(const QString &LinkAddress, const QString &LinkCaption, const QString &ProductName,
               const QString &Company, const QString &Version, const QStringList &Lines,
               const QPixmap &Picture, bool ShowCheckBox, QWidget *Parent) {
    // Only the title bar is asked for, without a close button; Esc still ends the dialog.
    QDialog Form(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    Form.setObjectName(QStringLiteral("AboutBox"));
    Form.setWindowTitle(QStringLiteral("About"));
    QFont Bold = Form.font();
    Bold.setBold(true);
    Form.setFont(Bold);
    int Width = 400;

    auto *Image = new QLabel(&Form);
    Image->setGeometry(5, 5, 72, 72);
    Image->setPixmap(Picture.isNull() ? QPixmap() : Picture.scaled(72, 72, Qt::KeepAspectRatio));

    const struct {
        const char *Caption;
        QString Value;
        const char *Color;
        int Top;
    } Rows[] = {{"Program:", ProductName, "maroon", 5},
                {"Company:", Company, "green", 45},
                {"Version:", Version, "navy", 85}};
    for (const auto &Row : Rows) {
        auto *Caption = new QLabel(QLatin1String(Row.Caption), &Form);
        Caption->setGeometry(85, Row.Top, 80, 20);
        Caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto *Value = new QLabel(Row.Value, &Form);
        Value->setStyleSheet(QStringLiteral("color: ") + QLatin1String(Row.Color));
        // The label must take the size of its text before its right edge is measured below.
        Value->adjustSize();
        Value->move(173, Row.Top);
        if (Value->geometry().right() + 5 > Width)
            Width = Value->geometry().right() + 5;
    }
    if (!LinkAddress.isEmpty()) {
        auto *Link = new QLabel(&Form);
        // The label shows rich text, so both parts are escaped to keep characters such as & or
        // quotes from breaking the markup.
        Link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                          .arg(LinkAddress.toHtmlEscaped(), LinkCaption.toHtmlEscaped()));
        Link->setToolTip(QStringLiteral("Link to manufacturer page."));
        Link->setTextInteractionFlags(Qt::TextBrowserInteraction);
        // With this set to true the label would open the link itself and linkActivated would not
        // be emitted.
        Link->setOpenExternalLinks(false);
        QObject::connect(Link, &QLabel::linkActivated,
                         [](const QString &Url) { QDesktopServices::openUrl(QUrl(Url)); });
        Link->adjustSize();
        Link->move(163, 61);
        const int Needed = Link->geometry().right() + Link->width() / 8;
        if (Needed > Width)
            Width = Needed;
    }
    auto *Heading = new QLabel(QStringLiteral("Rights"), &Form);
    Heading->move(5, 125);
    auto *Notice = new QPlainTextEdit(Lines.join(QLatin1Char('\n')), &Form);
    Notice->setReadOnly(true);
    Notice->setStyleSheet(QStringLiteral("background: silver; font: bold 10pt Arial;"));
    Notice->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Notice->setGeometry(5, 149, Width - 10, 145);

    auto *Ok = new QPushButton(QStringLiteral("&OK"), &Form);
    Ok->setDefault(true);
    Ok->setGeometry((Width - 130) / 2, 301, 130, 25);
    QObject::connect(Ok, &QPushButton::clicked, &Form, &QDialog::accept);
    auto *Check = new QCheckBox(&Form);
    Check->setGeometry(5, 305, 30, 17);
    Check->setVisible(ShowCheckBox);
    // QRect::bottom() is one less than the true edge: 301 + 25 - 1 = 325, plus 1 and a margin of 5
    // gives a height of 331.
    Form.setFixedSize(Width, Ok->geometry().bottom() + 1 + 5);
    Form.exec();
    // The answer depends on the check box alone, so closing with Esc counts the same as "&OK".
    return !(ShowCheckBox && Check->isChecked());
}
