#pragma once
// The QV-64-RFG-H hall refuge unit setup window: sites and groups (site panel), the stop and
// its symbol (location panel), the unit's parameters (setup panel), the card write with its
// progress and error panels, and the manual. The window holds no file format: records, stop
// table, sites and the card come from the refuge core (refuge/*.h). The open group's records
// live in R; its folder (CurPath) is the lasting copy.
#include "data/DataMod.h"
#include "refuge/RefugeCard.h"
#include "refuge/RefugeRecords.h"
#include "refuge/RefugeSites.h"

#include <QDialog>
#include <memory>

namespace Ui {
class TQV64RFGSetup;
}
class QFrame;
class QSpinBox;
class QPdfDocument;
class QPdfView;

class TQV64RFGSetup : public QDialog {
    Q_OBJECT

public:
    // Data is the data module of the run (its PI list must be loaded).
    explicit TQV64RFGSetup(TDM &Data, QWidget *Parent = nullptr);
    ~TQV64RFGSetup() override;
    Ui::TQV64RFGSetup *Form() const { return ui.get(); }

    // The open group's records (IDR and SetUp) and the window state.
    TRefugeRecords R;
    QString CurPath; // the open group's folder; empty when none
    QString CurSite;
    int CurGroup = 1;
    QString CurGroupName;
    bool FInit = true;
    bool FLoadDef = false;
    bool FLoading = true;
    bool BState = true;
    bool QVClosing = false;
    bool FWriting = false;       // a card write runs: the window does not close
    bool FImportingSite = false; // a site archive is being imported: the same
    TRefugeCardWriter Writer;

    int CurStopNo() const;
    bool LoadProfile(const QString &SourcePath, int Group, int Car);
    void ReadSUs(const QString &SourcePath);
    void WriteSUs(const QString &DestPath);
    void SetButtons(bool ButtonState);
    QString DisplayPhoneNo();

    // Event handlers (also driven by the tests).
    void QVSDChange();
    void SDDriveLabelDblClick();
    void WriteProfileBtnClick();
    void ShowErrorsBtnClick();
    void ErrorDoneBtnClick();
    void OpenSiteClick();
    void ImportSiteClick();
    void ExchangeBtnClick();
    void SiteComboChange();
    void SiteNameChange();
    void CreateSiteClick();
    void ChangeSiteClick();
    void RemoveSiteClick();
    void SelGroupClick();
    void GroupEditChange();
    void CreateGroupClick();
    void ChangeGroupClick();
    void RemoveGroupClick();
    void SelSiteClick();
    void OpenSiteCancelClick();
    void CurStopChange();
    void PIComboChange();

protected:
    void showEvent(QShowEvent *Event) override;
    void done(int Result) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void FormActivate();
    void FormClose();
    void ConnectSites();
    void ConnectParams();
    void ConnectCard();
    // Parameters.
    void ShowParams();
    void ParamChange(QSpinBox *Box);
    void TextEditChange();
    void ShowFirmware();
    // Sites.
    void ResetSite(bool KeepSiteList);
    void FillSiteCombo(const QString &Select);
    void FillGroups();
    void CloseGroup();
    void ShowError(const QString &Text, int Seconds);
    // The progress and error panels lie over the window, centred.
    void FloatPanel(QFrame *Panel);
    void ShowFloating(QFrame *Panel);
    // Manual.
    void ShowManual();
    // Loads a PDF (made when Document is null) into the manual panel and shows it.
    bool ShowPdf(QPdfDocument *&Document, const QString &Path);
    // "Site Report...": the chosen site's report, saved where the technician says and shown.
    void SiteReportClick();

    std::unique_ptr<Ui::TQV64RFGSetup> ui;
    TDM &FData;
    TRefugeSites FSites;
    bool FManualOpen = false;
    QPdfView *FManualView = nullptr;
    QPdfDocument *FManualDoc = nullptr, *FReportDoc = nullptr;
};

// Shows the refuge unit setup modally; the window is made once and keeps its state.
void ShowQV64RFGSetup(QWidget *Parent, TDM &Data);
