// Byte-exact frames of the three serial tools and the lantern line's reply parser.
#include "serial/HallPIFrames.h"
#include "serial/KP77Message.h"
#include "serial/TesterFrames.h"

#include <gtest/gtest.h>

namespace {

QByteArray Hex(const char *Text) {
    return QByteArray::fromHex(QByteArray(Text));
}

TEST(LineFrames, ClockAndChecksum) {
    // 5 November 2024 at 13:36 from the system clock.
    TTesterControls C;
    // The line and PI clocks are separate fields; both are set because this test builds both
    // frames.
    C.LineDate = C.PIDate = QDate(2024, 11, 5);
    C.LineTime = C.PITime = QTime(13, 36);
    TLineFrame Line = InitialLineFrame();
    FillLineFrame(Line, C);
    // Bytes 14 to 18 hold month, day, two-digit year, hour and minute as plain binary, so 2024
    // goes out as 24 (0x18), not as BCD.
    EXPECT_EQ(Line[14], 11);
    EXPECT_EQ(Line[15], 5);
    EXPECT_EQ(Line[16], 24);
    EXPECT_EQ(Line[17], 13);
    EXPECT_EQ(Line[18], 36);
    EXPECT_EQ(BuildPIFrame(C)[4], 2); // Tuesday, counted from Monday

    // The initial frame: floor 1, end of call, 1 January of a year ending 00 at 00:00.
    C.LineDate = QDate(2000, 1, 1);
    C.LineTime = QTime(0, 0);
    Line = InitialLineFrame();
    FillLineFrame(Line, C);
    // With all other controls at their defaults, the checksum is floor 1 + direction 3 + month 1 +
    // day 1 = 6.
    EXPECT_EQ(HexLine(ToBytes(Line)),
              QStringLiteral("AA 01 03 00 00 00 00 00 00 00 00 00 00 00 01 01 00 00 00 00 00 00 "
                             "00 00 00 06"));
}

TEST(LineFrames, ControlBits) {
    struct TCase {
        const char *Name;
        void (*Set)(TTesterControls &);
        int Byte;
        uint8_t Value;
    };
    // Expected values are whole bytes, so a stray bit fails the case too. Buzzers and door share
    // byte 4 as three bits, 0x07. Floor 258 keeps its low byte, 258 - 256 = 2, but 70000 gives 0
    // although its low byte is 0x70: a value that is too large is replaced, not cut down.
    const TCase Cases[] = {
        {"in car", [](TTesterControls &C) { C.InCar = true; }, 3, 0x01},
        {"hoistway+seismic", [](TTesterControls &C) { C.Hoistway = C.Seismic = true; }, 3, 0x48},
        {"fire service", [](TTesterControls &C) { C.FireService = true; }, 3, 0x20},
        {"ems", [](TTesterControls &C) { C.EMS = true; }, 3, 0x10},
        {"buzzers+door", [](TTesterControls &C) { C.Buzzer1 = C.Buzzer2 = C.DoorOpen = true; }, 4,
         0x07},
        {"over loaded+fs flash", [](TTesterControls &C) { C.OverLoaded = C.FSFlash = true; }, 4,
         0x18},
        {"going up", [](TTesterControls &C) { C.Travel = trUp; }, 2, 1},
        {"going down", [](TTesterControls &C) { C.Travel = trDown; }, 2, 2},
        {"floor 99", [](TTesterControls &C) { C.CurrentFloor = 99; }, 1, 99},
        {"floor out of range", [](TTesterControls &C) { C.CurrentFloor = 70000; }, 1, 0},
        {"floor low byte", [](TTesterControls &C) { C.CurrentFloor = 258; }, 1, 2},
    };
    for (const TCase &Case : Cases) {
        TTesterControls C;
        C.LineDate = C.PIDate = QDate(2000, 1, 1);
        C.LineTime = C.PITime = QTime(0, 0);
        // Runs after the defaults are in place, so a case changes only the controls it names.
        Case.Set(C);
        TLineFrame Line = InitialLineFrame();
        Line[5] = 2; // held bytes survive a refill
        Line[8] = 0x7F;
        FillLineFrame(Line, C);
        EXPECT_EQ(Line[size_t(Case.Byte)], Case.Value) << Case.Name;
        EXPECT_EQ(Line[5], 2) << Case.Name;
        EXPECT_EQ(Line[8], 0x7F) << Case.Name;
        // The sum covers bytes 1 to 24, held bytes included, so it has to be computed after they
        // are in place.
        EXPECT_EQ(Line[25], ChecksumOf(Line.data(), 1, 24)) << Case.Name;
    }
}

TEST(PIFrames, DirectionAndServiceBits) {
    struct TCase {
        const char *Name;
        void (*Set)(TTesterControls &);
        int Byte;
        uint8_t Value;
    };
    // Travel and arrival have their own bits in byte 2: 0x19 and 0x06 share none, so both
    // directions can be sent at once. Byte 3 is split the same way between 0x07 and 0x78. The
    // weekday runs from Monday = 1 to Sunday = 7.
    const TCase Cases[] = {
        {"up, arriving down, gong",
         [](TTesterControls &C) {
             C.Travel = trUp;
             C.Arrival = trDown;
             C.Gong = true;
         },
         2, 0x19},
        {"down, arriving up",
         [](TTesterControls &C) {
             C.Travel = trDown;
             C.Arrival = trUp;
         },
         2, 0x06},
        {"doors and fire",
         [](TTesterControls &C) { C.FrontDoor = C.RearDoor = C.FireService = true; }, 3, 0x07},
        {"oos, ems, independent, flash",
         [](TTesterControls &C) { C.OutOfService = C.EMS = C.Independent = C.FSFlash = true; }, 3,
         0x78},
        {"arrival floor", [](TTesterControls &C) { C.ArrivalFloor = 42; }, 7, 42},
        {"sunday", [](TTesterControls &C) { C.PIDate = QDate(2024, 11, 10); }, 4, 7},
    };
    for (const TCase &Case : Cases) {
        TTesterControls C;
        C.LineDate = C.PIDate = QDate(2024, 11, 5);
        C.LineTime = C.PITime = QTime(23, 59);
        Case.Set(C);
        const TPIFrame Frame = BuildPIFrame(C);
        EXPECT_EQ(Frame[size_t(Case.Byte)], Case.Value) << Case.Name;
        EXPECT_EQ(Frame[0], 0xAA);
        // Hour and minute come from PITime, again in plain binary.
        EXPECT_EQ(Frame[5], 23);
        EXPECT_EQ(Frame[6], 59);
        EXPECT_EQ(Frame[9], ChecksumOf(Frame.data(), 1, 8)) << Case.Name;
    }
}

TEST(ReplyParser, RepliesInOneChunkAndByteByByte) {
    struct TCase {
        const char *Reply;
        TReplyParser::TKind Kind;
        int Value;
    };
    const TCase Cases[] = {{"AA1500", TReplyParser::rkPhoneLine, 0},
                           {"AA1501", TReplyParser::rkPhoneLine, 1},
                           {"AA1400", TReplyParser::rkStatus, 0},
                           {"AA1401", TReplyParser::rkStatus, 1}};
    for (const TCase &Case : Cases) {
        // Serial data can arrive whole or in pieces, so each reply is fed both ways and has to end
        // in the same result and parser state.
        for (bool ByteByByte : {false, true}) {
            TReplyParser P;
            P.Reset(true);
            P.ErrCount = 4; // a status reply restores the count
            const QByteArray Reply = Hex(Case.Reply);
            TReplyParser::TResult R;
            if (ByteByByte) {
                for (int I = 0; I < 3; ++I) {
                    R = P.Feed(Reply.mid(I, 1));
                    if (I < 2) {
                        // An outcome of 0 is also the value of a complete reply such as AA1400.
                        // Only Complete tells "still waiting" from "finished with value 0", so
                        // callers have to look at it first.
                        EXPECT_EQ(R.Outcome, 0) << Case.Reply;
                        EXPECT_EQ(R.Complete, TReplyParser::rkNone) << Case.Reply;
                    }
                }
            } else {
                R = P.Feed(Reply);
            }
            EXPECT_EQ(R.Complete, Case.Kind) << Case.Reply << ByteByByte;
            EXPECT_EQ(R.Outcome, Case.Value) << Case.Reply << ByteByByte;
            // A finished reply returns the parser to its start state and clears its buffer, so no
            // old byte can mix with the next reply.
            EXPECT_EQ(P.RecState, 0);
            // Only a status reply restores the count to 10; a phone line reply leaves it at 4.
            EXPECT_EQ(P.ErrCount, Case.Kind == TReplyParser::rkStatus ? 10 : 4);
            EXPECT_EQ(P.DataIn[0] | P.DataIn[1] | P.DataIn[2], 0);
        }
    }
}

TEST(ReplyParser, UnexpectedChunksCountDownToNoSignal) {
    struct TCase {
        const char *Name;
        QList<QByteArray> Chunks; // all but the last are expected to be accepted
        int RecStateAfter;
    };
    // A reply is taken as one three-byte chunk or as single bytes, so AA15 in one chunk is refused
    // although it begins a valid reply. After AA, a wrong type byte leaves RecState at 1, while a
    // wrong value or an overlong chunk returns it to 0.
    const TCase Cases[] = {
        {"two-byte chunk", {Hex("AA15")}, 0},
        {"bad value", {Hex("AA1502")}, 0},
        {"not a start byte", {Hex("55")}, 0},
        {"bad type byte by byte", {Hex("AA"), Hex("16")}, 1},
        {"long chunk after start", {Hex("AA"), Hex("1500")}, 0},
        {"bad value byte by byte", {Hex("AA"), Hex("14"), Hex("07")}, 0},
        {"long garbage", {Hex("0102030405060708090A0B0C")}, 0},
    };
    for (const TCase &Case : Cases) {
        TReplyParser P;
        P.Reset(true);
        TReplyParser::TResult R;
        // Only the last chunk's result is kept. The accepted ones before it cost nothing, so the
        // count drops by exactly one, from 10 to 9, even for the twelve-byte chunk.
        for (const QByteArray &Chunk : Case.Chunks)
            R = P.Feed(Chunk);
        EXPECT_EQ(R.Outcome, -1) << Case.Name;
        EXPECT_EQ(P.ErrCount, 9) << Case.Name;
        EXPECT_EQ(P.RecState, Case.RecStateAfter) << Case.Name;
    }

    // Ten unexpected chunks in a row mean no signal, and the count starts over.
    TReplyParser P;
    P.Reset(true);
    for (int I = 1; I <= 10; ++I)
        EXPECT_EQ(P.Feed(Hex("AA15")).NoSignal, I == 10) << I;
    EXPECT_EQ(P.ErrCount, 10);

    // Nothing is read while not listening.
    P.Reset(false);
    // AA1400 would be a valid status reply while listening. Here it neither completes nor touches
    // the count.
    EXPECT_EQ(P.Feed(Hex("AA1400")).Complete, TReplyParser::rkNone);
    EXPECT_EQ(P.ErrCount, 10);
}

TEST(HallPIFrames, TestAndProgramFrames) {
    struct TCase {
        const char *Name;
        THallPIFrame Frame;
        const char *Expected;
    };
    const QDate Wednesday(2024, 11, 6);
    // Unlike the PI frame, this test frame has Wednesday as 4, so its week starts with Sunday = 1.
    // Icon index 2 becomes code 0x44, and the checksum is 0A + 01 + 44 + 04 + 0E + 05 = 0x66.
    const TCase Cases[] = {
        {"floor 10 up fs flash wednesday 14:05",
         BuildHallPITestFrame(10, hdUp, 2, Wednesday, QTime(14, 5)),
         "AA 0A 01 44 04 0E 05 00 00 66"},
        {"stop 3 graphic 3", BuildHallPIProgramFrame(3, StopChangeArgument(3, 3)),
         "AB BA 55 03 00 00 00 00 00 12"},
        {"reset", BuildHallPIProgramFrame(HallPIResetCommand, 0), "AB BA 55 64 00 00 00 00 00 73"},
        {"fire mode keep + ignore",
         BuildHallPIProgramFrame(HallPIDisplayModeCommand, DisplayModeArgument(true, true)),
         "AB BA 55 65 03 00 00 00 00 77"},
    };
    for (const TCase &Case : Cases)
        EXPECT_EQ(HexLine(ToBytes(Case.Frame)), QLatin1String(Case.Expected)) << Case.Name;
}

TEST(HallPIFrames, Arguments) {
    struct TCase {
        int Stop, Graphic;
        uint8_t Argument;
    };
    // A graphic equal to the stop gives 0, and graphic 0 gives 0xFF. Otherwise 1 to 50 go out
    // unchanged and larger ones get 50 added: 51 becomes 101, 205 becomes 255. For 206 the sum
    // would be 256, which no longer fits in a byte, and the result is 0. The equality rule comes
    // first, as stop 50 with graphic 50 shows.
    const TCase Cases[] = {{3, 3, 0},    {1, 0, 0xFF}, {50, 0, 0xFF}, {5, 1, 1},   {5, 50, 50},
                           {5, 51, 101}, {7, 60, 110}, {7, 205, 255}, {7, 206, 0}, {50, 50, 0}};
    for (const TCase &Case : Cases)
        EXPECT_EQ(StopChangeArgument(Case.Stop, Case.Graphic), Case.Argument)
            << Case.Stop << "/" << Case.Graphic;
    // The two flags are independent bits, 1 and 2, so both together give the 3 seen in the program
    // frame.
    EXPECT_EQ(DisplayModeArgument(false, false), 0);
    EXPECT_EQ(DisplayModeArgument(true, false), 1);
    EXPECT_EQ(DisplayModeArgument(false, true), 2);
    const QStringList Items = HallPIIconItems();
    // Codes are matched to items by position, so a new icon needs its code added here at the same
    // index.
    const uint8_t Codes[] = {0x00, 0x04, 0x44, 0x08, 0x10, 0x20};
    for (int I = 0; I < Items.size(); ++I)
        EXPECT_EQ(HallPIIconCode(I), Codes[I]) << Items[I].toStdString();
}

TEST(KP77, ProgramMessage) {
    const QList<int> Ones(12, 1);
    const QDateTime Stamp(QDate(2024, 11, 5), QTime(14, 5, 0));
    const QByteArray Head(24, char(0x81));
    struct TCase {
        bool Dst;
        const char *Tail;
    };
    // Each byte carries 0x80 plus a value. 8E is hour 14, 83 is Tuesday counted from Sunday = 1,
    // and both 85 bytes are a 5, as minute and day are equal here. CB is 0x80 | 0x40 | 11:
    // November with the daylight saving bit, which is missing in 8B. The year follows with its
    // last digit first: 4, 2, 0, 2.
    const TCase Cases[] = {{true, "858E8385CB84828082"}, {false, "858E83858B84828082"}};
    for (const TCase &Case : Cases)
        EXPECT_EQ(ToBytes(BuildKP77Message(Ones, Ones, Stamp, Case.Dst)), Head + Hex(Case.Tail))
            << Case.Dst;

    // Counts go to their own byte; a count outside 1..127 goes out as 1.
    QList<int> Faults = Ones, Alarms = Ones;
    Faults[6] = 15;
    Alarms[11] = 127;
    Alarms[0] = 0;
    const TKP77Message M = BuildKP77Message(Faults, Alarms, Stamp, true);
    // Faults fill bytes 0 to 11 and alarms 12 to 23. Fault index 6 gives 0x80 | 15 = 0x8F, and
    // alarm index 11 lands in byte 23 as 0x80 | 127 = 0xFF. The alarm count of 0 is sent as 1,
    // hence 0x81 in byte 12.
    EXPECT_EQ(M[6], 0x8F);
    EXPECT_EQ(M[23], 0xFF);
    EXPECT_EQ(M[12], 0x81);
}

TEST(KP77, EventItems) {
    EXPECT_EQ(KP77EventItem(7, 15), QStringLiteral("7 - 015"));
    EXPECT_EQ(KP77EventItem(12, 127), QStringLiteral("12 - 127"));
    EXPECT_EQ(KP77ItemCount(QStringLiteral("7 - 015")), 15);
    // A count that can't be read falls back to 1, the same count the default items carry.
    EXPECT_EQ(KP77ItemCount(QStringLiteral("7 - abc")), 1);
    EXPECT_EQ(KP77DefaultItems().first(), QStringLiteral("1 - 001"));
    EXPECT_EQ(KP77DefaultItems().last(), QStringLiteral("12 - 001"));
    EXPECT_TRUE(IsKP77Request(Hex("010204")));
    EXPECT_FALSE(IsKP77Request(Hex("0401")));
    EXPECT_FALSE(IsKP77Request(QByteArray()));
}

TEST(KP77, MinuteAlignment) {
    // Readings start at a given second and tick once a second; the count of readings until the
    // wait ends shows how long it waited.
    struct TCase {
        int StartSecond;
        int Readings;
    };
    // Starting at second 0 doesn't end the wait at once: a whole minute has to pass, so the end
    // comes at reading 61. From 59 the next reading already ends it.
    const TCase Cases[] = {{59, 2}, {0, 61}, {30, 31}};
    for (const TCase &Case : Cases) {
        // The aligner remembers earlier readings, so each case needs a new one.
        TMinuteAligner Aligner;
        QDateTime Now(QDate(2024, 11, 5), QTime(14, 4, Case.StartSecond));
        int Count = 1;
        // The bound of 500 turns a wait that never ends into a failed count instead of a hung
        // test.
        while (!Aligner.Feed(Now) && Count < 500) {
            Now = Now.addSecs(1);
            ++Count;
        }
        EXPECT_EQ(Count, Case.Readings) << Case.StartSecond;
        EXPECT_EQ(Now.time().second(), 0);
    }
    // A stalled pass that skips second 0 still ends in the new minute.
    TMinuteAligner Aligner;
    // From 59 to 2 no reading shows second 0, so comparing with 0 alone would wait another minute.
    EXPECT_FALSE(Aligner.Feed(QDateTime(QDate(2024, 1, 1), QTime(1, 1, 59))));
    EXPECT_TRUE(Aligner.Feed(QDateTime(QDate(2024, 1, 1), QTime(1, 2, 2))));
}

} // namespace
