#pragma once
// The settings a refuge window edits, with the scale between what a control shows and what the
// record stores (stored = shown x Mul + Add), the control's range and the default it shows. The
// window fills and reads its controls through these; the plv tool shows the same values.
#include "lantern/SetupRecords.h"

#include <QList>
#include <QString>

struct TRefugeParam {
    const char *Control; // objectName of the control
    uint16_t TSetUp4::*Field;
    int Mul, Add, Min, Max, Default;
};

// The numeric controls, in the order of the setup panel.
const QList<TRefugeParam> &RefugeParams();
// The control's value for a stored word (integer division), kept within the control's range.
int ShownValue(const TSetUp4 &SU, const TRefugeParam &P);
// Stores a control's value (clamped to the range first).
void StoreValue(TSetUp4 &SU, const TRefugeParam &P, int Value);

// The option boxes: SU_Flag1 bit 6 (phone button disconnect disabled), SU_Flag2 bit 0 (CPC
// control ignored).
inline constexpr uint16_t PhoneDisconnectBit = 0x40;
inline constexpr uint16_t CPCIgnoreBit = 0x01;

// The dial types of ACombo1.
QStringList RefugeDialTypes();
// The fixed list shown under "Default Values:".
QStringList RefugeDefaultValueLines();
