#pragma once
// The card viewer is a window of the application, above the setup windows: they reach it through
// the opener the application registers here, so every arrow still points down. A setup window's
// "View Card" button shows the card in its drive selector in the viewer.
//
//     SetCardViewerOpener([&](const QString &Drive) { ShowCardViewer(&Main, Drive); }); // start-up
//     ConnectViewCardButton(ui->ViewCardBtn, [this] { return CardDrive; });          // a window
#include <QString>
#include <functional>

class QPushButton;

using TCardViewerOpener = std::function<void(const QString &Drive)>;

void SetCardViewerOpener(TCardViewerOpener Opener);
bool HasCardViewer();
// Shows the viewer on the card Drive (a drive id or a card image); nothing without an opener.
void OpenCardViewer(const QString &Drive);
// A click on Button opens the viewer on the drive Drive() names at that moment.
void ConnectViewCardButton(QPushButton *Button, std::function<QString()> Drive);
