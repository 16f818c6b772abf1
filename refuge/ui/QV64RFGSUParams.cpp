// The refuge window's setup panel: the parameter controls filled from the record and written
// back with their scales (refuge/RefugeParams.h), the alert number, the access code and the
// identity texts.
#include "refuge/RefugeParams.h"
#include "refuge/ui/QV64RFGSU.h"
#include "ui_QV64RFGSU.h"

#include <QRegularExpressionValidator>

// Every handler connected here returns or does nothing while FLoading is set, so that code can
// fill the controls without changing the record R.
void TQV64RFGSetup::ConnectParams() {
    // Keys other than the digits and "*" (and editing keys) are ignored.
    ui->PN1Edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9*]{0,16}")), ui->PN1Edit));
    ui->Edit11->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,5}")), ui->Edit11));
    for (const TRefugeParam &P : RefugeParams()) {
        // P.Control must be the object name of a spin box in this window: findChild returns null
        // for an unknown name, and Box is used without a test.
        auto *Box = findChild<QSpinBox *>(QLatin1String(P.Control));
        // The range comes before the connect, because setRange may clamp the value and emit
        // valueChanged, which would store a value nobody entered.
        Box->setRange(P.Min, P.Max);
        connect(Box, &QSpinBox::valueChanged, this, [this, Box] { ParamChange(Box); });
    }
    connect(ui->ACombo1, &QComboBox::currentIndexChanged, this, [this](int Index) {
        if (!FLoading && Index >= 0)
            R.SU.SU_P_DType = uint16_t(Index);
    });
    const std::pair<QCheckBox *, std::pair<uint16_t TSetUp4::*, uint16_t>> Boxes[] = {
        {ui->ACheckBox7, {&TSetUp4::SU_Flag1, PhoneDisconnectBit}},
        {ui->ACheckBox11, {&TSetUp4::SU_Flag2, CPCIgnoreBit}}};
    for (const auto &[Box, Bit] : Boxes)
        connect(Box, &QCheckBox::toggled, this,
                [this, Field = Bit.first, Mask = Bit.second](bool On) {
                    if (FLoading)
                        return;
                    // Only the bit in Mask changes. With mask 0x0004, a field of 0x0013 becomes
                    // 0x0017 when checked and 0x0013 again when unchecked.
                    R.SU.*Field = uint16_t(On ? R.SU.*Field | Mask : R.SU.*Field & ~Mask);
                });
    connect(ui->PN1Edit, &QLineEdit::textChanged, this, [this](const QString &Text) {
        if (!FLoading)
            PackCode(Text, R.SU.SU_PhoneNo1);
    });
    connect(ui->Edit11, &QLineEdit::textChanged, this, [this](const QString &Text) {
        // An emptied field is not packed, so the record keeps the last number while the user
        // retypes it.
        if (!FLoading && !Text.isEmpty())
            PackRemote(Text, R.SU.SU_Remote);
    });
    for (QLineEdit *Edit : {ui->CityEdit, ui->DealerEdit, ui->StateIDEdit})
        connect(Edit, &QLineEdit::textChanged, this, &TQV64RFGSetup::TextEditChange);
}

// FLoading is not set here, so a caller that leaves it clear gets each changed control written
// back to R through its handler.
void TQV64RFGSetup::ShowParams() {
    for (const TRefugeParam &P : RefugeParams())
        findChild<QSpinBox *>(QLatin1String(P.Control))->setValue(ShownValue(R.SU, P));
    // A stored type other than 0 or 1 is shown as item 0.
    ui->ACombo1->setCurrentIndex(R.SU.SU_P_DType < 2 ? R.SU.SU_P_DType : 0);
    ui->ACheckBox7->setChecked(R.SU.SU_Flag1 & PhoneDisconnectBit);
    ui->ACheckBox11->setChecked(R.SU.SU_Flag2 & CPCIgnoreBit);
    ui->Edit11->setText(RemoteText(UnpackRemote(R.SU.SU_Remote)));
}

void TQV64RFGSetup::ParamChange(QSpinBox *Box) {
    if (FLoading)
        return;
    for (const TRefugeParam &P : RefugeParams())
        if (Box->objectName() == QLatin1String(P.Control))
            StoreValue(R.SU, P, Box->value());
}

void TQV64RFGSetup::TextEditChange() {
    if (FLoading)
        return;
    R.IDR.SetCity(ui->CityEdit->text());
    R.IDR.SetDealer(ui->DealerEdit->text());
    R.IDR.SetID(ui->StateIDEdit->text());
    // This runs at every text change, so each keystroke saves the records while a group is open
    // and its panel is visible.
    if (ui->LocationPnl->isVisible() && !CurPath.isEmpty())
        WriteSUs(CurPath);
}

// setText would run the PN1Edit handler and pack the text back into the record, so FLoading is set
// around it. The former value is restored rather than false, which lets a caller that is itself
// loading stay guarded.
QString TQV64RFGSetup::DisplayPhoneNo() {
    const QString Text = UnpackCode(R.SU.SU_PhoneNo1);
    const bool Was = FLoading;
    FLoading = true;
    ui->PN1Edit->setText(Text);
    FLoading = Was;
    return Text;
}
