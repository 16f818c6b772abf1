#pragma once
// Progress on the main window's panels: two bars, an optional status bar, and event processing
// between steps so the panel repaints.
#include "common/Progress.h"

class QProgressBar;
class QStatusBar;

class TPanelProgress : public IProgress {
public:
    TPanelProgress(QProgressBar *GroupBar, QProgressBar *FileBar, QStatusBar *StatusBar = nullptr)
        : FGroup(GroupBar), FFile(FileBar), FStatus(StatusBar) {}
    void GroupBar(int Position, int Max) override;
    void FileBar(int Position, int Max) override;
    void Status(const QString &Text) override;
    void Yield() override;

private:
    QProgressBar *FGroup;
    QProgressBar *FFile;
    QStatusBar *FStatus;
};
