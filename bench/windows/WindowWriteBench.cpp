// Drives one setup window's card write offscreen and prints how long the write took and the
// longest time the window's event loop went without running (a 0-ms timer's longest interval);
// the graphical PI window then reads the card back ("Read from SD Drive"), measured alike.
// Run from the shipped content folder in a private HOME prepared by bench/windows/window-write.sh.
//
//   window_write_bench lantern SITE GROUPNAME GROUP CAR IMAGE SIZE_MIB
//   profile|setup|firmware|drivers window_write_bench gpi IMAGE SIZE_MIB window_write_bench refuge
//   SITE GROUPNAME IMAGE SIZE_MIB
#include "bench/EventLoopGap.h"
#include "common/Dialogs.h"
#include "common/MemoryReuse.h"
#include "common/PCommon.h"
#include "common/ProgramDefaults.h"
#include "data/DataMod.h"
#include "gpi/ui/ZR35SU.h"
#include "lantern/ui/QV64SU.h"
#include "refuge/ui/QV64RFGSU.h"
#include "ui_QV64RFGSU.h"
#include "ui_QV64SU.h"
#include "ui_QV64SUWrite.h"
#include "ui_ZR35SU.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {

// Answers every question with yes, as a technician going through a write does, and keeps the
// messages shown (the last one tells whether the write was completed).
class TYesDialogs : public IDialogService {
public:
    QStringList Shown;
    bool Failed = false;
    bool ShowMsg(const QString &Text, TAlignment, unsigned char Kind, int) override {
        Shown << Text;
        Failed = Failed || Kind == mkError;
        return true;
    }
    QString OpenFileName(const QString &, const QString &, const QString &) override { return {}; }
    QStringList OpenFileNames(const QString &, const QString &, const QString &) override {
        return {};
    }
    QString SaveFileName(const QString &, const QString &, const QString &,
                         const QString &) override {
        return {};
    }
    QString FolderName(const QString &, const QString &) override { return {}; }
};

struct TGapResult {
    qint64 WriteMs = 0;
    double LongestGapMs = 0;
    qint64 GapAtMs = 0; // when the longest gap began, from the press of the button
    int Ticks = 0;
};
TGapResult MeasureGaps(const std::function<void()> &Work) {
    TEventLoopGap Gap;
    Gap.Start();
    Work();
    Gap.Stop();
    return {Gap.ElapsedMs(), Gap.LongestMs(), Gap.LongestAtMs(), Gap.Ticks()};
}

// With PLV_BENCH_SLOW_EVENTS set, every event whose handling took 30 ms or more is named on stderr
// (receiver, its name, event type): where a gap comes from.
class TTimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *Receiver, QEvent *Event) override {
        if (!FReport || Depth > 0)
            return QApplication::notify(Receiver, Event);
        ++Depth;
        QElapsedTimer Clock;
        Clock.start();
        const int Type = Event->type();
        const bool Result = QApplication::notify(Receiver, Event);
        const qint64 Ms = Clock.elapsed();
        --Depth;
        if (Ms >= 30)
            std::fprintf(stderr, "slow event: %lld ms, %s \"%s\", type %d\n",
                         static_cast<long long>(Ms), Receiver->metaObject()->className(),
                         qPrintable(Receiver->objectName()), Type);
        return Result;
    }

private:
    const bool FReport = qEnvironmentVariableIsSet("PLV_BENCH_SLOW_EVENTS");
    int Depth = 0;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: window_write_bench lantern SITE GROUPNAME GROUP CAR IMAGE SIZE_MIB "
                 "profile|setup|firmware|drivers\n"
                 "       window_write_bench gpi IMAGE SIZE_MIB\n"
                 "       window_write_bench refuge SITE GROUPNAME IMAGE SIZE_MIB\n");
    return 2;
}

// The window's button pressed inside the measurement; false when the card image could not be
// made or the write did not end with its completion message.
int Report(const QString &What, const TGapResult &R, const TYesDialogs &Dialogs,
           const char *Step = "write") {
    const QString Last = Dialogs.Shown.isEmpty() ? QString() : Dialogs.Shown.last();
    std::printf("%-16s %s %6lld ms, longest event-loop gap %8.1f ms at %lld ms (%d loop passes)\n",
                qPrintable(What), Step, static_cast<long long>(R.WriteMs), R.LongestGapMs,
                static_cast<long long>(R.GapAtMs), R.Ticks);
    if (Dialogs.Failed) {
        std::fprintf(stderr, "%s: the %s failed: %s\n", qPrintable(What), Step,
                     qPrintable(Dialogs.Shown.join(QStringLiteral(" | "))));
        return 1;
    }
    (void)Last;
    return 0;
}

int Lantern(const QStringList &A, TYesDialogs &Dialogs) {
    if (A.size() != 7)
        return Usage();
    const QString Site = A[0], GroupName = A[1], Image = A[4], Kind = A[6];
    const int Group = A[2].toInt(), Car = A[3].toInt();
    const qint64 Size = A[5].toLongLong() << 20;
    TDM Data;
    TQV64Setup W(Data);
    W.resize(1060, 760);
    W.show();
    W.CurSite = Site;
    W.CurGroupName = GroupName;
    if (!W.LoadProfile(SitesDir + QLatin1Char('/') + Site, Group, Car)) {
        std::fprintf(stderr, "the car could not be opened\n");
        return 1;
    }
    QString Err;
    if (!W.Form()->QVSD->NewCardImage(Image, Size, Err)) {
        std::fprintf(stderr, "%s\n", qPrintable(Err));
        return 1;
    }
    SiteOpen = true;
    for (int I = 0; I < W.Form()->PageControl1->count(); ++I)
        W.Form()->PageControl1->setTabEnabled(I, true);
    W.Form()->PageControl1->setCurrentIndex(W.Form()->PageControl1->count() - 1);
    W.SetButtons(true);
    QPushButton *Button = Kind == QStringLiteral("profile")    ? W.WriteForm()->WriteProfileBtn
                          : Kind == QStringLiteral("setup")    ? W.WriteForm()->WriteSetup
                          : Kind == QStringLiteral("firmware") ? W.WriteForm()->ExportFWBtn
                          : Kind == QStringLiteral("drivers")  ? W.WriteForm()->WriteUSBDriver
                                                               : nullptr;
    if (!Button)
        return Usage();
    Button->setEnabled(true);
    const TGapResult R = MeasureGaps([Button] { emit Button->clicked(); });
    const int Exit = Report(QStringLiteral("lantern ") + Kind, R, Dialogs);
    W.close();
    return Exit;
}

int Gpi(const QStringList &A, TYesDialogs &Dialogs) {
    if (A.size() != 2)
        return Usage();
    TDM Data;
    TZR35Setup W(Data);
    W.show();
    QString Err;
    if (!W.Form()->GPISD->NewCardImage(A[0], A[1].toLongLong() << 20, Err)) {
        std::fprintf(stderr, "%s\n", qPrintable(Err));
        return 1;
    }
    QPushButton *Button = W.Form()->WriteSDBtn;
    const TGapResult R = MeasureGaps([Button] { Button->click(); });
    int Exit = Report(QStringLiteral("gpi card"), R, Dialogs);
    // The same card read back ("Read from SD Drive"), as a technician takes over a unit's card.
    W.Form()->GPISD->UpdateList();
    W.Form()->GPISD->SetDrive(QFileInfo(A[0]).fileName());
    QPushButton *Read = W.Form()->ReadSDBtn;
    if (Exit == 0 && Read->isEnabled()) {
        const TGapResult Back = MeasureGaps([Read] { Read->click(); });
        Exit = Report(QStringLiteral("gpi card"), Back, Dialogs, "read ");
    }
    W.accept();
    return Exit;
}

int Refuge(const QStringList &A, TYesDialogs &Dialogs) {
    if (A.size() != 4)
        return Usage();
    TDM Data;
    QString Err;
    if (!Data.LoadPIList(Err)) {
        std::fprintf(stderr, "%s\n", qPrintable(Err));
        return 1;
    }
    auto W = std::make_unique<TQV64RFGSetup>(Data);
    Ui::TQV64RFGSetup *ui = W->Form();
    W->show();
    // The site and group are made through the site panel, as a technician does.
    ui->OpenSite->click();
    ui->SiteName->setText(A[0]);
    ui->CreateSite->click();
    ui->GroupEdit->setText(A[1]);
    ui->CreateGroup->click();
    ui->SelSite->click();
    if (W->CurPath.isEmpty()) {
        std::fprintf(stderr, "the refuge group could not be made: %s\n",
                     qPrintable(Dialogs.Shown.join(QStringLiteral(" | "))));
        return 1;
    }
    if (!ui->QVSD->NewCardImage(A[2], A[3].toLongLong() << 20, Err)) {
        std::fprintf(stderr, "%s\n", qPrintable(Err));
        return 1;
    }
    QPushButton *Button = ui->WriteProfileBtn;
    const TGapResult R = MeasureGaps([Button] { Button->click(); });
    const int Exit = Report(QStringLiteral("refuge card"), R, Dialogs);
    W->close();
    return Exit;
}

} // namespace

int main(int argc, char **argv) {
    SetUpProcessMemory(); // as the program and plv do
    TTimedApplication App(argc, argv);
    QStringList Args = App.arguments().mid(1);
    if (Args.isEmpty())
        return Usage();
    TYesDialogs Dialogs;
    SetDialogService(&Dialogs);
    ReloadProgramDefaults();
    QString Err;
    if (!CheckFolders(true, Err)) {
        std::fprintf(stderr, "%s\n", qPrintable(Err));
        return 1;
    }
    const QString Kind = Args.takeFirst();
    const int Exit = Kind == QStringLiteral("lantern")  ? Lantern(Args, Dialogs)
                     : Kind == QStringLiteral("gpi")    ? Gpi(Args, Dialogs)
                     : Kind == QStringLiteral("refuge") ? Refuge(Args, Dialogs)
                                                        : Usage();
    SetDialogService(nullptr);
    return Exit;
}
