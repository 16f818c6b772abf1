// The location message panel of the General Settings tab: its four buttons drive the car's
// TLocationMessage, which owns the recording, playback and export rules.
#include "lantern/ui/QV64SU.h"
#include "ui_QV64SUParams.h"

#include <QPushButton>

TLocationMessage *TQV64Setup::LocationMessage() {
    if (!Profile.IsOpen())
        return nullptr;
    if (!FLocMsg) {
        FLocMsg = std::make_unique<TLocationMessage>(Profile.CurPath);
        FLocMsg->OnButtons = [this](const TLocButtons &B) {
            Ui::TQV64SUParams *P = uiParams.get();
            P->RecLocBtn->setEnabled(B.Working && B.Record);
            P->RecLocBtn->setText(B.RecordCaption);
            P->PlayLocBtn->setEnabled(B.Working && B.Play);
            P->RestoreLocBtn->setEnabled(B.Working);
            P->ExportLocBtn->setEnabled(B.Working);
        };
    } else if (FLocMsg->CarFolder() != Profile.CurPath) {
        FLocMsg->SetCarFolder(Profile.CurPath); // another car: a running take stops first
    }
    return FLocMsg.get();
}

void TQV64Setup::ConnectLocation() {
    Ui::TQV64SUParams *P = uiParams.get();
    connect(P->RecLocBtn, &QPushButton::clicked, this, [this] {
        if (TLocationMessage *M = LocationMessage())
            M->RecordClick();
    });
    connect(P->PlayLocBtn, &QPushButton::clicked, this, [this] {
        if (TLocationMessage *M = LocationMessage())
            M->PlayClick();
    });
    connect(P->RestoreLocBtn, &QPushButton::clicked, this, [this] {
        if (TLocationMessage *M = LocationMessage())
            M->RestoreDefaultClick();
    });
    connect(P->ExportLocBtn, &QPushButton::clicked, this, [this] {
        TLocationMessage *M = LocationMessage();
        if (!M)
            return;
        // Through the window's card writer, so a drive formatted by another single-file export
        // is not formatted again.
        RunCardWrite([this, M](TCardVolume &Card, IProgress *Progress, QString &) {
            return M->ExportClick(Card, FWriter, Profile.Records.SU4, Progress);
        });
    });
}
