// The parameter editors of the four groups and the General Settings tab, and the filling of
// every editor when a car is opened. Each editor goes through ApplyEditor (lantern/Profile.h),
// which holds the scales and bits.
#include "common/Dialogs.h"
#include "common/PCommon.h"
#include "lantern/SetupParams.h"
#include "lantern/ui/QV64SU.h"
#include "ui_QV64SU.h"
#include "ui_QV64SULibs.h"
#include "ui_QV64SUParams.h"
#include "ui_QV64SUSites.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QIntValidator>
#include <QPixmap>
#include <QSignalBlocker>
#include <QSpinBox>

namespace {

// The editors of the window that store a value through ApplyEditor.
QList<QWidget *> ValueEditors(QWidget *Window) {
    // Only spin boxes, check boxes and combo boxes pass, and only under the names listed here,
    // because the object name is the key handed to ApplyEditor. BGColor and Use10CB match none of
    // these names, so ConnectEditors and FillEditors handle them separately.
    QList<QWidget *> Out;
    for (QWidget *W : Window->findChildren<QWidget *>()) {
        const QString Name = W->objectName();
        if ((qobject_cast<QSpinBox *>(W) || qobject_cast<QCheckBox *>(W) ||
             qobject_cast<QComboBox *>(W)) &&
            (Name.startsWith(QLatin1String("ASpinEdit")) ||
             Name.startsWith(QLatin1String("ACheckBox")) ||
             Name.startsWith(QLatin1String("ACombo")) ||
             (Name.startsWith(QLatin1String("Edit")) && qobject_cast<QSpinBox *>(W)) ||
             Name == QLatin1String("SecPerAdSE") || Name == QLatin1String("AdControl") ||
             Name == QLatin1String("ShowClockCheck") || Name == QLatin1String("DoorsOpenCheck") ||
             Name == QLatin1String("ELUOnBellCheck")))
            Out << W;
    }
    return Out;
}

// Shows a value without reporting it as an edit: the widget's signals are blocked until return, so
// EditorChanged does not run. A spin box limits the value to its own range, and what it then shows
// is not written back to the record.
void SetEditorValue(QWidget *W, int Value) {
    const QSignalBlocker Block(W);
    if (auto *Spin = qobject_cast<QSpinBox *>(W))
        Spin->setValue(Value);
    else if (auto *Check = qobject_cast<QCheckBox *>(W))
        Check->setChecked(Value != 0);
    else if (auto *Combo = qobject_cast<QComboBox *>(W))
        Combo->setCurrentIndex(Value);
}

// Index must be 0 to 3; it is not checked.
QLineEdit *PhoneEdit(Ui::TQV64SUParams *P, int Index) {
    QLineEdit *Edits[] = {P->PN1Edit, P->PN2Edit, P->PN3Edit, P->PN4Edit};
    return Edits[Index];
}

// Returns the record's own array by reference, four words long, so PackCode writes straight into
// SU4. Any index other than 0, 1 or 2 gives the fourth number.
uint16_t (&PhoneWords(TSetUp4 &SU4, int Index))[4] {
    switch (Index) {
    case 0:
        return SU4.SU_PhoneNo1;
    case 1:
        return SU4.SU_PhoneNo2;
    case 2:
        return SU4.SU_PhoneNo3;
    default:
        return SU4.SU_PhoneNo4;
    }
}

} // namespace

// Must run once per window: the connections are lambdas, so a second call would make every change
// arrive twice.
void TQV64Setup::ConnectEditors() {
    auto *P = uiParams.get();
    for (QWidget *W : ValueEditors(this)) {
        // The name is captured by value because the lambdas outlive this loop.
        const QString Name = W->objectName();
        if (auto *Spin = qobject_cast<QSpinBox *>(W))
            connect(Spin, &QSpinBox::valueChanged, this,
                    [this, Name](int V) { EditorChanged(Name, V); });
        else if (auto *Check = qobject_cast<QCheckBox *>(W))
            connect(Check, &QCheckBox::toggled, this,
                    [this, Name](bool On) { EditorChanged(Name, On ? 1 : 0); });
        else if (auto *Combo = qobject_cast<QComboBox *>(W))
            connect(Combo, &QComboBox::currentIndexChanged, this,
                    [this, Name](int V) { EditorChanged(Name, V); });
    }
    connect(P->BGColor, &QComboBox::currentIndexChanged, this, &TQV64Setup::BGColorClick);
    connect(ui->Use10CB, &QCheckBox::toggled, this, &TQV64Setup::Use10CBClick);

    // Phone numbers: typed or pasted, only digits and "*" stay; every change is packed.
    for (int I = 0; I < 4; ++I) {
        QLineEdit *Edit = PhoneEdit(P, I);
        // textEdited comes only from the user, so the setText below does not call this handler
        // again; it does raise textChanged, which packs the cleaned number.
        connect(Edit, &QLineEdit::textEdited, this, [Edit] {
            const QString Filtered = FilterPhoneNumber(Edit->text());
            if (Filtered != Edit->text())
                Edit->setText(Filtered);
        });
        // Filters again, so only permitted characters are packed even if the edit still holds
        // others. FLoading is not tested here: text set by DisplayPhoneNumbers is packed as well.
        connect(Edit, &QLineEdit::textChanged, this, [this, Edit, I] {
            PackCode(FilterPhoneNumber(Edit->text()), PhoneWords(Records().SU4, I));
        });
    }
    connect(P->Edit11, &QLineEdit::textChanged, this, [this, P] {
        if (!FLoading)
            PackRemote(P->Edit11->text(), Records().SU4.SU_Remote);
    });
    // The validator limits typing to 0 to 99999999, but it does not act on setText and lets the
    // box be emptied, so the handler tests the number again.
    P->AKCEdit->setValidator(new QIntValidator(0, 99999999, P->AKCEdit));
    connect(P->AKCEdit, &QLineEdit::textChanged, this, [this, P] {
        if (FLoading)
            return;
        // Text that is not a number, such as an emptied box, leaves Ok false and the stored code
        // stays as it was.
        bool Ok = false;
        const uint Code = P->AKCEdit->text().toUInt(&Ok);
        if (Ok && Code <= 99999999u)
            SetUSBAccessCode(Records().SU4, Code);
    });
}

// Takes every change of a ValueEditors widget: stores it under the widget's name, updates the
// editors that depend on it, then refreshes the parameter display. While FLoading is set the
// values come from the record itself, so nothing is stored.
void TQV64Setup::EditorChanged(const QString &Control, int Value) {
    if (FLoading)
        return;
    TSetUp4 &SU4 = Records().SU4;
    ApplyEditor(SU4, Control, Value);
    if (Control == QLatin1String("ACombo2")) {
        // The alarm box shows the option's alarm bit; option 0 also clears the fault box.
        auto *P = uiParams.get();
        // Read back from SU4 after the option was applied, so the box shows what the record now
        // holds.
        SetEditorValue(P->ACheckBox9, EditorValue(SU4, QStringLiteral("ACheckBox9")));
        if (Value == 0)
            SetEditorValue(P->ACheckBox10, 0);
        // SetEditorValue blocks the box's signal, so its state has to be stored here by hand.
        ApplyEditor(SU4, QStringLiteral("ACheckBox10"), P->ACheckBox10->isChecked());
        P->ACheckBox9->setEnabled(Value != 0);
        P->ACheckBox10->setEnabled(Value != 0);
    } else if (Control == QLatin1String("ACheckBox9")) {
        // The alarms are the option's bad battery and load test: the selector follows.
        auto *P = uiParams.get();
        // Without the blocker the selector would raise its own change and run the ACombo2 branch
        // on top of this one.
        const QSignalBlocker Block(P->ACombo2);
        P->ACombo2->setCurrentIndex(VoiceMailOption(SU4));
    } else if (Control == QLatin1String("ShowClockCheck")) {
        ShowClockCheckClick();
    }
    DisplayParameters();
}

// Copies the record into the editors with FLoading set, so the line edits and the controller
// selector, whose signals are not blocked, store nothing. The earlier FLoading is put back at the
// end: LoadProfile calls this with it already true and needs it to stay so.
void TQV64Setup::FillEditors() {
    const bool WasLoading = FLoading;
    FLoading = true;
    const TSetUp4 &SU4 = Records().SU4;
    for (QWidget *W : ValueEditors(this))
        SetEditorValue(W, EditorValue(SU4, W->objectName()));
    auto *P = uiParams.get();
    const bool ServiceOn = VoiceMailOption(SU4) != 0;
    P->ACheckBox9->setEnabled(ServiceOn);
    P->ACheckBox10->setEnabled(ServiceOn);
    // The mask keeps the index within the sixteen colours: a stored 18 selects 18 & 15 = 2.
    SetEditorValue(P->BGColor, SU4.BackColorIdx & 15);
    SetEditorValue(ui->Use10CB, FlagBit(SU4, &TSetUp4::AltFlags, SetupBits::Use10Inch));
    P->Edit11->setText(RemoteText(UnpackRemote(SU4.SU_Remote)));
    P->AKCEdit->setText(QString::number(USBAccessCode(SU4)));
    const TIDRec &IDR = Records().IDR;
    uiSites->CityEdit->setText(IDR.GetCity());
    uiSites->DealerEdit->setText(IDR.GetDealer());
    uiSites->StateIDEdit->setText(IDR.GetID());
    // The record counts controllers from 1 and the selector from 0: a stored 3 selects entry 2,
    // and a stored 0 gives -1, which is no selection.
    uiSites->ControllerCombo->setCurrentIndex(int(SU4.Controller) - 1);
    FLoading = WasLoading;
}

// Kept apart from FillEditors; setting a text that differs from the one shown also runs the
// packing handler of ConnectEditors.
void TQV64Setup::DisplayPhoneNumbers() {
    TSetUp4 &SU4 = Records().SU4;
    for (int I = 0; I < 4; ++I)
        PhoneEdit(uiParams.get(), I)->setText(UnpackCode(PhoneWords(SU4, I)));
}

// Stores the colour index and redraws the sample. LoadProfile calls it directly, since FillEditors
// sets the selector with signals blocked.
void TQV64Setup::BGColorClick() {
    if (FLoading)
        return;
    // With nothing selected the index is -1, which becomes colour 0.
    const int Index = std::clamp(uiParams->BGColor->currentIndex(), 0, 15);
    Records().SU4.BackColorIdx = uint16_t(Index);
    const TGlowColour &Glow = GlowColour(Index);
    BColor = QColor::fromRgb(Glow.Colour);
    // The picture is named after the index, so colour 3 looks for 3.PNG; without that file the
    // image is cleared.
    const QString Background =
        BackgroundsDir + QLatin1Char('/') + QString::number(Index) + QStringLiteral(".PNG");
    if (QFileInfo(Background).isFile())
        uiParams->BGImage->setPixmap(QPixmap(Background));
    else
        uiParams->BGImage->clear();
    QPalette Pal = uiParams->BGShape->palette();
    Pal.setColor(QPalette::Window, BColor);
    uiParams->BGShape->setPalette(Pal);
    uiParams->BGLabel->setText(Glow.Name);
    // With a car open the screen it will show takes the background's place.
    RefreshPreview();
}

void TQV64Setup::ShowClockCheckClick() {
    if (FLoading)
        return;
    ApplyEditor(Records().SU4, QStringLiteral("ShowClockCheck"),
                uiParams->ShowClockCheck->isChecked());
}

// Use10CB is not among the ValueEditors, so its change comes here and not through EditorChanged.
void TQV64Setup::Use10CBClick() {
    if (FLoading)
        return;
    ApplyEditor(Records().SU4, QStringLiteral("Use10CB"), ui->Use10CB->isChecked());
}

// Opens a car and shows it. The lists are unbound and the buttons switched off before the records
// are replaced; both ways out switch the buttons on again, but after a failure the lists stay
// unbound.
bool TQV64Setup::LoadProfile(const QString &SourcePath, int Group, int Car) {
    UnbindLists();
    SetButtons(false);
    QString Err;
    if (!Profile.LoadProfile(SourcePath, CurSite, Group, Car, Err)) {
        ShowMsg(Err, taCenter, mkError, 10);
        if (!Profile.CopySources.isEmpty())
            ShowErrorPanel();
        SetButtons(true);
        return false;
    }
    // Set before the lists are bound and the editors filled, so that the handlers do not take the
    // loaded values for edits.
    FLoading = true;
    BindLists();
    // An ad name already in the list, compared exactly, is not added twice.
    for (const QString &Name : Profile.NewAdNames)
        if (uiLibs->ADCombo->findText(Name) < 0)
            uiLibs->ADCombo->addItem(Name);
    ShowCarLabels();
    const TSetUp4 &SU4 = Records().SU4;
    ui->Use10CB->setVisible(LineModelNo == 6);
    CurMC = ModelIndexOfHardware(SU4.HardwareVer);
    {
        // Blocked here because ModelComboChange is called below, once the editors are filled.
        const QSignalBlocker Block(ui->ModelCombo);
        ui->ModelCombo->setCurrentIndex(CurMC);
    }
    FillEditors();
    // Has to be cleared before the calls below: BGColorClick and ShowClockCheckClick return at
    // once while it is set.
    FLoading = false;
    ModelComboChange();
    DisplayParameters();
    DisplayPhoneNumbers();
    BGColorClick();
    ShowClockCheckClick();
    // Drawn once the editors show this car: the glow, clock and model are its own.
    RefreshPreview();
    SetButtons(true);
    return true;
}
