// PLV_Manager_TQN: the window program. Every window is created once, in a fixed order, and
// kept for the whole run; the main window opens the tools from its menus and pictures.
#include "app/ui/Main.h"

#include "common/PCommon.h"
#include "app/SingleInstance.h"
#include "app/ui/Firmware.h"
#include "app/ui/Manuals.h"
#include "app/ui/WindowPlacement.h"
#include "common/Dialogs.h"
#include "common/ui/WidgetDialogs.h"
#include "data/DataMod.h"
#include "media/CardImages.h"
#include "serial/ui/KP77Main.h"
#include "serial/ui/PIProgTester.h"
#include "serial/ui/Tester.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char *argv[]) {
    QApplication App(argc, argv);
    SetApplicationIdentity();
    TWidgetDialogs WidgetDialogs;
    SetDialogService(&WidgetDialogs);

    // A second instance runs normally; when it closes, the first comes to the front.
    TASingle ASingle1(QFileInfo(QApplication::applicationFilePath()).fileName());

    TPLVManagerTQN MainWindow;
    TDM DataModule;
    // Card images the technician added stay listed from one run to the next.
    if (!MainWindow.StartClosing())
        CardImages().SetStoreFile(DataDir + QLatin1Char('/') + CardImageListName);
    TFirmwareForm FirmwareForm(&MainWindow);
    TManualsForm ManualsForm;

    QObject::connect(&ASingle1, &TASingle::RaiseRequested, &MainWindow, [&MainWindow] {
        MainWindow.showNormal();
        MainWindow.raise();
        MainWindow.activateWindow();
    });
    MainWindow.SetManualViewer(&ManualsForm);
    MainWindow.SetFirmwareDisplay([&FirmwareForm] { FirmwareForm.DisplayFirmwareVer(); });
    MainWindow.SetToolOpener(QStringLiteral("CurVerInfo1"),
                             [&FirmwareForm] { FirmwareForm.CurVerInfo(); });
    MainWindow.SetPIListCloser([&DataModule] { DataModule.ClosePIList(); });
    MainWindow.SetPIListLoader(
        [&DataModule](QString &ErrStr) { return DataModule.LoadPIList(ErrStr); });
    MainWindow.SetToolOpener(QStringLiteral("QV64LineTester1"),
                             [&MainWindow] { ShowQV64Test(&MainWindow); });
    MainWindow.SetToolOpener(
        QStringLiteral("GraphicalPIProgrammerandTester1"), [&MainWindow, &DataModule] {
            ShowPIProgTestForm(&MainWindow, [&DataModule] { return DataModule.PINames(); });
        });
    MainWindow.SetToolOpener(QStringLiteral("KP77FaultAlarmTimeProgrammer1"),
                             [&MainWindow] { ShowKP77Prog(&MainWindow); });

    CentreWindow(&MainWindow);
    MainWindow.show();
    const int Result = App.exec();
    ManualsForm.close();
    DataModule.CloseDBs();
    ASingle1.RaisePriorInstance();
    return Result;
}
