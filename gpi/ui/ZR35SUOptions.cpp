// Options, sleep schedule, model, installed location, the address and its library, the manual.
#include "common/Dialogs.h"
#include "common/PCommon.h"
#include "common/ui/ManualWindow.h"
#include "gpi/ui/ZR35SU.h"
#include "ui_ZR35Options.h"
#include "ui_ZR35SU.h"

#include <QPdfDocument>
#include <QPdfView>
#include <QRegularExpressionValidator>

using GPIRules::TSleepMode;

// Carries the option, sleep, model, location and address controls into the setup record
// Records().GPISU, and opens the manual. Handlers change the record in memory, mostly through
// GPIRules; ModelComboChange and SaveAddrBtnClick also write it out. FLoading is the shared guard:
// while it is set, filling a control from the record must not write back into the record. The
// sleep controls are refreshed from the record, not from each other, so a handler changes the
// record first and calls EnableSleepControls afterwards.
void TZR35Setup::ConnectOptions() {
    uiOptions->DoorPos->SetItems({QStringLiteral("Front"), QStringLiteral("Back")});
    uiOptions->RG_Sleep->SetItems({QStringLiteral("Disabled"), QStringLiteral("Enabled"),
                                   QStringLiteral("Clock Controlled")});
    uiOptions->RG_Days->SetItems(
        {QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"), QStringLiteral("Thu"),
         QStringLiteral("Fri"), QStringLiteral("Sat"), QStringLiteral("Sun")});
    // Monday is chosen from the start, so the time pickers have a day to write to.
    uiOptions->RG_Days->SetItemIndex(0);
    for (const GPIRules::TOptionBit &Bit : GPIRules::OptionBits()) {
        // The check box is found by its object name, so a Control entry in the option table must
        // match the name in the form exactly.
        auto *Box = findChild<QCheckBox *>(QLatin1String(Bit.Control));
        // Bit is captured by value, so the handler does not depend on the loop's reference. The
        // clicked signal comes from the user and not from setChecked, so filling the boxes does
        // not run it.
        connect(Box, &QCheckBox::clicked, this, [this, Bit](bool On) { OptionClick(Bit, On); });
    }
    connect(uiOptions->DoorPos, &TARadioGroup::Clicked, this, &TZR35Setup::DoorPosClick);
    connect(uiOptions->CB_DisFS, &QCheckBox::clicked, this, &TZR35Setup::CB_DisFSClick);
    connect(uiOptions->CB_FS, &QCheckBox::clicked, this, &TZR35Setup::CB_FSClick);
    connect(uiOptions->RG_Sleep, &TARadioGroup::Clicked, this, &TZR35Setup::RG_SleepClick);
    connect(uiOptions->TimeOutEdit, &QSpinBox::valueChanged, this, &TZR35Setup::TimeOutEditChange);
    connect(uiOptions->RG_Days, &TARadioGroup::Clicked, this, &TZR35Setup::RG_DaysClick);
    connect(uiOptions->CB_Days, &QCheckBox::clicked, this, &TZR35Setup::CB_DaysClick);
    connect(uiOptions->DateTimePicker1, &QTimeEdit::timeChanged, this,
            &TZR35Setup::DateTimePicker1Change);
    connect(uiOptions->DateTimePicker2, &QTimeEdit::timeChanged, this,
            &TZR35Setup::DateTimePicker2Change);
    connect(ui->ModelCombo, &QComboBox::activated, this, &TZR35Setup::ModelComboChange);
    connect(ui->InstalledCombo, &QComboBox::activated, this, &TZR35Setup::InstalledComboChange);

    // The address becomes a folder name of the library: letters, digits, blank, "-" and "_".
    ui->AddrEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z0-9 _-]{0,50}")), ui->AddrEdit));
    connect(ui->AddrEdit, &QLineEdit::textChanged, this, &TZR35Setup::AddrEditChange);
    connect(ui->LoadAddrBtn, &QPushButton::clicked, this, &TZR35Setup::LoadAddrBtnClick);
    connect(ui->SaveAddrBtn, &QPushButton::clicked, this, &TZR35Setup::SaveAddrBtnClick);
    connect(ui->ASpinBtns1Up, &QToolButton::clicked, this, &TZR35Setup::ASpinBtns1UpClick);
    connect(ui->ASpinBtns1Down, &QToolButton::clicked, this, &TZR35Setup::ASpinBtns1DownClick);
}

void TZR35Setup::OptionClick(const GPIRules::TOptionBit &Bit, bool Checked) {
    if (FLoading)
        return;
    // The table entry picks the flag field as well as the mask, so one handler serves both fields.
    GPIRules::SetBit(Bit.InFlags2 ? Records().GPISU.Flags2 : Records().GPISU.SU_Flags1, Bit.Mask,
                     Checked);
    // The mask alone does not identify the option: the same bit in Flags2 is a different one, so
    // InFlags2 is tested too.
    if (Bit.Mask == GPI::TravelArrows && !Bit.InFlags2)
        DisplayPI();
}

// Index 1, "Back", sets the bit; "Front" clears it.
void TZR35Setup::DoorPosClick(int Index) {
    if (!FLoading)
        GPIRules::SetBit(Records().GPISU.SU_Flags1, GPI::DoorBack, Index == 1);
}

// Ties the two fire service boxes together. After a user's click, ApplyFireService changes the
// record and returns the state CB_DisFS has to show. While loading, the record stays untouched and
// only the boxes are brought into line.
void TZR35Setup::CB_FSClick() {
    const bool Ignore = uiOptions->CB_FS->isChecked();
    if (!FLoading) {
        const bool Keep =
            GPIRules::ApplyFireService(Records().GPISU, Ignore, uiOptions->CB_DisFS->isChecked());
        uiOptions->CB_DisFS->setChecked(Keep);
    } else if (Ignore) {
        uiOptions->CB_DisFS->setChecked(true);
    }
    // While CB_FS is ticked the other box cannot be changed by hand; unticking it gives the choice
    // back.
    uiOptions->CB_DisFS->setEnabled(!Ignore);
}

// The setChecked calls in CB_FSClick do not send clicked, so the two handlers cannot set each
// other off.
void TZR35Setup::CB_DisFSClick() {
    if (!FLoading)
        GPIRules::SetBit(Records().GPISU.SU_Flags1, GPI::KeepDisplayOnFire,
                         uiOptions->CB_DisFS->isChecked());
}

void TZR35Setup::FillSleepControls() {
    const TGPISetup4 &S = Records().GPISU;
    uiOptions->RG_Sleep->SetItemIndex(int(GPIRules::SleepMode(S)));
    uiOptions->CB_Days->setChecked(S.SU_Flags1 & GPI::AllDaysMonday);
    uiOptions->RG_Days->SetItemIndex(0);
    // The spin box still has the range of the former state here. With a minimum of 1, a stored 0
    // would show as 1 until EnableSleepControls below sets the minimum to 0 and the value once
    // more.
    uiOptions->TimeOutEdit->setValue(S.Timeout);
    EnableSleepControls();
    ShowDayTimes(0);
}

void TZR35Setup::EnableSleepControls() {
    const TSleepMode Mode = GPIRules::SleepMode(Records().GPISU);
    const bool Clock = Mode == TSleepMode::Clock;
    const bool AllDays = Records().GPISU.SU_Flags1 & GPI::AllDaysMonday;
    uiOptions->DateTimePicker1->setEnabled(Clock);
    uiOptions->DateTimePicker2->setEnabled(Clock);
    uiOptions->CB_Days->setEnabled(Clock);
    uiOptions->RG_Days->setEnabled(Clock);
    // With all days equal to Monday there is no day to choose, so the list disappears, while
    // CB_Days stays visible to undo it.
    uiOptions->RG_Days->setVisible(!AllDays);
    // A disabled time-out shows 0; an enabled one runs from 1 to 999.
    const bool Timeout = Mode != TSleepMode::Disabled;
    // The former state is restored, not simply set to false, because a caller may itself be
    // loading and still need the guard.
    const bool Was = FLoading;
    FLoading = true;
    // The minimum comes before the value, or a disabled time-out of 0 would be raised to 1. Moving
    // the minimum can itself change the value, so this too needs the guard.
    uiOptions->TimeOutEdit->setMinimum(Timeout ? 1 : 0);
    uiOptions->TimeOutEdit->setValue(Records().GPISU.Timeout);
    uiOptions->TimeOutEdit->setEnabled(Timeout);
    FLoading = Was;
}

void TZR35Setup::ShowDayTimes(int Day) {
    const TGPISetup4 &S = Records().GPISU;
    const bool Was = FLoading;
    FLoading = true;
    // The remainders keep QTime valid when the record holds values out of range: 25:75 is shown as
    // 01:15. The record keeps its own values, as the guard stops the pickers' handlers.
    uiOptions->DateTimePicker1->setTime(QTime(S.Start_Hour[Day] % 24, S.Start_Minute[Day] % 60));
    uiOptions->DateTimePicker2->setTime(QTime(S.End_Hour[Day] % 24, S.End_Minute[Day] % 60));
    FLoading = Was;
}

// The index is cast straight to TSleepMode, and FillSleepControls casts back, so the order of the
// items in ConnectOptions must follow the enum's values.
void TZR35Setup::RG_SleepClick(int Index) {
    if (FLoading || Index < 0)
        return;
    GPIRules::SetSleepMode(Records().GPISU, TSleepMode(Index));
    EnableSleepControls();
}

// A disabled box shows 0, which the lower bound would turn into a stored 1; the isEnabled test
// prevents that.
void TZR35Setup::TimeOutEditChange(int Value) {
    if (!FLoading && uiOptions->TimeOutEdit->isEnabled())
        Records().GPISU.Timeout = uint16_t(qBound(1, Value, int(GPIRules::MaxTimeout)));
}

// Only shows the chosen day. Nothing needs saving first, since the pickers store a change as it is
// made.
void TZR35Setup::RG_DaysClick(int Index) {
    if (Index >= 0)
        ShowDayTimes(Index);
}

void TZR35Setup::CB_DaysClick(bool Checked) {
    if (FLoading)
        return;
    if (Checked &&
        !ShowMsg(QStringLiteral("Are you sure that you want to make\r\nall days the same Clock "
                                "Control time?\r\nThis makes ALL 7 days equal to the Monday."),
                 taCenter, mkConfirm, 0)) {
        // A refusal takes the tick back without running this handler again. Checked is cleared
        // too, so the code below treats the refusal as an unticked box.
        uiOptions->CB_Days->setChecked(false);
        Checked = false;
    }
    GPIRules::SetAllDaysMonday(Records().GPISU, Checked);
    // The day list is about to be hidden, and the pickers write to its selected day, so that day
    // has to be Monday.
    if (Checked)
        uiOptions->RG_Days->SetItemIndex(0);
    EnableSleepControls();
    ShowDayTimes(qMax(0, uiOptions->RG_Days->ItemIndex()));
}

// Stores the start time, marked by true, for the selected day. With no day selected, index -1
// becomes 0, Monday.
void TZR35Setup::DateTimePicker1Change() {
    if (FLoading)
        return;
    const QTime T = uiOptions->DateTimePicker1->time();
    GPIRules::SetDayTime(Records().GPISU, qMax(0, uiOptions->RG_Days->ItemIndex()), true, T.hour(),
                         T.minute());
}

// The same for the end time, marked by false.
void TZR35Setup::DateTimePicker2Change() {
    if (FLoading)
        return;
    const QTime T = uiOptions->DateTimePicker2->time();
    GPIRules::SetDayTime(Records().GPISU, qMax(0, uiOptions->RG_Days->ItemIndex()), false, T.hour(),
                         T.minute());
}

// Index 1 is passed as true, any other as false. The model is saved at once, while the option and
// sleep handlers leave their changes in memory.
void TZR35Setup::ModelComboChange(int Index) {
    if (FLoading)
        return;
    GPIRules::SetModel(Records().GPISU, Index == 1);
    SetModelLabels();
    Records().SaveSUs();
}

void TZR35Setup::InstalledComboChange(int Index) {
    if (!FLoading)
        GPIRules::SetInstalledLocation(Records().GPISU, Index);
}

// An empty address still reaches the record, but it cannot be saved to the library, because it
// would give no folder name.
void TZR35Setup::AddrEditChange(const QString &Text) {
    if (FLoading)
        return;
    GPI::SetAddressText(Records().GPISU, Text);
    ui->SaveAddrBtn->setEnabled(!Text.isEmpty());
}

void TZR35Setup::SaveAddrBtnClick() {
    const QString Address = ui->AddrEdit->text();
    QString Folder, ErrStr;
    // The symbol list lies over a cell of the stop grid, so it goes before the table behind the
    // grid is closed.
    HideStopCombo();
    Profile.CloseStops();
    // SaveAddress is handed only the address and the stop floor, so the current settings are
    // written to the working folder before it is called.
    Records().WriteSUs(GPICurrentDir);
    const GPIRules::TSaveAddress Saved = GPIRules::SaveAddress(
        Address, Records().GPISU.StopFloor,
        [](const QString &Question) { return ShowMsg(Question, taCenter, mkConfirm, 0); }, Folder,
        ErrStr);
    // Only Failed brings a message; the other results pass silently.
    if (Saved == GPIRules::TSaveAddress::Failed)
        ShowMsg(ErrStr, taCenter, mkError, 5);
    // In every case the working stop table comes back.
    ReopenStops();
}

void TZR35Setup::LoadAddrBtnClick() {
    const QString Folder = Dialogs().FolderName(QStringLiteral("Select Folder"), GPISitesDir);
    if (Folder.isEmpty())
        return;
    QString ErrStr;
    // The working folder, an empty folder or damaged files: nothing of the profile is lost.
    if (!GPIRules::CheckAddressSource(Folder, ErrStr)) {
        ShowMsg(ErrStr, taCenter, mkError, 5);
        return;
    }
    // A Default result means the chosen profile could not be used, and the default one is loaded
    // in its place. Other results need nothing more here.
    if (LoadProfile(Folder, true) == TLoadResult::Default)
        LoadDefaultAfterBadProfile();
}

void TZR35Setup::ASpinBtns1UpClick() {
    // Document, view and window are built on the first opening and then kept. FManual being set
    // stands for all of them.
    if (!FManual) {
        FManual = new QPdfDocument(this);
        auto *View = new QPdfView(ui->ManualPanel);
        View->setObjectName(QStringLiteral("ManualView"));
        View->setDocument(FManual);
        View->setPageMode(QPdfView::PageMode::MultiPage);
        View->setZoomMode(QPdfView::ZoomMode::FitToWidth);
        ui->ManualPanel->layout()->addWidget(View);
        // The manual opens in a window of its own beside this one, so the window keeps its
        // size on the screen.
        MakeManualWindow(ui->ManualPanel, this, QStringLiteral("ZR35SU"));
    }
    // Loading is tried whenever the document is not ready, so a click after a failure tries again,
    // while a loaded manual is not read twice.
    if (FManual->status() != QPdfDocument::Status::Ready &&
        FManual->load(ManualsDir + QStringLiteral("/ZR35SU.pdf")) != QPdfDocument::Error::None) {
        ShowMsg(QStringLiteral("The manual\r\n") + ManualsDir +
                    QStringLiteral("/ZR35SU.pdf\r\ncannot be opened!"),
                taCenter, mkError, 5);
        return;
    }
    ui->ManualPanel->show();
    // Reached only with a readable manual, so after a failure the button stays available. The two
    // buttons are enabled in turn.
    ui->ASpinBtns1Up->setEnabled(false);
    ui->ASpinBtns1Down->setEnabled(true);
}

void TZR35Setup::ASpinBtns1DownClick() {
    ui->ManualPanel->hide();
    ui->ASpinBtns1Up->setEnabled(true);
    ui->ASpinBtns1Down->setEnabled(false);
}
