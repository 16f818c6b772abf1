/*
 * Translates between the stored words of a TSetUp4 record and the numbers an editor shows, and
 * builds the four summary lines. WordParams and FlagParams are constant tables of member pointers;
 * ParamValue and SetParamValue take one row and a record and apply that row's scale and base. The
 * summary functions do not use the tables but repeat their divisors and bit numbers, so a changed
 * scale or bit has to be changed in both places.
 */
#include "lantern/SetupParams.h"

namespace {

// Pads to two digits but cuts nothing: 5 gives 05, 120 stays 120.
QString Two(int Value) {
    return QStringLiteral("%1").arg(Value, 2, 10, QLatin1Char('0'));
}
QString Bit(uint16_t Word, int Number) {
    return (Word >> Number) & 1 ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

const QList<TWordParam> &WordParams() {
    // Built at the first call and shared afterwards. Min, Max and Default are editor values, not
    // stored words: 20 for SU_TimeOut is stored as 4800. Scale x Max + Base has to fit 16 bits;
    // SU_AD_TO at its limit of 1638 gives 65520, and 1639 would wrap.
    static const QList<TWordParam> Params{
        {"ASpinEdit1", "SU_Ann_Loops", &TSetUp4::SU_Ann_Loops, 1, 0, 1, 9, 5},
        {"ASpinEdit2", "SU_DLoops", &TSetUp4::SU_DLoops, 1, 0, 1, 9, 3},
        {"ASpinEdit3", "SU_TimeOut", &TSetUp4::SU_TimeOut, 240, 0, 1, 99, 20},
        {"ASpinEdit8", "RingDelay", &TSetUp4::RingDelay, 1, 0, 1, 9, 2},
        {"ASpinEdit9", "SU_TT_ON", &TSetUp4::SU_TT_ON, 50, 100, 0, 9, 1},
        {"ASpinEdit4", "Mic_Vol", &TSetUp4::Mic_Vol, 2, 2, 0, 9, 6},
        {"ASpinEdit5", "Speaker_Vol", &TSetUp4::Speaker_Vol, 2, 2, 0, 9, 4},
        {"ASpinEdit10", "ELU_Duty", &TSetUp4::ELU_Duty, 1, 0, 1, 9, 8},
        {"ASpinEdit6", "SU_SyPrVol", &TSetUp4::SU_SyPrVol, 10, 10, 0, 9, 4},
        {"ASpinEdit7", "PIVol", &TSetUp4::PIVol, 10, 10, 0, 9, 4},
        {"Edit12", "Sensitivity", &TSetUp4::Sensitivity, 1, 0, 1, 20, 10},
        {"Edit13", "Min_Dig_Time", &TSetUp4::Min_Dig_Time, 1, 0, 1, 0, 1},
        {"Edit15", "SU_XWaitingVol", &TSetUp4::SU_XWaitingVol, 10, 10, 0, 9, 7},
        {"Edit16", "SU_TTVol", &TSetUp4::SU_TTVol, 10, 10, 0, 9, 4},
        {"Edit17", "SU_TT_VOL", &TSetUp4::SU_TT_VOL, 10, 10, 0, 9, 4},
        // The editor offers 8-32, not the 4-48 the label range suggests: a record read with a
        // value outside 8-32 gets 16 (SaneTTInScale), so 4-7 and 33-48 would not survive
        // reopening the car. The editor and the record rule keep the same range.
        {"Edit18", "TTIn_Scale", &TSetUp4::TTIn_Scale, 1, 0, 8, 32, 16},
        {"SecPerAdSE", "SU_AD_TO", &TSetUp4::SU_AD_TO, 40, 0, 5, 1638, 15},
        {"ADs", "SU_AD_MAX", &TSetUp4::SU_AD_MAX, 1, 0, 1, 50, 1},
        {"ACombo1", "SU_P_DType", &TSetUp4::SU_P_DType, 1, 0, 0, 3, 1},
        {"ControllerCombo", "Controller", &TSetUp4::Controller, 1, 1, 0, 5, 0},
        {"BGColor", "BackColorIdx", &TSetUp4::BackColorIdx, 1, 0, 0, 15, 0},
    };
    return Params;
}

// The base comes off before the division: SU_TT_ON 150 gives (150 - 100) / 50 = 1. The sum runs in
// int, so a word below its base does not wrap, and the result is not clamped to Min and Max: a
// stored 0 with scale 10 and base 10 reads as -1.
int ParamValue(const TWordParam &Param, const TSetUp4 &SU4) {
    return (int(SU4.*Param.Word) - Param.Base) / Param.Scale;
}

// The inverse of ParamValue: volume 4 with scale 10 and base 10 is stored as 50. The range is not
// checked and the cast keeps the low 16 bits, so Value must already lie within the row's limits.
void SetParamValue(const TWordParam &Param, TSetUp4 &SU4, int Value) {
    SU4.*Param.Word = uint16_t(Param.Scale * Value + Param.Base);
}

// ACombo2 has two rows because its choice is spread over bit 13 of SU_Flag1 and bit 1 of SU_Flag2.
// A search by control name must therefore expect more than one hit.
const QList<TFlagParam> &FlagParams() {
    static const QList<TFlagParam> Flags{
        {"ELUOnBellCheck", &TSetUp4::SU_Flag1, 0, "ELU active on bell activation"},
        {"AdControl", &TSetUp4::SU_Flag1, 2, "advertisements are timed"},
        {"ACheckBox2", &TSetUp4::SU_Flag1, 3, "the elevator hears the first message"},
        {"ACheckBox5", &TSetUp4::SU_Flag1, 4, "daily phone line test"},
        {"ACheckBox4", &TSetUp4::SU_Flag1, 5, "mute dial tone"},
        {"ACheckBox7", &TSetUp4::SU_Flag1, 6, "phone button disconnect disabled"},
        {"ACheckBox3", &TSetUp4::SU_Flag1, 7, "mute speaker on answer"},
        {"ACheckBox1", &TSetUp4::SU_Flag1, 8, "tone dialling"},
        {"ACheckBox6", &TSetUp4::SU_Flag1, 9, "pulse dial speed 20 pps"},
        {"ShowClockCheck", &TSetUp4::SU_Flag1, 10, "show the clock"},
        {"ACheckBox8", &TSetUp4::SU_Flag1, 11, "screen saver active"},
        {"ACombo2", &TSetUp4::SU_Flag1, 13, "voice-mail service options on"},
        {"ACheckBox9", &TSetUp4::SU_Flag1, 14, "voice-mail service alarms"},
        {"ACheckBox10", &TSetUp4::SU_Flag1, 15, "voice-mail service faults"},
        {"ACheckBox11", &TSetUp4::SU_Flag2, 0, "CPC control ignored"},
        {"ACombo2", &TSetUp4::SU_Flag2, 1, "fire service allowed for the voice-mail service"},
        {"DoorsOpenCheck", &TSetUp4::AltFlags, 0, "show doors open"},
        {"Use10CB", &TSetUp4::AltFlags, 2, "use the 10-inch display"},
    };
    return Flags;
}

// Position is the only label a value has in the line, so the order of the entries is part of the
// format.
QString DisplayParameterA(const TSetUp4 &S) {
    return QStringList{QString::number(S.SU_Ann_Loops),
                       QString::number(S.SU_DLoops),
                       Two(S.SU_TimeOut / 240),
                       Bit(S.SU_Flag1, 8),
                       Bit(S.SU_Flag1, 3),
                       QString::number(S.SU_P_DType),
                       Bit(S.SU_Flag1, 7),
                       Bit(S.SU_Flag1, 5),
                       Bit(S.SU_Flag1, 4)}
        .join(QLatin1Char('-'));
}

// The defaults of DefaultSetUp4 give 2-1-0-1-6-4-8-1-4-4. Dividing first and then taking 1 off
// matches ParamValue for these volumes because their base equals their scale: 14 / 2 - 1 = 6.
QString DisplayParameterB(const TSetUp4 &S) {
    return QStringList{QString::number(S.RingDelay),
                       QString::number((S.SU_TT_ON - 100) / 50),
                       Bit(S.SU_Flag1, 9),
                       Bit(S.SU_Flag1, 6),
                       QString::number(S.Mic_Vol / 2 - 1),
                       QString::number(S.Speaker_Vol / 2 - 1),
                       QString::number(S.ELU_Duty),
                       Bit(S.SU_Flag1, 11),
                       QString::number(S.SU_SyPrVol / 10 - 1),
                       QString::number(S.PIVol / 10 - 1)}
        .join(QLatin1Char('-'));
}

QString DisplayParameterC(const TSetUp4 &S, int CurCar) {
    const bool On = (S.SU_Flag1 >> 13) & 1;
    // Joins the two bits behind ACombo2 into one number: 0 for neither, 1 for bit 13 alone, 3 for
    // both. The alarm and fault bits below show as 0 while bit 13 is clear, even if they are set
    // in the record.
    const int Option = (On ? 1 : 0) + ((S.SU_Flag2 >> 1) & 1 ? 2 : 0);
    // The due date is two bytes in one word, low byte shown first: 0x1803 appears as 03-24.
    return QStringList{QString::number(Option),
                       On && ((S.SU_Flag1 >> 14) & 1) ? QStringLiteral("1") : QStringLiteral("0"),
                       On && ((S.SU_Flag1 >> 15) & 1) ? QStringLiteral("1") : QStringLiteral("0"),
                       Two(S.LT_DueDate & 0xFF),
                       Two(S.LT_DueDate >> 8),
                       Bit(S.SU_Flag2, 0),
                       QStringLiteral("0"),
                       QString::number(CurCar)}
        .join(QLatin1Char('-'));
}

QString DisplayParameterD(const TSetUp4 &S) {
    // A new car gives 10-01-7-4-4-16-0; the last 0 is fixed and comes from no field.
    return QStringList{Two(S.Sensitivity),
                       Two(S.Min_Dig_Time),
                       QString::number(S.SU_XWaitingVol / 10 - 1),
                       QString::number(S.SU_TTVol / 10 - 1),
                       QString::number(S.SU_TT_VOL / 10 - 1),
                       Two(S.TTIn_Scale),
                       QStringLiteral("0")}
        .join(QLatin1Char('-'));
}
