// The WRITE FILES tab and its panels: the chosen drive, the error panel of a failed copy.
#include "common/PCommon.h"
#include "lantern/LanternModels.h"
#include "lantern/ui/QV64SU.h"
#include "ui_QV64SU.h"
#include "ui_QV64SUWrite.h"

void TQV64Setup::ConnectWrite() {
    connect(uiWrite->ShowErrorsBtn, &QPushButton::clicked, this, &TQV64Setup::ShowErrorPanel);
    connect(uiWrite->ErrorDoneBtn, &QPushButton::clicked, this, [this] {
        uiWrite->ErrorPnl->hide();
        uiWrite->ShowErrorsBtn->hide();
    });
}

void TQV64Setup::QVSDChange() {
    // A newly chosen drive is formatted again by the next single-file export.
    CardDrive = ui->QVSD->Drive();
    CardLabel = ui->QVSD->DriveLabel();
    LineCardOK = IsLanternCardLabel(CardLabel);
    FFormat = false;
    SetButtons(BState);
}

void TQV64Setup::ShowErrorPanel() {
    uiWrite->SF1->clear();
    uiWrite->DF1->clear();
    uiWrite->CF1->clear();
    uiWrite->SF1->addItems(Profile.CopySources);
    uiWrite->DF1->addItems(Profile.CopyDestinations);
    uiWrite->CF1->addItems(Profile.CopiedFiles);
    uiWrite->ShowErrorsBtn->show();
    CentrePanel(uiWrite->ErrorPnl);
}
