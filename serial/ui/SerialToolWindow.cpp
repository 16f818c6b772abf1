/*
 * Gives serial tool windows a common port life cycle: showing the window calls Activate, where a
 * subclass makes the port object, and closing ends in FreePort. In between, the list choice sets
 * the port's name and OpenPort opens it. The waits run the event loop themselves, so handlers can
 * fire in the middle of a caller's method.
 */
#include "serial/ui/SerialToolWindow.h"

#include "common/PCommon.h"
#include "common/ui/ManualWindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#ifdef PLV_HAVE_PDF
#include <QPdfDocument>
#include <QPdfView>
#endif

TSerialToolWindow::TSerialToolWindow(QWidget *Parent) : QDialog(Parent) {}

void TSerialToolWindow::showEvent(QShowEvent *Event) {
    QDialog::showEvent(Event);
    // Spontaneous shows, such as restoring a minimised window, must not activate: CreatePort would
    // delete a port in use.
    if (!Event->spontaneous())
        Activate();
}

TSerialToolWindow::~TSerialToolWindow() = default;

// Deleting the old port object drops its signal connections too, so a caller has to connect the
// new one after each call.
void TSerialToolWindow::CreatePort(const TPortSettings &Settings, TSerialDeviceBox *Combo) {
    if (FPort)
        delete FPort;
    FPort = new TSerialComm(this);
    FPort->SetSettings(Settings);
    Combo->Bind();
    FPort->SetPortName(Combo->SelectedLocation());
}

void TSerialToolWindow::FreePort(TSerialDeviceBox *Combo, int PauseMs) {
    if (FPort)
        FPort->Close();
    QCoreApplication::processEvents();
    Combo->Unbind();
    if (PauseMs > 0) {
        Pause(PauseMs);
        QCoreApplication::processEvents();
    }
    delete FPort;
}

// Closes the port before looking, so the connection ends even when nothing is found. A list
// already bound keeps its selection unless an adapter item is found.
bool TSerialToolWindow::AutoSelectPortCore(TSerialDeviceBox *Combo) {
    if (FPort)
        FPort->Close();
    ListSerialPorts(CommStrs);
    if (!Combo->Bound())
        Combo->Bind();
    if (Combo->count() > 0) {
        const int Adapter = FindAdapterItem(CommStrs, Combo->ItemTexts());
        if (Adapter >= 0)
            Combo->setCurrentIndex(Adapter);
    }
    if (Combo->currentIndex() < 0)
        return false;
    ComPortNo = PortNumberOf(Combo->currentText());
    if (FPort)
        FPort->SetPortName(Combo->SelectedLocation());
    return true;
}

bool TSerialToolWindow::OpenPort(TSerialDeviceBox *Combo, QLabel *Status) {
    if (!FPort)
        return false;
    FPort->Close();
    QCoreApplication::processEvents();
    FPort->SetPortName(Combo->SelectedLocation());
    QString ErrStr;
    if (!FPort->SetActive(true, ErrStr)) {
        Status->setText(ErrStr.replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
        return false;
    }
    return true;
}

bool TSerialToolWindow::WaitFor(const std::function<bool()> &Done, int BoundMs) {
    QElapsedTimer Clock;
    Clock.start();
    while (!Done()) {
        // Done() is asked once more at the limit, so a condition met during the last step still
        // counts. Callers must recheck their own state afterwards, because the events run here may
        // have changed it.
        if (Closing || (BoundMs >= 0 && Clock.elapsed() >= BoundMs))
            return Done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return true;
}

void TSerialToolWindow::Pause(int Ms) {
    // Runs its full time even while the window closes (the closing pause is one of its uses).
    QElapsedTimer Clock;
    Clock.start();
    while (Clock.elapsed() < Ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Sleeps no longer than the time left: with Ms = 100 and 97 ms gone it sleeps 3 ms. The
        // lower limit of 1 keeps a negative remainder away from msleep, which takes an unsigned
        // value.
        QThread::msleep(std::min<qint64>(10, std::max<qint64>(1, Ms - Clock.elapsed())));
    }
}

void TSerialToolWindow::ShowManual(QFrame *Panel, const QString &FileName, QLabel *Status) {
    if (!Panel)
        return;
    if (!FManualOpen) {
        const QString Path = ManualsDir + QLatin1Char('/') + FileName;
        bool Opened = false;
#ifdef PLV_HAVE_PDF
        auto *Document = new QPdfDocument(Panel);
        if (QFile::exists(Path) && Document->load(Path) == QPdfDocument::Error::None) {
            auto *View = new QPdfView(Panel);
            View->setDocument(Document);
            View->setPageMode(QPdfView::PageMode::MultiPage);
            View->setZoomMode(QPdfView::ZoomMode::FitToWidth);
            if (!Panel->layout())
                new QVBoxLayout(Panel);
            Panel->layout()->addWidget(View);
            // The manual opens in a window of its own beside the tool, so the tool keeps its
            // fixed size on the screen.
            MakeManualWindow(Panel, this, QFileInfo(FileName).completeBaseName());
            Opened = true;
        } else {
            delete Document;
        }
#endif
        if (!Opened) {
            Status->setText(QStringLiteral("The manual ") + FileName +
                            QStringLiteral(" could not be opened."));
            return;
        }
        // Set only after success, so a failed opening is tried again at the next call, while later
        // calls just show the panel.
        FManualOpen = true;
    }
    Panel->setVisible(true);
}
