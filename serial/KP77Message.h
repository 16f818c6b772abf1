#pragma once
// The KP-77 program message and the wait for the start of a minute that stamps it.
//
// Message (33 bytes, bit 7 set in every byte): twelve fault counts, twelve alarm counts, minute,
// hour, weekday (1 = Sunday), day, month (bit 6 = daylight-saving updates allowed), then the
// year's units, tens, hundreds and thousands digits.
#include <QDateTime>
#include <QStringList>
#include <array>
#include <cstdint>

using TKP77Message = std::array<uint8_t, 33>;
constexpr int KP77EventCount = 12;
constexpr uint8_t KP77Request = 0x04;

// Counts outside 1..127 are sent as 1.
TKP77Message BuildKP77Message(const QList<int> &FaultCounts, const QList<int> &AlarmCounts,
                              const QDateTime &Stamp, bool AllowDaylightSaving);

// Event list items: "7 - 015".
QString KP77EventItem(int EventNo, int Count);
// The count of an item: its last three characters, 1 when they are not a number.
int KP77ItemCount(const QString &Item);
QStringList KP77DefaultItems();

// The wait for the next minute: fed with successive clock readings, it ends at the first reading
// of a new minute (second 0) that follows a reading with second 59.
class TMinuteAligner {
public:
    // True when this reading ends the wait.
    bool Feed(const QDateTime &Reading);
    // Progress bar position: second * 100 / 60.
    static int ProgressOf(const QDateTime &Reading) { return Reading.time().second() * 100 / 60; }

private:
    bool FSeen59 = false;
};

// True when a received chunk is the controller's request (its last byte is 0x04).
bool IsKP77Request(const QByteArray &Chunk);
