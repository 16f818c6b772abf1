/*
 * Counts down in one-second single-shot steps; each tick either rearms the timer or clicks the
 * button, so listeners see an ordinary click.
 */
#include "common/ui/TATimedButton.h"

TATimedButton::TATimedButton(QWidget *Parent) : QPushButton(Parent) {
    FTimer.setSingleShot(true);
    FTimer.setInterval(1000);
    connect(&FTimer, &QTimer::timeout, this, &TATimedButton::Tick);
}

void TATimedButton::SetTimed(bool Value) {
    FTimed = Value;
    if (!Value) {
        if (FTimer.isActive()) {
            FTimer.stop();
            setText(FCaption);
        }
        return;
    }
    // A disabled button keeps the flag but starts no countdown.
    if (!isEnabled())
        return;
    FCaption = text().isEmpty() ? QStringLiteral(" ") : text();
    // With 5 seconds the caption shows 5 down to 1, and the fifth tick clicks.
    FRemaining = FTimeSeconds - 1;
    ShowRemaining();
    FTimer.start();
}

void TATimedButton::ShowRemaining() {
    setText(FCaption + QStringLiteral(" - ") + QString::number(FRemaining + 1));
}

void TATimedButton::Tick() {
    if (FRemaining <= 0) {
        click();
        return;
    }
    --FRemaining;
    ShowRemaining();
    FTimer.start();
}
