#pragma once
// The "Eject" button placed beside a card-drive selector: safe removal of the selected card.
// It flushes, unmounts and powers off the card through the disk service in the background (the
// window stays alive while the service asks for authorisation), refreshes the selector and
// reports the outcome with Finished; when nobody listens it shows the message itself.
// It is enabled only while the selector shows a real card selected and no card of that disk is
// being written or read (CardsInUse): a window that stops polling for a write empties the list,
// which disables the button too.
//     auto *Eject = new TADriveEjectButton(this);
//     Eject->SetDriveComboBox(ui->DriveCombo);
#include <QFutureWatcher>
#include <QPointer>
#include <QPushButton>

class TADriveComboBox;

class TADriveEjectButton : public QPushButton {
    Q_OBJECT
public:
    explicit TADriveEjectButton(QWidget *Parent = nullptr);
    ~TADriveEjectButton() override;
    void SetDriveComboBox(TADriveComboBox *Combo);
    // Ejects the selected card (what a click does).
    void EjectSelected();
    bool Busy() const { return FWork.isRunning(); }

signals:
    // Ok, and the lines to show ("The card sdb1 may now be removed safely." or why not).
    void Finished(bool Ok, const QString &Message);

private:
    struct TOutcome {
        bool Ok = false;
        QString Message;
    };
    void UpdateEnabled();
    void Done();
    QPointer<TADriveComboBox> FCombo;
    QFutureWatcher<TOutcome> FWork;
};
