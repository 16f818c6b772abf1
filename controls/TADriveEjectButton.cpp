/*
 * Runs the ejection on a pool thread and brings its outcome back to the UI thread in Done.
 * UpdateEnabled works out the enabled state afresh from the selector, FWork and CardsInUse, so
 * each signal that may affect it simply calls that one method.
 */
#include "controls/TADriveEjectButton.h"

#include "common/Dialogs.h"
#include "controls/TADriveComboBox.h"
#include "media/CardVolume.h"
#include "media/UDisksDrive.h"

#include <QMetaMethod>
#include <QtConcurrent/QtConcurrentRun>

TADriveEjectButton::TADriveEjectButton(QWidget *Parent) : QPushButton(tr("Eject"), Parent) {
    setToolTip(tr("Safely remove the selected card"));
    setEnabled(false);
    connect(this, &QPushButton::clicked, this, &TADriveEjectButton::EjectSelected);
    connect(&FWork, &QFutureWatcher<TOutcome>::finished, this, &TADriveEjectButton::Done);
    connect(&CardsInUse(), &TCardsInUse::Changed, this, &TADriveEjectButton::UpdateEnabled);
}

TADriveEjectButton::~TADriveEjectButton() {
    FWork.waitForFinished();
}

void TADriveEjectButton::SetDriveComboBox(TADriveComboBox *Combo) {
    if (FCombo)
        disconnect(FCombo, nullptr, this, nullptr);
    FCombo = Combo;
    if (FCombo) {
        connect(FCombo, &TADriveComboBox::OnChange, this, &TADriveEjectButton::UpdateEnabled);
        connect(FCombo, &TADriveComboBox::Polled, this, &TADriveEjectButton::UpdateEnabled);
        connect(FCombo, &QComboBox::currentIndexChanged, this, &TADriveEjectButton::UpdateEnabled);
    }
    UpdateEnabled();
}

void TADriveEjectButton::UpdateEnabled() {
    const QString Id = FCombo ? FCombo->Drive() : NoDrive;
    // Card images, recognised by their .img ending in either case, are files with no device to
    // remove, so the button stays off for them.
    setEnabled(!Busy() && FCombo && FCombo->currentIndex() >= 0 && Id != NoDrive && !Id.isEmpty() &&
               !Id.endsWith(QStringLiteral(".img"), Qt::CaseInsensitive) &&
               !CardsInUse().Holds(Id));
}

void TADriveEjectButton::EjectSelected() {
    // This method is public, so it repeats the button's own test for callers that do not come
    // through a click.
    if (!FCombo || Busy() || !isEnabled())
        return;
    const QString Id = FCombo->Drive();
    if (Id == NoDrive || Id.isEmpty())
        return;
    setEnabled(false);
    // Only a copy of the id goes to the worker, which therefore touches neither the button nor the
    // selector.
    FWork.setFuture(QtConcurrent::run([Id] {
        QStringList Lines;
        QString Err;
        const bool Ok = EjectCardDrive(Id, Lines, Err);
        if (!Ok)
            Lines.append(Err);
        return TOutcome{Ok, Lines.join(QStringLiteral("\r\n"))};
    }));
}

void TADriveEjectButton::Done() {
    const TOutcome Outcome = FWork.result();
    // The selector is refreshed first, so that UpdateEnabled judges the list as it stands after
    // the attempt.
    if (FCombo)
        FCombo->UpdateList();
    UpdateEnabled();
    if (isSignalConnected(QMetaMethod::fromSignal(&TADriveEjectButton::Finished))) {
        emit Finished(Outcome.Ok, Outcome.Message);
        return;
    }
    ShowMsg(Outcome.Message, taCenter, Outcome.Ok ? mkInformation : mkError, Outcome.Ok ? 5 : 10);
}
