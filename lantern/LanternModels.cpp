/*
 * Keeps the fixed tables of models and glow colours and answers lookups on them. A table's row
 * number is its index, so a HardwareVer word goes through ModelIndexOfHardware first, and the
 * result can then pick a model row, a caution text or a set of picture sizes. The tables are
 * constant, and an index out of range gives a fallback answer, not an error.
 */
#include "lantern/LanternModels.h"

#include <algorithm>

namespace {

// Rows stand in TLanternModel order, because LanternModelInfo indexes them directly; LineModelNo
// is the row number plus 1. The first three models share one volume label, so a label alone cannot
// tell them apart.
const TLanternModelInfo Models[LanternModelCount] = {
    {QStringLiteral("QV-64-AC - Green/White boards"), QStringLiteral("QV-64-AC"), 1,
     QStringLiteral("QV-64___PLV")},
    {QStringLiteral("QV-64-DC - Blue/White boards"), QStringLiteral("QV-64-DC"), 2,
     QStringLiteral("QV-64___PLV")},
    {QStringLiteral("QV-64-WQZ - Red/White boards"), QStringLiteral("QV-64-WQZ"), 3,
     QStringLiteral("QV-64___PLV")},
    {QStringLiteral("QV-64-WQZ-2 - Purple/White boards"), QStringLiteral("QV-64-WQZ-2"), 4,
     QStringLiteral("QV-64-2_PLV")},
    {QStringLiteral("QV-64-WQZ-3 - Yellow/Black boards"), QStringLiteral("QV-64-WQZ-3"), 5,
     QStringLiteral("QV-64-3_PLV")},
    {QStringLiteral("QV-64-TQN - Green/Yellow boards"), QStringLiteral("QV-64-TQN"), 6,
     QStringLiteral("QV-64TQNPLV")},
};

const TGlowColour Colours[16] = {
    {QStringLiteral("Black"), qRgb(0, 0, 0)},        {QStringLiteral("Red"), qRgb(255, 0, 0)},
    {QStringLiteral("Maroon"), qRgb(128, 0, 0)},     {QStringLiteral("Orange"), qRgb(224, 96, 64)},
    {QStringLiteral("Brown"), qRgb(112, 48, 32)},    {QStringLiteral("Yellow"), qRgb(255, 255, 0)},
    {QStringLiteral("Olive"), qRgb(128, 128, 0)},    {QStringLiteral("Lime"), qRgb(0, 255, 0)},
    {QStringLiteral("Green"), qRgb(0, 128, 0)},      {QStringLiteral("Blue"), qRgb(0, 0, 255)},
    {QStringLiteral("Navy"), qRgb(0, 0, 128)},       {QStringLiteral("Fuchsia"), qRgb(255, 0, 255)},
    {QStringLiteral("Purple"), qRgb(128, 0, 128)},   {QStringLiteral("Gray"), qRgb(128, 128, 128)},
    {QStringLiteral("Silver"), qRgb(192, 192, 192)}, {QStringLiteral("White"), qRgb(255, 255, 255)},
};

QString OldBoardCaution(const QString &Board) {
    return QStringLiteral("CAUTION, This will Format the destination\r\ndrive and prepare it for a "
                          "firmware\r\nupdate on a ") +
           Board +
           QStringLiteral(" board\r\nwith a firware BELOW V4.xx!\r\n\r\nIf you aren't sure of the "
                          "board colors,\r\nclick NO and verify the colors!\r\n\r\nDo you still "
                          "want to proceed?");
}

} // namespace

const TLanternModelInfo &LanternModelInfo(int Index) {
    // Clamping gives the nearest end row: -1 returns the AC row and 9 the TQN row.
    return Models[std::clamp(Index, 0, LanternModelCount - 1)];
}

int ModelIndexOfHardware(int HardwareVer) {
    // 1 gives 0 (lmAC) and 6 gives 5 (lmTQN), while 0 or 7 falls back to lmWQZ3, which is index 4.
    return HardwareVer >= 1 && HardwareVer <= LanternModelCount ? HardwareVer - 1 : lmWQZ3;
}

bool IsLanternCardLabel(const QString &Label) {
    // This list is kept apart from Models and is wider: no model row has the last label. A new
    // label in Models must be added here too. The match is exact, including case, and
    // UpdateVolumeLabel is not accepted.
    static const QStringList Labels{QStringLiteral("QV-64___PLV"), QStringLiteral("QV-64-2_PLV"),
                                    QStringLiteral("QV-64-3_PLV"), QStringLiteral("QV-64TQNPLV"),
                                    QStringLiteral("QV-64WQZPLV")};
    return Labels.contains(Label);
}

QString ProfileWriteConfirmation(int ModelIndex) {
    switch (ModelIndex) {
    case lmAC:
        return OldBoardCaution(QStringLiteral("GREEN/WHITE QV-64"));
    case lmDC:
        return OldBoardCaution(QStringLiteral("BLUE/WHITE QV-64"));
    case lmWQZ:
        return OldBoardCaution(QStringLiteral("RED/WHITE QV-64-WQZ"));
    case lmWQZ2:
        return QStringLiteral(
            "CAUTION, This will Format the destination\r\ndrive and prepare it for a firmware\r\n"
            "update on a PURPLE/WHITE QV-64-WQZ-2\r\nboard with a firware BELOW V4.xx!\r\n\r\n"
            "If you aren't sure of the board colors,\r\nclick NO and verify the colors!\r\n\r\n"
            "Do you still want to proceed?");
    // Covers lmWQZ3, lmTQN and any index outside the enum; the index is not clamped here.
    default:
        return QStringLiteral(
            "This will Format the destination drive!\r\nDo you still want to proceed?");
    }
}

QStringList ControllerNames() {
    // The order is part of the record format: position plus 1 is the Controller word, so Alpha is
    // 1 and GENERIC 6. OldCardController also relies on Alpha being first.
    return {QStringLiteral("Alpha"),          QStringLiteral("Smartrise"),
            QStringLiteral("Motion Control"), QStringLiteral("Elevator Controls PIXEL"),
            QStringLiteral("GALaxy"),         QStringLiteral("GENERIC")};
}

const TGlowColour &GlowColour(int Index) {
    return Colours[std::clamp(Index, 0, 15)];
}

TPictureSizes PictureSizes(int ModelIndex, bool Use10, bool Clock) {
    // Use10 has no effect for these models. The clock strip takes its 34 rows from the
    // advertisement, 384 - 34 = 350. PI and logo heights add up to the full height, 268 + 116 =
    // 384.
    if (ModelIndex != lmTQN)
        return {{150, 268}, {490, Clock ? 350 : 384}, {150, 116}, {110, 110},
                {58, 58},   {490, Clock ? 350 : 384}, {490, 34}};
    if (!Use10)
        return {{256, 412}, {768, Clock ? 546 : 600}, {256, 188}, {172, 172},
                {94, 94},   {790, Clock ? 546 : 600}, {790, 54}};
    // The same sums hold for the 10-inch display: 800 - 64 = 736 with the clock, and 568 + 232 =
    // 800 for PI and logo.
    return {{320, 568}, {960, Clock ? 736 : 800}, {320, 232}, {232, 232},
            {116, 116}, {960, Clock ? 736 : 800}, {960, 64}};
}
