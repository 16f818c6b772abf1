/*
 * Builds the two outgoing frames from the controls and reads the replies that come back. Both
 * frames start with 0xAA and end in the low byte of a sum that leaves the head out. The line frame
 * belongs to the caller and carries bytes 5 to 13 from one fill to the next, whereas the PI frame
 * is made afresh each time. TReplyParser::Feed keeps its progress in RecState between chunks, so
 * Reset has to switch it to listening first.
 */
#include "serial/TesterFrames.h"

uint8_t ControlByte(int Value) {
    if (Value < 0 || Value > 65535)
        return 0;
    // 300 is 0x12C and goes out as 0x2C, that is 44.
    return uint8_t(Value & 0xFF);
}

uint8_t ChecksumOf(const uint8_t *Data, int First, int Last) {
    uint16_t Sum = 0; // a 16-bit counter of which only the low byte is sent
    for (int I = First; I <= Last; ++I)
        Sum = uint16_t(Sum + Data[I]);
    return uint8_t(Sum & 0xFF);
}

TLineFrame InitialLineFrame() {
    TLineFrame Frame{};
    Frame[0] = 0xAA;
    return Frame;
}

namespace {
uint8_t TravelCode(int Travel) {
    // The codes are one above the enum values, and a selection outside the enum, such as -1,
    // counts as end of call.
    switch (Travel) {
    case trUp:
        return 1;
    case trDown:
        return 2;
    default:
        return 3;
    }
}
} // namespace

void FillLineFrame(TLineFrame &Frame, const TTesterControls &C) {
    Frame[0] = 0xAA;
    Frame[1] = ControlByte(C.CurrentFloor);
    Frame[2] = TravelCode(C.Travel);
    Frame[3] = uint8_t((C.InCar ? 0x01 : 0) | (C.CarTop ? 0x02 : 0) | (C.MachineRoom ? 0x04 : 0) |
                       (C.Hoistway ? 0x08 : 0) | (C.EMS ? 0x10 : 0) | (C.FireService ? 0x20 : 0) |
                       (C.Seismic ? 0x40 : 0));
    Frame[4] = uint8_t((C.Buzzer1 ? 0x01 : 0) | (C.Buzzer2 ? 0x02 : 0) | (C.DoorOpen ? 0x04 : 0) |
                       (C.OverLoaded ? 0x08 : 0) | (C.FSFlash ? 0x10 : 0));
    Frame[14] = uint8_t(C.LineDate.month() & 0x0F);
    Frame[15] = uint8_t(C.LineDate.day() & 0x1F);
    // Keeps the result within 0 to 99 for negative years too: -5 % 100 is -5, and adding 100 gives
    // 95.
    Frame[16] = uint8_t(((C.LineDate.year() % 100) + 100) % 100);
    Frame[17] = uint8_t(C.LineTime.hour() & 0x1F);
    Frame[18] = uint8_t(C.LineTime.minute() & 0x3F);
    for (int I = 19; I <= 24; ++I)
        Frame[size_t(I)] = 0;
    // Has to come last, because the sum covers the bytes written above as well as the kept bytes 5
    // to 13.
    Frame[25] = ChecksumOf(Frame.data(), 1, 24);
}

TPIFrame BuildPIFrame(const TTesterControls &C) {
    TPIFrame Frame{};
    Frame[0] = 0xAA;
    Frame[1] = ControlByte(C.CurrentFloor);
    Frame[2] = uint8_t((C.Travel == trUp ? 0x01 : 0) | (C.Travel == trDown ? 0x02 : 0) |
                       (C.Arrival == trUp ? 0x04 : 0) | (C.Arrival == trDown ? 0x08 : 0) |
                       (C.Gong ? 0x10 : 0));
    Frame[3] = uint8_t((C.FrontDoor ? 0x01 : 0) | (C.RearDoor ? 0x02 : 0) |
                       (C.FireService ? 0x04 : 0) | (C.OutOfService ? 0x08 : 0) |
                       (C.EMS ? 0x10 : 0) | (C.Independent ? 0x20 : 0) | (C.FSFlash ? 0x40 : 0));
    Frame[4] = uint8_t(C.PIDate.dayOfWeek() & 0x07); // 1 = Monday ... 7 = Sunday
    Frame[5] = uint8_t(C.PITime.hour() & 0x1F);
    Frame[6] = uint8_t(C.PITime.minute() & 0x3F);
    Frame[7] = ControlByte(C.ArrivalFloor);
    Frame[8] = 0;
    Frame[9] = ChecksumOf(Frame.data(), 1, 8);
    return Frame;
}

QByteArray ToBytes(const uint8_t *Data, int Count) {
    return QByteArray(reinterpret_cast<const char *>(Data), Count);
}

QString HexLine(const QByteArray &Bytes) {
    return QString::fromLatin1(Bytes.toHex(' ').toUpper());
}

TReplyParser::TResult TReplyParser::Feed(const QByteArray &Chunk) {
    TResult Result;
    if (RecState < 0 || Chunk.isEmpty())
        return Result;
    const int Count = int(Chunk.size());
    for (int I = 0; I < Count; ++I)
        DataIn[size_t(I % 10)] = uint8_t(Chunk[I]);

    int R = -1;
    // The single bytes AA, 14, 01 take RecState from 0 through 1 and 2 to 3, with outcomes 0, 0
    // and 1. R stays -1 for a chunk the state does not expect.
    switch (RecState) {
    case 0:
        if (Count == 3 && DataIn[0] == 0xAA) {
            RecType = DataIn[1] == 0x15;
            if (DataIn[2] <= 1) {
                R = DataIn[2];
                RecState = 3;
            }
        } else if (Count == 1 && DataIn[0] == 0xAA) {
            R = 0;
            RecState = 1;
        }
        break;
    case 1:
        if (Count == 1) {
            if (DataIn[0] == 0x14 || DataIn[0] == 0x15) {
                RecType = DataIn[0] == 0x15;
                R = 0;
                RecState = 2;
            }
        } else {
            RecState = 0;
        }
        break;
    case 2:
        if (Count == 1 && DataIn[0] <= 1) {
            R = DataIn[0];
            RecState = 3;
        } else {
            RecState = 0;
        }
        break;
    default:
        RecState = 0;
        break;
    }

    Result.Outcome = R;
    if (R < 0) {
        // Counts down from 10, so the tenth unexpected chunk reports the lost signal and starts a
        // new count. Within Feed only a complete status reply also refills the counter; partial
        // and phone-line replies leave it alone.
        if (--ErrCount <= 0) {
            Result.NoSignal = true;
            ErrCount = 10;
        }
    } else if (RecState == 3) {
        Result.Complete = RecType ? rkPhoneLine : rkStatus;
        if (!RecType)
            ErrCount = 10;
        RecState = 0;
    }
    DataIn[0] = DataIn[1] = DataIn[2] = 0;
    return Result;
}
