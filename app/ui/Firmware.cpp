/*
 * Gathers the firmware versions and release notes and shows them in one modal window. The index in
 * FirmwareFamilies ties a family to its label, its memo and its entry in Notes.Lines; a family
 * whose widget is not found is passed over. CurVerInfo refreshes before ShowVersions, which reads
 * the values the refresh brings up to date.
 */
#include "app/ui/Firmware.h"

#include "app/Firmware.h"
#include "ui_Firmware.h"

#include <QCoreApplication>
#include <QPointer>

TFirmwareForm::TFirmwareForm(QWidget *Parent)
    : QDialog(Parent), ui(std::make_unique<Ui::TFirmwareForm>()) {
    ui->setupUi(this);
}

TFirmwareForm::~TFirmwareForm() = default;

QLabel *TFirmwareForm::VersionLabel(int Family) const {
    return findChild<QLabel *>(FirmwareFamilies().value(Family).LabelName);
}

QPlainTextEdit *TFirmwareForm::Memo(int Family) const {
    return findChild<QPlainTextEdit *>(FirmwareFamilies().value(Family).MemoName);
}

void TFirmwareForm::DisplayFirmwareVer() {
    TFirmwareNotes Notes;
    ::DisplayFirmwareVer(&Notes);
    for (int F = 0; F < FirmwareFamilies().size(); ++F)
        if (QPlainTextEdit *M = Memo(F))
            M->setPlainText(Notes.Lines[F].join(QLatin1Char('\n')));
}

void TFirmwareForm::ShowVersions() {
    const QList<TFirmwareFamily> &Families = FirmwareFamilies();
    for (int F = 0; F < Families.size(); ++F)
        if (QLabel *L = VersionLabel(F))
            L->setText(FirmwareVersionText(*Families[F].Version));
}

void TFirmwareForm::CurVerInfo() {
    for (int F = 0; F < FirmwareFamilies().size(); ++F)
        if (QPlainTextEdit *M = Memo(F))
            M->clear();
    DisplayFirmwareVer();
    ShowVersions();
    QCoreApplication::processEvents();
    exec();
}

void ShowFirmwareForm(QWidget *Parent) {
    // The pointer turns null when the parent deletes the form, so the next call makes a new one.
    static QPointer<TFirmwareForm> Form;
    if (!Form)
        Form = new TFirmwareForm(Parent);
    Form->CurVerInfo();
}
