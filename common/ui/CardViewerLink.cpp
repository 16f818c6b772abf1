/*
 * Keeps one program-wide callback for showing a card; buttons look it up at click time, so they
 * may be connected before it is registered.
 */
#include "common/ui/CardViewerLink.h"

#include <QPushButton>

namespace {

TCardViewerOpener &Opener() {
    static TCardViewerOpener Registered;
    return Registered;
}

} // namespace

void SetCardViewerOpener(TCardViewerOpener Opener_) {
    Opener() = std::move(Opener_);
}

bool HasCardViewer() {
    return bool(Opener());
}

void OpenCardViewer(const QString &Drive) {
    if (Opener())
        Opener()(Drive);
}

void ConnectViewCardButton(QPushButton *Button, std::function<QString()> Drive) {
    Button->setToolTip(QStringLiteral("Shows what the card in the drive will show on the unit"));
    // Button as the context object ends the connection together with the button.
    QObject::connect(Button, &QPushButton::clicked, Button,
                     [Drive = std::move(Drive)] { OpenCardViewer(Drive()); });
}
