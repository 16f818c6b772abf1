// PLV_Manager_TQN: the window program. Every window is created once, in a fixed order, and
// kept for the whole run; the main window opens the tools from its menus and pictures.
#include "app/ui/Main.h"

#include "app/PCommon.h"
#include "app/SingleInstance.h"
#include "app/ui/Manuals.h"
#include "common/Dialogs.h"
#include "common/ui/WidgetDialogs.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char *argv[]) {
    QApplication App(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PLV Manager TQN"));
    QApplication::setApplicationDisplayName(QStringLiteral("PLV Manager TQN"));
    QApplication::setApplicationVersion(ProgramVersion);
    TWidgetDialogs WidgetDialogs;
    SetDialogService(&WidgetDialogs);

    // A second instance runs normally; when it closes, the first comes to the front.
    TASingle ASingle1(QFileInfo(QApplication::applicationFilePath()).fileName());

    TPLVManagerTQN MainWindow;
    QObject::connect(&ASingle1, &TASingle::RaiseRequested, &MainWindow, [&MainWindow] {
        MainWindow.showNormal();
        MainWindow.raise();
        MainWindow.activateWindow();
    });
    TManualsForm ManualsForm;
    MainWindow.SetManualViewer(&ManualsForm);

    MainWindow.show();
    const int Result = App.exec();
    ASingle1.RaisePriorInstance();
    return Result;
}
