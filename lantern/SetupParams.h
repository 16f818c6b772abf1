#pragma once
// The settings editors' view of SETUP.CFG: each word parameter with its scale (stored = Scale x
// value + Base), range and default, each option bit with its control, and the four summary
// lines of the parameter groups.
#include "lantern/SetupRecords.h"

#include <QList>
#include <QString>

struct TWordParam {
    const char *Control; // editor of the window
    const char *Field;   // field of SETUP.CFG
    uint16_t TSetUp4::*Word;
    int Scale, Base; // stored = Scale x value + Base
    int Min, Max;    // editor range (Max 0: no upper bound)
    int Default;     // editor value of a new car
};
const QList<TWordParam> &WordParams();
// Editor value of a stored word (rounded down), and the stored word of an editor value.
int ParamValue(const TWordParam &Param, const TSetUp4 &SU4);
void SetParamValue(const TWordParam &Param, TSetUp4 &SU4, int Value);

struct TFlagParam {
    const char *Control;
    uint16_t TSetUp4::*Word; // SU_Flag1, SU_Flag2 or AltFlags
    int Bit;
    const char *Meaning;
};
const QList<TFlagParam> &FlagParams();
inline bool FlagBit(const TSetUp4 &SU4, uint16_t TSetUp4::*Word, int Bit) {
    return (SU4.*Word >> Bit) & 1;
}
inline void SetFlagBit(TSetUp4 &SU4, uint16_t TSetUp4::*Word, int Bit, bool On) {
    SU4.*Word = uint16_t(On ? SU4.*Word | (1u << Bit) : SU4.*Word & ~(1u << Bit));
}

// Bits with a name of their own.
namespace SetupBits {
inline constexpr int ELUOnBell = 0;    // SU_Flag1
inline constexpr int TimedAds = 2;     // SU_Flag1: ads are timed (clear: follow the stop)
inline constexpr int ShowClock = 10;   // SU_Flag1
inline constexpr int VoiceMailOn = 13; // SU_Flag1
inline constexpr int VoiceMailAlarm = 14;
inline constexpr int VoiceMailFault = 15;
inline constexpr int VoiceMailFire = 1; // SU_Flag2
inline constexpr int DoorsOpen = 0;     // AltFlags
inline constexpr int Use10Inch = 2;     // AltFlags
} // namespace SetupBits

// The summary lines of parameter groups A-D ("5-3-20-1-1-1-1-0-0" for a new car).
QString DisplayParameterA(const TSetUp4 &SU4);
QString DisplayParameterB(const TSetUp4 &SU4);
QString DisplayParameterC(const TSetUp4 &SU4, int CurCar);
QString DisplayParameterD(const TSetUp4 &SU4);
