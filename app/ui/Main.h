#pragma once
// The main window: banner, device pictures, menus, the start-up panels and the FTP setup panel.
// It holds no device logic; each tool window is opened through the opener registered for its
// menu item.
#include <QMainWindow>
#include <QMap>
#include <QTimer>
#include <functional>
#include <memory>

namespace Ui {
class TPLVManagerTQN;
}
class TASecurity;
class TManualsForm;

class TPLVManagerTQN : public QMainWindow {
    Q_OBJECT

public:
    explicit TPLVManagerTQN(QWidget *Parent = nullptr);
    ~TPLVManagerTQN() override;

    // Registers the window behind a menu item ("QV64LineSetup1" ...); items without one stay
    // disabled. The device pictures follow their menu items.
    void SetToolOpener(const QString &ActionName, std::function<void()> Open);
    // The data module's PI list: closed while the update check may replace it, loaded after.
    void SetPIListCloser(std::function<void()> Close) { FClosePIList = std::move(Close); }
    void SetPIListLoader(std::function<bool(QString &ErrStr)> Load) {
        FLoadPIList = std::move(Load);
    }
    void SetFirmwareDisplay(std::function<void()> Display) {
        FDisplayFirmware = std::move(Display);
    }
    void SetManualViewer(TManualsForm *Viewer) { FManuals = Viewer; }

    void DisplayFirmwareVer();
    void ShowManual(const QString &Model);
    // The installer fetched by the update check; offered when the window closes.
    void SetDownloadedInstaller(const QString &FileName);

    // Whether the first activation arms the update check (tests of other parts turn it off).
    bool RunUpdateAtStart = true;
    // The first activation's start-up work (runs once).
    void FormActivate();
    bool StartClosing() const { return FStartClose; }
    Ui::TPLVManagerTQN *Form() const { return ui.get(); }

protected:
    void changeEvent(QEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;

private:
    void FormCreate();
    void Timer1Timer();
    void RunUpdate(bool ReloadAll);
    void ResetGraphics1Click();
    void FTPSetup1Click();
    void ABtn1Click();
    void ABtn2Click();
    void ExportADBlank1Click();
    void About1Click();
    void CentrePanel(QWidget *Panel);
    void ShowFTPSettings();
    // Saves the FTP account in use; a refusal is shown and the panel shows the account kept.
    bool SaveShownFTPSettings();
    void DrawPictures();
    void Open(const QString &ActionName);

    std::unique_ptr<Ui::TPLVManagerTQN> ui;
    bool FInit = true;
    bool FLoading = true;
    bool FStartClose = false;
    bool FForceUpdate = false;
    QString StartErr;
    QString FNewProg;
    int LCnt = 0;
    QTimer Timer1;
    std::unique_ptr<TASecurity> FCipher;
    QMap<QString, std::function<void()>> FOpeners;
    std::function<void()> FClosePIList;
    std::function<bool(QString &)> FLoadPIList;
    std::function<void()> FDisplayFirmware;
    TManualsForm *FManuals = nullptr;
};
