/*
 * Builds the 10-byte test and program frames for the hall PI and the argument bytes that go into
 * them. Both builders start from a zeroed frame, fill in the leading bytes and compute the
 * checksum last, since it covers bytes 1 to 8. Nothing is sent from here.
 */
#include "serial/HallPIFrames.h"

const QStringList &HallPIIconItems() {
    static const QStringList Items = {QStringLiteral("All Off"),
                                      QStringLiteral("Fire Service (Steady)"),
                                      QStringLiteral("Fire Service (Flash)"),
                                      QStringLiteral("Out of Service"),
                                      QStringLiteral("Hospital Service"),
                                      QStringLiteral("Independent Service")};
    return Items;
}

uint8_t HallPIIconCode(int ItemIndex) {
    static const uint8_t Codes[] = {0x00, 0x04, 0x44, 0x08, 0x10, 0x20};
    // An index of -1, as from an empty selection, gives the code of "All Off".
    if (ItemIndex < 0 || ItemIndex >= int(sizeof Codes))
        return 0;
    return Codes[ItemIndex];
}

THallPIFrame BuildHallPITestFrame(int Floor, int Direction, int IconIndex, const QDate &Date,
                                  const QTime &Time) {
    THallPIFrame Frame{};
    Frame[0] = 0xAA;
    Frame[1] = ControlByte(Floor);
    Frame[2] = ControlByte(Direction);
    Frame[3] = HallPIIconCode(IconIndex);
    // Qt counts Monday as 1 and Sunday as 7, so Sunday gives 7 % 7 + 1 = 1 and Saturday 6 + 1 = 7.
    Frame[4] = uint8_t(Date.dayOfWeek() % 7 + 1); // 1 = Sunday ... 7 = Saturday
    Frame[5] = uint8_t(Time.hour());
    Frame[6] = uint8_t(Time.minute());
    Frame[9] = ChecksumOf(Frame.data(), 1, 8);
    return Frame;
}

uint8_t StopChangeArgument(int Stop, int Graphic) {
    if (Graphic == Stop)
        return 0; // the stop gets back its own graphic
    if (Graphic == 0)
        return 0xFF;
    if (Graphic <= 50)
        return uint8_t(Graphic & 0xFF);
    // Graphic 51 gives 101 and 204 gives 254, the last value distinct from the 0xFF of graphic 0.
    return uint8_t((Graphic + 50) & 0xFF); // graphics from 51 on are numbered from 101
}

uint8_t DisplayModeArgument(bool KeepDisplayActive, bool IgnoreSpecialIcons) {
    return uint8_t((KeepDisplayActive ? 0x01 : 0) | (IgnoreSpecialIcons ? 0x02 : 0));
}

THallPIFrame BuildHallPIProgramFrame(int Command, uint8_t Argument) {
    THallPIFrame Frame{};
    Frame[0] = 0xAB;
    Frame[1] = 0xBA;
    Frame[2] = 0x55;
    Frame[3] = ControlByte(Command);
    Frame[4] = Argument;
    Frame[9] = ChecksumOf(Frame.data(), 1, 8);
    return Frame;
}
