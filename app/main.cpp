// PLV_Manager_TQN: the window program.
#include "app/ui/Main.h"

#include "app/FTPSettings.h"
#include "app/PCommon.h"
#include "app/ProgramDefaults.h"
#include "app/SetupFile.h"
#include "common/Dialogs.h"
#include "common/ui/WidgetDialogs.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication App(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PLV Manager TQN"));
    QApplication::setApplicationVersion(ProgramVersion);
    TWidgetDialogs WidgetDialogs;
    SetDialogService(&WidgetDialogs);

    QString ErrStr;
    if (!CheckFolders(true, ErrStr)) {
        ShowMsg(ErrStr, taCenter, mkError, 10);
        return 1;
    }
    if (!ProgramDefaults().Loaded)
        ShowMsg(ProgramDefaults().ErrStr, taCenter, mkWarning, 10);
    TMemDataSet Strings(SetupStringsFields());
    LoadSetup(Strings);
    LoadFTPSettings();

    TPLVManagerTQN MainWindow;
    MainWindow.show();
    return App.exec();
}
