#pragma once
// The graphical PI setup window "Graphical PI Setup Manager" for the ZR-35 and KP-73: the stop
// symbols, background and preview, the options and sleep schedule, model, installed location
// and the address library, and the card, import and refresh work with their panels. The rules
// live in the gpi core (GPIRules, GPIProfile, GPICard, BackgroundImages); this class fills the
// controls and calls them. Files by concern: ZR35SU.cpp (life cycle and profile loading),
// ZR35SUStops.cpp, ZR35SUOptions.cpp, ZR35SUCard.cpp, ZR35SUImport.cpp.
#include "gpi/GPIProfile.h"
#include "gpi/GPIRules.h"

#include <QDialog>
#include <QString>
#include <atomic>
#include <memory>

namespace Ui {
class TZR35Setup;
class TZR35Stops;
class TZR35Options;
class TZR35Panels;
} // namespace Ui
class TDM;
class QFrame;
class QImage;
class QModelIndex;
class QPdfDocument;

class TZR35Setup : public QDialog {
    Q_OBJECT

public:
    explicit TZR35Setup(TDM &Data, QWidget *Parent = nullptr);
    ~TZR35Setup() override;

    Ui::TZR35Setup *Form() const { return ui.get(); }
    Ui::TZR35Stops *StopsForm() const { return uiStops.get(); }
    Ui::TZR35Options *OptionsForm() const { return uiOptions.get(); }
    Ui::TZR35Panels *PanelsForm() const { return uiPanels.get(); }

    TGPIProfile Profile;
    TGPIRecords &Records() { return Profile.Records; }

    // Window state.
    bool FInit = true;     // the next activation reloads the window
    bool FLoading = false; // controls are being filled: change handlers do nothing
    bool FEXClosing = false;
    bool FWorking = false; // a card, import or refresh runs
    int CurStop = 0;
    std::atomic_bool FAbort = false;
    // The device pictures the import panel's preview has shown during the last import, and the
    // file of the one it shows.
    int FPreviewsShown = 0;
    QString FPreviewFile;

    // Loads the profile of SourcePath into the window (see TGPIProfile::LoadProfile); shows
    // the messages of the load and returns its outcome.
    TLoadResult LoadProfile(const QString &SourcePath, bool CopyProfile);
    void DisplayBackground();
    void DisplayPI();
    void SetButtons(bool State);

    // Event handlers, named after their controls.
    void FormActivate();
    void GPISDChange();
    void ReadSDBtnClick();
    void WriteSDBtnClick();
    void LoadDefsBtnClick();
    void ShowErrorsBtnClick();
    void ErrorDoneBtnClick();

    void StopGridCellClick(const QModelIndex &Index);
    void StopGridDblClick(const QModelIndex &Index);
    void StopComboChange(int Index);
    void DirectionClick(int Index);
    void BkGndBtnClick();

    void AddrEditChange(const QString &Text);
    void LoadAddrBtnClick();
    void SaveAddrBtnClick();
    void OptionClick(const GPIRules::TOptionBit &Bit, bool Checked);
    void DoorPosClick(int Index);
    void CB_DisFSClick();
    void CB_FSClick();
    void RG_SleepClick(int Index);
    void TimeOutEditChange(int Value);
    void RG_DaysClick(int Index);
    void CB_DaysClick(bool Checked);
    void DateTimePicker1Change();
    void DateTimePicker2Change();
    void ModelComboChange(int Index);
    void InstalledComboChange(int Index);
    void ASpinBtns1UpClick();
    void ASpinBtns1DownClick();

    void ImpCustBackBtnClick();
    void Button7Click(); // "Add Backgrounds"
    void AEdit1Change();
    void Button2Click(); // "Import Background"
    void Button1Click(); // "Abort"
    // Shows a device picture just written in the import panel's preview, fitted to it.
    void ShowImportPreview(const QImage &Picture, const QString &File);
    // The symbol refresh: new extra symbols for every custom background.
    void RefreshSymbols();

protected:
    void showEvent(QShowEvent *Event) override;
    void done(int Result) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void ConnectStops();
    void ConnectOptions();
    void ConnectCard();
    void ConnectImport();
    void FillControls();
    void FillSleepControls();
    void ShowDayTimes(int Day);
    void EnableSleepControls();
    void SetModelLabels();
    void BindStops();
    void HideStopCombo();
    void SelectStopRow(int Row);
    int CurrentDirection() const;
    void ShowPanel(QFrame *Panel, bool Show);
    void ReopenStops();
    void LoadDefaultAfterBadProfile();
    void FormClose();

    std::unique_ptr<Ui::TZR35Setup> ui;
    std::unique_ptr<Ui::TZR35Stops> uiStops;
    std::unique_ptr<Ui::TZR35Options> uiOptions;
    std::unique_ptr<Ui::TZR35Panels> uiPanels;
    TDM &FData;
    GPIRules::TPISymbols FSymbols;
    QPdfDocument *FManual = nullptr;
    bool FPassingKey = false; // a key of the stop grid is being passed to the symbol list
    QString HBack, VBack, ADPath;
    QStringList FLogLines, FCardFiles;
};
