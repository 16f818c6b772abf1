// PLV_Manager_TQN: the window program. Every window is created once, in a fixed order, and
// kept for the whole run; the main window opens the tools from its menus and pictures.
#include "app/ui/Main.h"

#include "app/SingleInstance.h"
#include "app/ui/CardViewer.h"
#include "app/ui/Firmware.h"
#include "app/ui/Manuals.h"
#include "app/ui/WindowPlacement.h"
#include "common/Dialogs.h"
#include "common/MemoryReuse.h"
#include "common/PCommon.h"
#include "common/ui/CardViewerLink.h"
#include "common/ui/WidgetDialogs.h"
#include "data/DataMod.h"
#include "gpi/ui/ZR35SU.h"
#include "lantern/CarSwap.h"
#include "lantern/SiteImport.h"
#include "lantern/ui/QV64SU.h"
#include "media/CardImages.h"
#include "media/CardVolume.h"
#include "refuge/RefugeImport.h"
#include "refuge/RefugeReport.h"
#include "refuge/RefugeSites.h"
#include "refuge/ui/QV64RFGSU.h"
#include "serial/ui/KP77Main.h"
#include "serial/ui/PIProgTester.h"
#include "serial/ui/Tester.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char *argv[]) {
    SetUpProcessMemory();
    QApplication App(argc, argv);
    SetApplicationIdentity();
    TWidgetDialogs WidgetDialogs;
    SetDialogService(&WidgetDialogs);

    // A second instance runs normally; when it closes, the first comes to the front.
    TASingle ASingle1(QFileInfo(QApplication::applicationFilePath()).fileName());

    TPLVManagerTQN MainWindow;
    TDM DataModule;
    // The setup windows' "View Card" buttons open the viewer window on their card.
    SetCardViewerOpener(
        [&MainWindow](const QString &Drive) { ShowCardViewer(&MainWindow, Drive); });
    // Card images the technician added stay listed from one run to the next.
    if (!MainWindow.StartClosing()) {
        CardImages().SetStoreFile(DataDir + QLatin1Char('/') + CardImageListName);
        // What a killed card write left behind (staging folders, unfinished images) goes now.
        CleanCardLeftovers();
        // An import killed half-way is finished or rolled back before anything shows the sites.
        TRefugeSites RefugeSites(DataModule);
        if (const QStringList Lines = RecoverLanternSiteImports(DataModule) + RecoverCardImports() +
                                      TRefugeImport(RefugeSites, DataModule).RecoverInterrupted();
            !Lines.isEmpty())
            ShowMsg(Lines.join(QStringLiteral("\r\n")), taCenter, mkWarning, 0);
    }
    // Site reports from either setup window hold the refuge groups of a site too.
    AddRefugeReportSection();
    TQV64Setup QV64Setup(DataModule, &MainWindow);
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
    MainWindow.SetToolOpener(QStringLiteral("QV64LineSetup1"),
                             [&QV64Setup] { ShowQV64Setup(QV64Setup); });
    MainWindow.SetToolOpener(QStringLiteral("QV64LineTester1"),
                             [&MainWindow] { ShowQV64Test(&MainWindow); });
    MainWindow.SetToolOpener(
        QStringLiteral("GraphicalPIProgrammerandTester1"), [&MainWindow, &DataModule] {
            ShowPIProgTestForm(&MainWindow, [&DataModule] { return DataModule.PINames(); });
        });
    // The graphical PI window is made once and keeps its state between openings.
    TZR35Setup ZR35Setup(DataModule, &MainWindow);
    MainWindow.SetToolOpener(QStringLiteral("GraphicalPILineSetup1"),
                             [&ZR35Setup] { ZR35Setup.exec(); });
    MainWindow.SetToolOpener(QStringLiteral("QV64RFGHSetup1"), [&MainWindow, &DataModule] {
        ShowQV64RFGSetup(&MainWindow, DataModule);
    });
    MainWindow.SetToolOpener(QStringLiteral("KP77FaultAlarmTimeProgrammer1"),
                             [&MainWindow] { ShowKP77Prog(&MainWindow); });
    MainWindow.SetToolOpener(QStringLiteral("CardViewer1"),
                             [&MainWindow] { ShowCardViewer(&MainWindow); });

    CentreWindow(&MainWindow);
    MainWindow.show();
    const int Result = App.exec();
    ManualsForm.close();
    DataModule.CloseDBs();
    ASingle1.RaisePriorInstance();
    return Result;
}
