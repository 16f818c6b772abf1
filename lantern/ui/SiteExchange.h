#pragma once
// The "Exchange..." panel of the lantern and refuge setup windows: the sites of the team's
// exchange folder with revision, publisher, date and marks, and Fetch / Publish for the chosen
// one. The work is the core's (lantern/SiteExchange.h); transfers report through the progress
// interface, which keeps the window's events running, and Cancel gives the running one up.
#include "lantern/SiteExchange.h"

#include <QDialog>
#include <memory>

namespace Ui {
class TSiteExchangeDialog;
}

class TSiteExchangeDialog : public QDialog {
    Q_OBJECT
public:
    TSiteExchangeDialog(TExchangeStore Store, QWidget *Parent = nullptr);
    ~TSiteExchangeDialog() override;
    // True when a fetch changed the local store (the window reloads its site list).
    bool SitesChanged() const { return FSitesChanged; }

public slots:
    void RefreshList();
    void FetchSelected();
    void PublishSelected();

private:
    class TProgress;
    QString SelectedSite() const;
    bool AskTechnician();
    void SetBusy(bool Busy);
    void Report(bool Ok, const QString &Done, const QString &Err);
    std::unique_ptr<Ui::TSiteExchangeDialog> ui;
    std::unique_ptr<TProgress> FProgress;
    TExchangeStore FStore;
    TExchangeSettings FSettings;
    bool FCancel = false;
    bool FBusy = false;
    bool FSitesChanged = false;
};
