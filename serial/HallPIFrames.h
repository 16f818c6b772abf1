#pragma once
// Frames of the RS-422 hall PI programmer/tester.
//
// Test frame (10 bytes): AA, floor, direction (0 end of call, 1 up, 2 down), service icon code,
// weekday (1 = Sunday), hour, minute, 0, 0, checksum of bytes 1..8.
// Program frame (10 bytes): AB BA 55, command, argument, four zeros, checksum of bytes 1..8.
#include "serial/TesterFrames.h"

#include <QDateTime>
#include <QStringList>

using THallPIFrame = std::array<uint8_t, 10>;

enum THallDirection { hdEndOfCall = 0, hdUp = 1, hdDown = 2 };

// The "ICON Test" items in their order and their codes.
const QStringList &HallPIIconItems(); // "All Off", "Fire Service (Steady)" ...
uint8_t HallPIIconCode(int ItemIndex);

THallPIFrame BuildHallPITestFrame(int Floor, int Direction, int IconIndex, const QDate &Date,
                                  const QTime &Time);

// Program commands.
constexpr int HallPIResetCommand = 100;
constexpr int HallPIDisplayModeCommand = 101;
constexpr int HallPIProgramSends = 10;

// Argument of a stop change: Graphic is the position in the graphics list, Stop is 1..50.
uint8_t StopChangeArgument(int Stop, int Graphic);
// Argument of the fire service display mode.
uint8_t DisplayModeArgument(bool KeepDisplayActive, bool IgnoreSpecialIcons);

THallPIFrame BuildHallPIProgramFrame(int Command, uint8_t Argument);
