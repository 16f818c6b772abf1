// The ADs/PIs tab: the advertisement name list and the car's PI and advertisement grids.
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "lantern/ui/QV64SU.h"
#include "ui_QV64SULibs.h"

#include <QDir>
#include <QHeaderView>
#include <QSignalBlocker>

void TQV64Setup::FillADCombo() {
    // The base names of the advertisement library, sorted without regard to case.
    QStringList Names;
    for (const QFileInfo &File : QDir(AdsSrcDir).entryInfoList({QStringLiteral("*.PNG")},
                                                               QDir::Files | QDir::CaseSensitive))
        Names << File.completeBaseName();
    for (const QFileInfo &File : QDir(AdsSrcDir).entryInfoList({QStringLiteral("*.png")},
                                                               QDir::Files | QDir::CaseSensitive))
        if (!Names.contains(File.completeBaseName()))
            Names << File.completeBaseName();
    Names.sort(Qt::CaseInsensitive);
    const QSignalBlocker Block(uiLibs->ADCombo);
    uiLibs->ADCombo->clear();
    uiLibs->ADCombo->addItems(Names);
    uiLibs->PICombo->clear();
    uiLibs->PICombo->addItems(FData.PINames());
}

void TQV64Setup::BindLists() {
    const std::pair<QTableView *, TTableModel *> Grids[] = {{uiLibs->PIDBGrid, &FData.DSPIs1},
                                                            {uiLibs->ADDBGrid, &FData.DSADs1}};
    for (const auto &[Grid, Model] : Grids) {
        Grid->setModel(Model);
        Grid->setColumnWidth(0, 30);
        Grid->setColumnWidth(1, 160);
        Grid->verticalHeader()->hide();
    }
    const QSignalBlocker BlockStops(uiLibs->Stops);
    uiLibs->Stops->setValue(FData.PIs1.RecordCount());
    const QSignalBlocker BlockADs(uiLibs->ADs);
    uiLibs->ADs->setValue(FData.ADs1.RecordCount());
}

void TQV64Setup::UnbindLists() {
    uiLibs->PIDBGrid->setModel(nullptr);
    uiLibs->ADDBGrid->setModel(nullptr);
    uiLibs->PICombo->hide();
    uiLibs->ADCombo->hide();
    FData.PIs1.Close();
    FData.PIsDB1.Disconnect();
    FData.ADs1.Close();
    FData.ADsDB1.Disconnect();
}
