// The single-file exports: the current PI and advertisement of the ADs/PIs tab, the logo and the
// USB access code of the General Settings tab. Each runs through the window's card writer, so a
// drive formatted by one single-file export is not formatted again by the next.
#include "common/Dialogs.h"
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "lantern/ui/QV64SU.h"
#include "ui_QV64SULibs.h"
#include "ui_QV64SUParams.h"

#include <QPushButton>

namespace {

// NAME of the row with IDX Idx of one of the car's lists; false when there is no such row.
bool CurrentRowName(TTable &Table, int Idx, QString &Name) {
    if (Idx <= 0 || !Table.Active() || !Table.Locate(QStringLiteral("IDX"), Idx, false))
        return false;
    Name = Table.AsString(QStringLiteral("NAME"));
    return true;
}

} // namespace

void TQV64Setup::ConnectExports() {
    connect(uiLibs->ExportPIBtn, &QPushButton::clicked, this, &TQV64Setup::ExportPIBtnClick);
    connect(uiLibs->ExportAdBtn, &QPushButton::clicked, this, &TQV64Setup::ExportAdBtnClick);
    connect(uiParams->ExportLogoBtn, &QPushButton::clicked, this, &TQV64Setup::ExportLogoBtnClick);
    connect(uiParams->ExportAKCBtn, &QPushButton::clicked, this, &TQV64Setup::ExportAKCBtnClick);
}

void TQV64Setup::ExportPIBtnClick() {
    QString Name;
    if (!Profile.IsOpen() || !CurrentRowName(FData.PIs1, CurPI, Name))
        return;
    const int Idx = CurPI;
    bool Cleared = false;
    // The PI list is read here, on the window's thread; the export runs on a worker.
    const TPINames Names = PINamesFromDataModule();
    RunCardWrite([&](TCardVolume &Card, IProgress *P, QString &Err) {
        return FWriter.ExportPI(Card, Records().SU4, Profile.CurPath, Idx, Name, Names, P, Err,
                                &Cleared);
    });
    // A NAME the PI name list does not hold went out as the stop's own picture; the preview
    // clears it from the row as well.
    if (Cleared)
        RefreshPreview();
}

void TQV64Setup::ExportAdBtnClick() {
    QString Name;
    if (!Profile.IsOpen() || !CurrentRowName(FData.ADs1, CurAd, Name))
        return;
    const int Idx = CurAd;
    RunCardWrite([&](TCardVolume &Card, IProgress *P, QString &Err) {
        return FWriter.ExportAd(Card, Records().SU4, Profile.CurPath, Name, Idx, P, Err);
    });
}

void TQV64Setup::ExportLogoBtnClick() {
    if (!Profile.IsOpen())
        return;
    RunCardWrite([&](TCardVolume &Card, IProgress *P, QString &Err) {
        return FWriter.ExportLogo(Card, Records().SU4, Profile.CurPath, P, Err);
    });
}

void TQV64Setup::ExportAKCBtnClick() {
    RunCardWrite([&](TCardVolume &Card, IProgress *P, QString &Err) {
        // DATA.BIN is proposed on the card; a card that cannot be read yet proposes the
        // documents folder instead.
        QString Root, RootErr;
        const QString Folder = Card.Root(Root, RootErr) ? Root : DocsDir;
        const QString File = Dialogs().SaveFileName(
            QStringLiteral("Write USB Access Code"), Folder, CardText::AccessCodeFile,
            QStringLiteral("bin Files (*.BIN *.bin);;All Files (*)"));
        if (File.isEmpty())
            return false;
        return FWriter.ExportAccessCode(Card, Records().SU4, File, P, Err);
    });
}
