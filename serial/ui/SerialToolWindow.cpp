#include "serial/ui/SerialToolWindow.h"

#include "common/PCommon.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QShowEvent>
#include <QThread>
#include <QVBoxLayout>
#ifdef PLV_HAVE_PDF
#include <QPdfDocument>
#include <QPdfView>
#endif

TSerialToolWindow::TSerialToolWindow(QWidget *Parent) : QDialog(Parent) {}

void TSerialToolWindow::showEvent(QShowEvent *Event) {
    QDialog::showEvent(Event);
    if (!Event->spontaneous())
        Activate();
}

TSerialToolWindow::~TSerialToolWindow() = default;

void TSerialToolWindow::CreatePort(const TPortSettings &Settings, TSerialDeviceBox *Combo) {
    if (FPort)
        delete FPort;
    FPort = new TSerialComm(this);
    FPort->SetSettings(Settings);
    Combo->Bind();
    FPort->SetPortName(Combo->SelectedLocation());
}

void TSerialToolWindow::FreePort(TSerialDeviceBox *Combo) {
    if (FPort)
        FPort->Close();
    QCoreApplication::processEvents();
    Combo->Unbind();
    delete FPort;
}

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
        if (Closing || (BoundMs >= 0 && Clock.elapsed() >= BoundMs))
            return Done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return true;
}

void TSerialToolWindow::Pause(int Ms) {
    QElapsedTimer Clock;
    Clock.start();
    WaitFor([&] { return Clock.elapsed() >= Ms; }, -1);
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
            Panel->setMinimumHeight(300);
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
        FManualOpen = true;
    }
    Panel->setVisible(true);
}
