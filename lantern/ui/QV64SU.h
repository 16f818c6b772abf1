#pragma once
// The lantern-line setup window "QV-64 Line Setup Manager": the model banner with the drive
// selector and the manual pane, the eight tabs and the overlay panels. It is built from five
// forms, one per concern: the window with its banner and tabs (QV64SU.ui), the SITE tab and
// the site panel (QV64SUSites.ui), the General Settings and parameter group tabs
// (QV64SUParams.ui), the ADs/PIs tab with the picture import panel (QV64SULibs.ui) and the
// WRITE FILES tab with the progress, error and format panels (QV64SUWrite.ui).
//
// The window holds no file rule of its own: the open car, its loading and its editors are
// TLanternProfile, the site tree is TSiteTree, the button rule is SetButtons (lantern/Profile.h).
#include "lantern/CardWriter.h"
#include "lantern/LanternModels.h"
#include "lantern/LocationMessage.h"
#include "lantern/Profile.h"
#include "lantern/Sites.h"

#include <QColor>
#include <QDialog>
#include <functional>
#include <memory>

namespace Ui {
class TQV64Setup;
class TQV64SUSites;
class TQV64SUParams;
class TQV64SULibs;
class TQV64SUWrite;
} // namespace Ui
class TDM;
class TAMediaPlayer;
class QTimer;
class QModelIndex;
class QPdfDocument;
class QPdfView;
class QEventLoop;
class TCardVolume;
class TImportPanel;

class TQV64Setup : public QDialog {
    Q_OBJECT

public:
    explicit TQV64Setup(TDM &Data, QWidget *Parent = nullptr);
    ~TQV64Setup() override;

    Ui::TQV64Setup *Form() const { return ui.get(); }
    Ui::TQV64SUSites *SitesForm() const { return uiSites.get(); }
    Ui::TQV64SUParams *ParamsForm() const { return uiParams.get(); }
    Ui::TQV64SULibs *LibsForm() const { return uiLibs.get(); }
    Ui::TQV64SUWrite *WriteForm() const { return uiWrite.get(); }

    // The open car: records, folder, site, group and car.
    TLanternProfile Profile;
    TLanternRecords &Records() { return Profile.Records; }

    bool FInit = true;
    bool FLoading = true;
    bool FFormat = false;
    bool BState = true;
    bool ImpNew = false;
    bool QI = false;
    bool ByPassBol = false;
    bool QVClosing = false;
    QString CurSite, CurGroupName;
    int CurGroup = 1;
    int CurCar = 0;
    int CurMC = lmWQZ3;
    QColor BColor = Qt::black;

    // Opens a car (site folder, group, car) and fills every control from its records.
    bool LoadProfile(const QString &SourcePath, int Group, int Car);
    // Enables or disables the working controls (lantern/Profile.h decides which).
    void SetButtons(bool ButtonState);
    // Rebuilds the four summary lines of the parameter groups.
    void DisplayParameters();

protected:
    void showEvent(QShowEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;
    void reject() override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    // Window, banner, tabs and manual (QV64SU.cpp).
    void FormCreate();
    void FormActivate();
    void FormClose();
    void PageControl1Change(int Index);
    void ModelComboChange();
    void ShowManual(bool Show);
    // Shows a PDF (the manual or a site report) in the manual panel over the tabs.
    void ShowManualPanel(QPdfDocument *Document);
    // "Site Report...": the open site's report, saved where the technician says and shown.
    void SiteReportClick();
    void CentrePanel(QWidget *Panel);
    void SetTabsEnabled(bool Enabled);
    void HidePanels();

    // Sites, groups and cars (QV64SUSites.cpp).
    void ConnectSites();
    void OpenSiteClick();
    void FillSiteCombo(const QString &Current);
    void SiteComboChange();
    void SiteNameChange();
    void CreateSiteClick();
    void ChangeSiteClick();
    void RemoveSiteClick();
    void FillGroups(const QString &Current);
    void SelGroupClick();
    void GroupEditChange();
    void CreateGroupClick();
    void ChangeGroupClick();
    void RemoveGroupClick();
    void FillCars(int Current);
    void SelCarClick();
    void CreateCarClick();
    void RemoveCarClick();
    void LoadDefSiteBtnClick();
    void SelSiteClick();
    void OpenSiteCancelClick();
    void ResetSiteSelection();
    // Opens the chosen car and the tabs (false when it could not be loaded).
    bool OpenCurrentCar();
    void SDDriveLabelDblClick();
    void ClearGroupPart();
    void ClearCarPart();
    void ShowCarLabels();
    void IdentityChanged();
    void ControllerComboChange();

    // Parameter editors and General Settings (QV64SUParams.cpp).
    void ConnectEditors();
    void EditorChanged(const QString &Control, int Value);
    void FillEditors();
    void DisplayPhoneNumbers();
    void BGColorClick();
    void ShowClockCheckClick();
    void Use10CBClick();

    // ADs/PIs tab (QV64SULibs.cpp).
    void FillADCombo();
    void BindLists();
    void UnbindLists();
    // The tab's events, its preview and "Play PI" (QV64SULibs.cpp).
    void ConnectLibs();
    void SlotCountChange(bool Ads, int Value);
    void GridClick(bool Ads, const QModelIndex &Index);
    void GridDblClick(bool Ads, const QModelIndex &Index);
    void SelectorChange(bool Ads);
    void RefreshPreview();
    void ImportAdBtnClick();
    void ShowNextImport();
    void AEdit1KeyUp();
    void ABtn1Click();
    void ABtn2Click();
    void FinishImport();
    void ImportLogoBtnClick();
    void UseDefLogoClick();
    void AKCEditChange();
    void PlayPIBtnClick();
    void PlayNextPrompt();
    void FinishPlayPI();
    int CurPI = 0, CurAd = 0;
    QStringList FImportQueue, FPromptQueue;
    TAMediaPlayer *FPIPlayer = nullptr; // owned by the window
    QTimer *FPIGuard = nullptr;

    // Site archive import, a unit's card into a car, Quick Import and the import panel's waits
    // (QV64SUImport.cpp).
    friend class TImportPanel;
    void ConnectImport();
    void ReadCardState();
    bool CardHoldsUnit() const { return ImpNew || FCardNewTables || FCardOldTables; }
    // The chosen card drive's volume; null with ErrStr when none is chosen or it cannot be opened.
    std::unique_ptr<TCardVolume> OpenImportCard(QString &ErrStr);
    void ImportSiteClick();
    void ExchangeBtnClick();
    void ImpOldSDBtnClick();
    void QIBtnClick();
    void ConvertCardIntoCar();
    bool WaitForSave();
    // A close asked for while a card is converted waits for the conversion's end.
    bool DeferCloseForImport();
    bool FImportPending = false, FConverting = false, FCloseAfterImport = false;
    bool FCardNewTables = false, FCardOldTables = false;
    QEventLoop *FSaveWait = nullptr;
    QTimer *FImportPause = nullptr;
    QString FProfileFolder; // where the last site archive was chosen

    // WRITE FILES tab and its panels (QV64SUWrite.cpp).
    void ConnectWrite();
    void QVSDChange();
    void ShowErrorPanel();
    void WriteProfileBtnClick();
    void WriteSetupClick();
    void ExportFWBtnClick();
    void WriteUSBDriverClick();
    // Runs one write of the card writer on the chosen drive with the progress, format and error
    // panels, drive polling stopped and the working controls disabled meanwhile.
    bool RunCardWrite(const std::function<bool(TCardVolume &, IProgress *, QString &)> &Write);
    TLanternCardWriter FWriter;

    // The single-file exports of the ADs/PIs and General Settings tabs (QV64SUExports.cpp).
    void ConnectExports();
    void ExportPIBtnClick();
    void ExportAdBtnClick();
    void ExportLogoBtnClick();
    void ExportAKCBtnClick();

    // The location message panel of the General Settings tab (QV64SULocation.cpp).
    void ConnectLocation();
    // The message engine of the open car (made, or moved to the open car's folder); null while no
    // car is open.
    TLocationMessage *LocationMessage();
    std::unique_ptr<TLocationMessage> FLocMsg;

    TDM &FData;
    TSiteTree FTree;
    std::unique_ptr<Ui::TQV64Setup> ui;
    std::unique_ptr<Ui::TQV64SUSites> uiSites;
    std::unique_ptr<Ui::TQV64SUParams> uiParams;
    std::unique_ptr<Ui::TQV64SULibs> uiLibs;
    std::unique_ptr<Ui::TQV64SUWrite> uiWrite;
    // The concern forms' own top-level widgets: their pages and panels move into the window.
    QWidget *FSitesRoot = nullptr, *FParamsRoot = nullptr, *FLibsRoot = nullptr,
            *FWriteRoot = nullptr;
    QPdfDocument *FManual = nullptr;
    QPdfDocument *FReport = nullptr;
    QPdfView *FManualView = nullptr;
    int FLastTab = 0;
    bool FClosed = false;
    // A card write is running: the window refuses to close until it ends.
    bool FWriting = false;
    bool FImportingSite = false; // a site archive is being imported: the window does not close
    bool RefuseCloseWhileWriting();
};

// The contrast of two colours (1 to 21, as for readable text), and the caption colour of a
// disabled button: Text faded towards Back while a contrast of 3:1 remains.
double ContrastRatio(const QColor &A, const QColor &B);
QColor DisabledCaption(const QColor &Back, const QColor &Text);

// Shows the picture File in Label scaled to fit the label (a 960 x 800 ad in a panel a quarter
// of that size), its proportions kept.
class QLabel;
void ShowFitted(QLabel *Label, const QString &File);

// Opens the window modally from the main window (one window for the whole run).
void ShowQV64Setup(TQV64Setup &Window);
