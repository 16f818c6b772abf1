/*
 * Converts between the words of the settings record and the numbers the refuge controls show, with
 * one table row per control. ShownValue and StoreValue apply a row in opposite directions and both
 * clamp to its range.
 */
#include "refuge/RefugeParams.h"

#include <algorithm>

const QList<TRefugeParam> &RefugeParams() {
    static const QList<TRefugeParam> Params{
        {"ASpinEdit3", &TSetUp4::SU_TimeOut, 240, 0, 1, 99, 20},
        {"ASpinEdit8", &TSetUp4::RingDelay, 1, 0, 1, 9, 2},
        {"ASpinEdit9", &TSetUp4::SU_TT_ON, 50, 100, 0, 9, 1},
        {"ASpinEdit4", &TSetUp4::Mic_Vol, 2, 2, 0, 9, 6},
        {"ASpinEdit5", &TSetUp4::Speaker_Vol, 2, 2, 0, 9, 4},
        {"ASpinEdit6", &TSetUp4::SU_SyPrVol, 10, 10, 0, 9, 4},
        {"Edit12", &TSetUp4::Sensitivity, 1, 0, 1, 20, 10},
        {"Edit13", &TSetUp4::Min_Dig_Time, 1, 0, 1, 255, 1},
        {"Edit15", &TSetUp4::SU_XWaitingVol, 10, 10, 0, 9, 7},
        {"Edit16", &TSetUp4::SU_TTVol, 10, 10, 0, 9, 4},
        {"Edit17", &TSetUp4::SU_TT_VOL, 10, 10, 0, 9, 4},
        {"Edit18", &TSetUp4::TTIn_Scale, 1, 0, 4, 48, 16},
    };
    return Params;
}

int ShownValue(const TSetUp4 &SU, const TRefugeParam &P) {
    // A stored SU_TT_ON of 150 shows (150 - 100) / 50 = 1. A stored 0 would give -2 and is shown
    // as 0, the minimum.
    return std::clamp((int(SU.*P.Field) - P.Add) / P.Mul, P.Min, P.Max);
}

void StoreValue(TSetUp4 &SU, const TRefugeParam &P, int Value) {
    // Clamping comes before scaling, which keeps the result within 16 bits: the largest in the
    // table is 99 x 240 = 23760.
    SU.*P.Field = uint16_t(std::clamp(Value, P.Min, P.Max) * P.Mul + P.Add);
}

QStringList RefugeDialTypes() {
    return {QStringLiteral("0 - Dial, Flash LED, play Loc Msg @ 30 Sec"),
            QStringLiteral("1 - Don't Dial, Flash LED, play Loc Msg @ 30 Sec")};
}

QStringList RefugeDefaultValueLines() {
    return {QStringLiteral("Dial Type = 0"),        QStringLiteral("Call Time Out = 20"),
            QStringLiteral("Ring Delay = 2"),       QStringLiteral("Touch Tone Length = 1"),
            QStringLiteral("Phone Mic Volume = 6"), QStringLiteral("Speaker Volume = 4"),
            QStringLiteral("System Prompts = 4"),   QStringLiteral("Sensitivity = 10"),
            QStringLiteral("TT Detect Time = 1"),   QStringLiteral("Holding Volume = 7"),
            QStringLiteral("Transfer Tone = 4"),    QStringLiteral("Dialing TT Vol = 4"),
            QStringLiteral("TT Detect Level = 16"), QStringLiteral("Access Code = 46917")};
}
