#pragma once
// The window "Current FIRMWARE": the firmware version available locally for each device family
// with its release notes.
#include <QDialog>
#include <memory>

namespace Ui {
class TFirmwareForm;
}
class QLabel;
class QPlainTextEdit;

class TFirmwareForm : public QDialog {
    Q_OBJECT

public:
    explicit TFirmwareForm(QWidget *Parent = nullptr);
    ~TFirmwareForm() override;

    // Refreshes the seven versions from the firmware folders and puts the release notes into
    // the memos (the main window runs it on its first activation).
    void DisplayFirmwareVer();
    // Shows each family's version in its label.
    void ShowVersions();
    // Help > "Current Version Info": refresh, show the versions and run the window modally.
    void CurVerInfo();

    QLabel *VersionLabel(int Family) const;
    QPlainTextEdit *Memo(int Family) const;

private:
    std::unique_ptr<Ui::TFirmwareForm> ui;
};

// Runs "Current Version Info" on the program's one firmware window, created on first use as a
// child of Parent.
void ShowFirmwareForm(QWidget *Parent);
