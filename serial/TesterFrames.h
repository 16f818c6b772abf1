#pragma once
// Frames of the lantern-line tester and the parser of the lantern line's replies.
//
// Line frame (26 bytes): AA, floor, travel direction (1 up, 2 down, 3 end of call), icon bits,
// signal bits, voice prompt, alarms 1-4, faults 1-4, month, day, year % 100, hour, minute, six
// zero bytes, checksum of bytes 1..24. PI frame (10 bytes): AA, floor, direction bits, service
// bits, weekday (1 = Monday), hour, minute, arrival floor, 0, checksum of bytes 1..8.
#include <QByteArray>
#include <QDate>
#include <QTime>
#include <array>
#include <cstdint>

using TLineFrame = std::array<uint8_t, 26>;
using TPIFrame = std::array<uint8_t, 10>;

// Direction as the window's groups offer it: item 0 "Going Up", 1 "Going Down", 2 "End of Call".
enum TTravel { trUp = 0, trDown = 1, trEndOfCall = 2 };

// Everything the tester's controls put into bytes 1..4 and 14..18 of the line frame and into the
// PI frame. Bytes 5..13 (voice prompt and troubles) are held in the frame itself between sends.
struct TTesterControls {
    int CurrentFloor = 1;
    int Travel = trEndOfCall;
    int ArrivalFloor = 0;
    int Arrival = trEndOfCall;
    bool InCar = false, CarTop = false, MachineRoom = false, Hoistway = false, EMS = false;
    bool FireService = false, Seismic = false, FSFlash = false;
    bool Buzzer1 = false, Buzzer2 = false, DoorOpen = false, OverLoaded = false;
    bool Gong = false, FrontDoor = false, RearDoor = false, OutOfService = false,
         Independent = false;
    // Clock sent in the line frame (date and time) and in the PI frame (weekday and time).
    QDate LineDate;
    QTime LineTime;
    QDate PIDate;
    QTime PITime;
};

// A number from a control: anything outside 0..65535 becomes 0, then the low byte is kept.
uint8_t ControlByte(int Value);

// The start state of the line frame: AA then zeros.
TLineFrame InitialLineFrame();
// Fills bytes 1..4, 14..18 and the checksum 25, keeping bytes 5..13.
void FillLineFrame(TLineFrame &Frame, const TTesterControls &Controls);
TPIFrame BuildPIFrame(const TTesterControls &Controls);

// Low byte of the sum of Data[First..Last].
uint8_t ChecksumOf(const uint8_t *Data, int First, int Last);

QByteArray ToBytes(const uint8_t *Data, int Count);
template <size_t N> QByteArray ToBytes(const std::array<uint8_t, N> &Frame) {
    return ToBytes(Frame.data(), int(N));
}
// "AA 0A 01 ..." uppercase hex separated by single blanks.
QString HexLine(const QByteArray &Bytes);

// The lantern line's 3-byte replies (AA, 0x14 status / 0x15 phone line, 0 good / 1 bad), either
// in one chunk or one byte per chunk. Counts unexpected chunks; ten of them mean "no signal".
class TReplyParser {
public:
    enum TKind { rkNone, rkStatus, rkPhoneLine };
    struct TResult {
        int Outcome = 0;         // -1 unexpected, 0 good, 1 bad (also 0 for a partial reply)
        TKind Complete = rkNone; // a whole reply arrived with this chunk
        bool NoSignal = false;   // the tenth unexpected chunk in a row arrived
    };

    // RecState -1: everything is ignored (not connected).
    void Reset(bool Listening) {
        RecState = Listening ? 0 : -1;
        ErrCount = 10;
    }
    TResult Feed(const QByteArray &Chunk);

    int RecState = -1;
    bool RecType = false; // the reply under way is a phone-line reply
    int ErrCount = 10;
    std::array<uint8_t, 10> DataIn{};
};
