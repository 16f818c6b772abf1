// plv frame tester|hallpi-test|hallpi-program|kp77 and plv serial ports.
#include "cli/Cli.h"
#include "serial/HallPIFrames.h"
#include "serial/KP77Message.h"
#include "serial/SerialPorts.h"
#include "serial/TesterFrames.h"

#include <QJsonArray>
#include <QMap>

namespace {

// A whole number in Low..High; false (wrong usage) otherwise.
bool NumberIn(const QString &Text, int Low, int High, int &Value) {
    // toInt gives 0 for text that is not a number, and 0 lies inside ranges such as 0 to 99, so Ok
    // has to be tested as well as the limits. Value is overwritten even on failure; callers must
    // stop when this returns false.
    bool Ok = false;
    Value = Text.toInt(&Ok);
    return Ok && Value >= Low && Value <= High;
}

// Reads exactly Count comma-separated numbers, each within Low..High. On a bad number Values is
// left partly filled, so it may be used only after a true result.
bool NumberList(const QString &Text, int Count, int Low, int High, QList<int> &Values) {
    // Empty parts are kept by split, so "1,,3,4" has four parts and passes the count, then fails
    // on the empty one.
    const QStringList Parts = Text.split(QLatin1Char(','));
    if (Parts.size() != Count)
        return false;
    // Callers pass a list already filled with defaults; without the clear, four given values would
    // land behind four zeros and the defaults would be used.
    Values.clear();
    for (const QString &Part : Parts) {
        int Value = 0;
        if (!NumberIn(Part.trimmed(), Low, High, Value))
            return false;
        Values.append(Value);
    }
    return true;
}

// "YYYY-MM-DD HH:MM"; the current time (to the minute) when the option is absent.
bool ClockOption(const Cli::TArgs &A, const QString &Option, QDateTime &Clock) {
    if (!A.Has(Option)) {
        Clock = QDateTime::currentDateTime();
        return true;
    }
    // The text must match the pattern and be a real date: "2023-02-30 10:00" gives an invalid
    // value and so wrong usage.
    Clock = QDateTime::fromString(A.Value(Option), QStringLiteral("yyyy-MM-dd HH:mm"));
    return Clock.isValid();
}

// Index into Names of the option's value (Default when absent); -1 when not one of them.
int Choice(const Cli::TArgs &A, const QString &Option, const QStringList &Names, int Default) {
    if (!A.Has(Option))
        return Default;
    // The comparison is exact, including case, so "Up" is not found and gives -1. Callers have to
    // test for a negative result before using the index.
    return int(Names.indexOf(A.Value(Option)));
}

// The position in this list is the value stored in Travel and Arrival: up is 0, down is 1, eoc is
// 2. The order must stay in step with the constants those fields use, such as trEndOfCall.
const QStringList TravelNames = {QStringLiteral("up"), QStringLiteral("down"),
                                 QStringLiteral("eoc")};

// Turns the options into one TTesterControls and prints two frames built from it, the line frame
// first and the PI frame second. All options are checked before anything is printed, so wrong
// usage never leaves half of the output.
int FrameTester(const QStringList &Args) {
    const QString Name = QStringLiteral("frame tester");
    Cli::TArgs A;
    const QStringList Valued = {
        QStringLiteral("--floor"),   QStringLiteral("--travel"), QStringLiteral("--arrival-floor"),
        QStringLiteral("--arrival"), QStringLiteral("--on"),     QStringLiteral("--voice"),
        QStringLiteral("--alarms"),  QStringLiteral("--faults"), QStringLiteral("--clock")};
    if (!Cli::ParseArgs(Args, {}, Valued, A) || !A.Positional.isEmpty())
        return Cli::Usage(Name);

    TTesterControls C;
    int Voice = 0;
    // Without --alarms or --faults, four zeros go into the frame; a given list must hold exactly
    // four values.
    QList<int> Alarms(4, 0), Faults(4, 0);
    QDateTime Clock;
    C.Travel = Choice(A, QStringLiteral("--travel"), TravelNames, trEndOfCall);
    C.Arrival = Choice(A, QStringLiteral("--arrival"), TravelNames, trEndOfCall);
    // An option is parsed only when it was given, so an absent floor keeps the value
    // TTesterControls starts with. The two Choice results are tested here too, because -1 marks an
    // unknown direction.
    if ((A.Has(QStringLiteral("--floor")) &&
         !NumberIn(A.Value(QStringLiteral("--floor")), 0, 99, C.CurrentFloor)) ||
        (A.Has(QStringLiteral("--arrival-floor")) &&
         !NumberIn(A.Value(QStringLiteral("--arrival-floor")), 0, 99, C.ArrivalFloor)) ||
        (A.Has(QStringLiteral("--voice")) &&
         !NumberIn(A.Value(QStringLiteral("--voice")), 0, 13, Voice)) ||
        (A.Has(QStringLiteral("--alarms")) &&
         !NumberList(A.Value(QStringLiteral("--alarms")), 4, 0, 127, Alarms)) ||
        (A.Has(QStringLiteral("--faults")) &&
         !NumberList(A.Value(QStringLiteral("--faults")), 4, 0, 127, Faults)) ||
        C.Travel < 0 || C.Arrival < 0 || !ClockOption(A, QStringLiteral("--clock"), Clock))
        return Cli::Usage(Name);

    // Maps each key word of --on to the bool field it switches on. A new switch needs only a new
    // entry here, since the loop below sets the field through the member pointer.
    const QMap<QString, bool TTesterControls::*> Keys = {
        {QStringLiteral("in-car"), &TTesterControls::InCar},
        {QStringLiteral("car-top"), &TTesterControls::CarTop},
        {QStringLiteral("machine-room"), &TTesterControls::MachineRoom},
        {QStringLiteral("hoistway"), &TTesterControls::Hoistway},
        {QStringLiteral("ems"), &TTesterControls::EMS},
        {QStringLiteral("over-loaded"), &TTesterControls::OverLoaded},
        {QStringLiteral("seismic"), &TTesterControls::Seismic},
        {QStringLiteral("buzzer1"), &TTesterControls::Buzzer1},
        {QStringLiteral("buzzer2"), &TTesterControls::Buzzer2},
        {QStringLiteral("door-open"), &TTesterControls::DoorOpen},
        {QStringLiteral("fire-service"), &TTesterControls::FireService},
        {QStringLiteral("fs-flash"), &TTesterControls::FSFlash},
        {QStringLiteral("independent"), &TTesterControls::Independent},
        {QStringLiteral("out-of-service"), &TTesterControls::OutOfService},
        {QStringLiteral("gong"), &TTesterControls::Gong},
        {QStringLiteral("front-door"), &TTesterControls::FrontDoor},
        {QStringLiteral("rear-door"), &TTesterControls::RearDoor},
    };
    if (A.Has(QStringLiteral("--on"))) {
        for (const QString &Key : A.Value(QStringLiteral("--on")).split(QLatin1Char(','))) {
            // The check must come before the lookup: value() returns a null member pointer for an
            // unknown key, and writing through that is undefined. An empty --on value yields one
            // empty key and is refused here as well.
            if (!Keys.contains(Key.trimmed()))
                return Cli::Usage(Name);
            // A key given twice just sets the same field again; keys can only switch fields on,
            // not off.
            C.*Keys.value(Key.trimmed()) = true;
        }
    }
    // Both frames take the same moment, so the line clock and the PI clock agree.
    C.LineDate = C.PIDate = Clock.date();
    C.LineTime = C.PITime = Clock.time();

    TLineFrame Line = InitialLineFrame();
    // Byte 5 takes the voice code, bytes 6 to 9 the alarms and bytes 10 to 13 the faults: with I =
    // 3, the last alarm goes to byte 9 and the last fault to byte 13. The ranges checked above end
    // at 127, so the casts to uint8_t lose nothing.
    Line[5] = uint8_t(Voice);
    for (int I = 0; I < 4; ++I) {
        Line[size_t(6 + I)] = uint8_t(Alarms[I]);
        Line[size_t(10 + I)] = uint8_t(Faults[I]);
    }
    // Comes after the direct writes, so FillLineFrame works on a frame that already holds the
    // voice, alarm and fault bytes.
    FillLineFrame(Line, C);
    Cli::PrintLine(HexLine(ToBytes(Line)));
    Cli::PrintLine(HexLine(ToBytes(BuildPIFrame(C))));
    return Cli::Success;
}

int FrameHallPITest(const QStringList &Args) {
    const QString Name = QStringLiteral("frame hallpi-test");
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {},
                        {QStringLiteral("--floor"), QStringLiteral("--direction"),
                         QStringLiteral("--icon"), QStringLiteral("--clock")},
                        A) ||
        !A.Positional.isEmpty())
        return Cli::Usage(Name);
    int Floor = 1;
    QDateTime Clock;
    // The order here is eoc, up, down, unlike TravelNames, because the index is passed on as the
    // hall PI direction with hdEndOfCall as its default. The two lists cannot be exchanged.
    const int Direction =
        Choice(A, QStringLiteral("--direction"),
               {QStringLiteral("eoc"), QStringLiteral("up"), QStringLiteral("down")}, hdEndOfCall);
    // The index itself goes into the frame builder, so the order of the names matters: "hospital"
    // gives 4, and leaving the option out gives 0, the same as "all-off".
    const int Icon = Choice(A, QStringLiteral("--icon"),
                            {QStringLiteral("all-off"), QStringLiteral("fs-steady"),
                             QStringLiteral("fs-flash"), QStringLiteral("out-of-service"),
                             QStringLiteral("hospital"), QStringLiteral("independent")},
                            0);
    // Floors start at 1 here, while the tester frame also accepts 0.
    if ((A.Has(QStringLiteral("--floor")) &&
         !NumberIn(A.Value(QStringLiteral("--floor")), 1, 99, Floor)) ||
        Direction < 0 || Icon < 0 || !ClockOption(A, QStringLiteral("--clock"), Clock))
        return Cli::Usage(Name);
    Cli::PrintLine(
        HexLine(ToBytes(BuildHallPITestFrame(Floor, Direction, Icon, Clock.date(), Clock.time()))));
    return Cli::Success;
}

// Builds one of three program frames: a stop change, a display mode or a reset. The options given
// select the kind, and each kind fills the same frame through BuildHallPIProgramFrame with its own
// command and argument.
int FrameHallPIProgram(const QStringList &Args) {
    const QString Name = QStringLiteral("frame hallpi-program");
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {QStringLiteral("--reset")},
                        {QStringLiteral("--stop"), QStringLiteral("--graphic"),
                         QStringLiteral("--fire-mode"), QStringLiteral("--icons")},
                        A) ||
        !A.Positional.isEmpty())
        return Cli::Usage(Name);
    // Either option of a pair is enough to select its kind, so mixing kinds is noticed even when
    // one pair is incomplete.
    const bool StopChange = A.Has(QStringLiteral("--stop")) || A.Has(QStringLiteral("--graphic"));
    const bool FireMode = A.Has(QStringLiteral("--fire-mode")) || A.Has(QStringLiteral("--icons"));
    const bool Reset = A.Has(QStringLiteral("--reset"));
    // Exactly one kind must be chosen. With --stop and --reset the sum is 2, with no option it is
    // 0, and both end in the usage text.
    if (int(StopChange) + int(FireMode) + int(Reset) != 1)
        return Cli::Usage(Name);

    THallPIFrame Frame{};
    if (Reset) {
        Frame = BuildHallPIProgramFrame(HallPIResetCommand, 0);
    } else if (FireMode) {
        // Either of the two options may be left out and then counts as its first name. With only
        // --icons ignore, Keep is 0 and Ignore is 1, so the argument is built from false and true.
        const int Keep = Choice(A, QStringLiteral("--fire-mode"),
                                {QStringLiteral("sleep"), QStringLiteral("keep")}, 0);
        const int Ignore = Choice(A, QStringLiteral("--icons"),
                                  {QStringLiteral("allow"), QStringLiteral("ignore")}, 0);
        if (Keep < 0 || Ignore < 0)
            return Cli::Usage(Name);
        Frame = BuildHallPIProgramFrame(HallPIDisplayModeCommand,
                                        DisplayModeArgument(Keep == 1, Ignore == 1));
    } else {
        int Stop = 0, Graphic = 0;
        if (!NumberIn(A.Value(QStringLiteral("--stop")), 1, 50, Stop) ||
            !NumberIn(A.Value(QStringLiteral("--graphic")), 0, 9999, Graphic))
            return Cli::Usage(Name);
        // For a stop change the stop number itself takes the command place that the other two
        // kinds fill with a constant, and it goes into the argument as well.
        Frame = BuildHallPIProgramFrame(Stop, StopChangeArgument(Stop, Graphic));
    }
    Cli::PrintLine(HexLine(ToBytes(Frame)));
    return Cli::Success;
}

int FrameKP77(const QStringList &Args) {
    const QString Name = QStringLiteral("frame kp77");
    Cli::TArgs A;
    if (!Cli::ParseArgs(
            Args, {QStringLiteral("--no-dst")},
            {QStringLiteral("--faults"), QStringLiteral("--alarms"), QStringLiteral("--time")},
            A) ||
        !A.Positional.isEmpty())
        return Cli::Usage(Name);
    // Every event starts with code 1, the lowest value the option accepts; 0 is refused here,
    // unlike in the tester's lists. A given list must hold KP77EventCount values.
    QList<int> Faults(KP77EventCount, 1), Alarms(KP77EventCount, 1);
    QDateTime Stamp;
    if (A.Has(QStringLiteral("--time"))) {
        Stamp = QDateTime::fromString(A.Value(QStringLiteral("--time")),
                                      QStringLiteral("yyyy-MM-dd HH:mm"));
    } else {
        // The moment the window would stamp: the start of the next minute.
        const QDateTime Now = QDateTime::currentDateTime();
        // Seconds are dropped before the minute is added: 14:59:37 becomes 14:59:00 and then
        // 15:00:00. Adding to the full date and time also carries 23:59 over into the next day.
        Stamp = QDateTime(Now.date(), QTime(Now.time().hour(), Now.time().minute())).addSecs(60);
    }
    // The stamp is tested together with the lists, so a --time that does not match the pattern
    // ends in the usage text and no message is built.
    if ((A.Has(QStringLiteral("--faults")) &&
         !NumberList(A.Value(QStringLiteral("--faults")), KP77EventCount, 1, 127, Faults)) ||
        (A.Has(QStringLiteral("--alarms")) &&
         !NumberList(A.Value(QStringLiteral("--alarms")), KP77EventCount, 1, 127, Alarms)) ||
        !Stamp.isValid())
        return Cli::Usage(Name);
    // The last argument is true unless --no-dst is given, so the option is passed on inverted.
    Cli::PrintLine(HexLine(
        ToBytes(BuildKP77Message(Faults, Alarms, Stamp, !A.Has(QStringLiteral("--no-dst"))))));
    return Cli::Success;
}

// Lists the ports and marks the one AutoSelectIndex picks. Finding none is still a success: the
// JSON then has an empty Chosen and ComPortNo -1, and the text form ends with the attention line.
int SerialPortsCommand(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {QStringLiteral("--json")}, {}, A) || !A.Positional.isEmpty())
        return Cli::Usage(QStringLiteral("serial ports"));
    const QList<TSerialPortEntry> Ports = SerialPorts();
    // Lines and Items are filled in the order of Ports, so the index that comes back from
    // AutoSelectIndex can be used on all three lists.
    QStringList Lines, Items;
    for (const TSerialPortEntry &Port : Ports) {
        Lines.append(PortLine(Port));
        Items.append(Port.Name);
    }
    const int Chosen = AutoSelectIndex(Lines, Items);
    // A negative index means no choice, so it is tested before each access to Ports.
    const QString ChosenName = Chosen >= 0 ? Ports[Chosen].Name : QString();
    const int Number = Chosen >= 0 ? PortNumberOf(ChosenName) : -1;
    if (A.Has(QStringLiteral("--json"))) {
        QJsonArray List;
        for (const TSerialPortEntry &Port : Ports)
            List.append(QJsonObject{{QStringLiteral("Name"), Port.Name},
                                    {QStringLiteral("Location"), Port.Location},
                                    {QStringLiteral("DeviceName"), Port.DeviceName},
                                    {QStringLiteral("ComPortNo"), PortNumberOf(Port.Name)}});
        Cli::PrintJson(QJsonObject{{QStringLiteral("Ports"), List},
                                   {QStringLiteral("Chosen"), ChosenName},
                                   {QStringLiteral("ComPortNo"), Number}});
        return Cli::Success;
    }
    // The chosen port is marked with "* " and the others with two spaces, which keeps the port
    // lines aligned.
    for (int I = 0; I < Ports.size(); ++I)
        Cli::PrintLine((I == Chosen ? QStringLiteral("* ") : QStringLiteral("  ")) + Lines[I]);
    Cli::PrintLine(Chosen >= 0
                       ? QStringLiteral("chosen: ") + ChosenName + QStringLiteral(" (ComPortNo ") +
                             QString::number(Number) + QLatin1Char(')')
                       : QStringLiteral("ATTENTION - Could Not find COMM port!"));
    return Cli::Success;
}

} // namespace

// The command name is written both here and in the function's own Name, which it passes to
// Cli::Usage; change the two together.
PLV_CLI_COMMAND({QStringLiteral("frame tester"),
                 QStringLiteral("[--floor N] [--travel up|down|eoc] [--arrival-floor N] "
                                "[--arrival up|down|eoc] [--on KEYS] [--voice CODE] "
                                "[--alarms A,B,C,D] [--faults A,B,C,D] [--clock \"YYYY-MM-DD "
                                "HH:MM\"]"),
                 QStringLiteral("the line frame and the PI frame of the lantern-line tester"),
                 false, FrameTester});
PLV_CLI_COMMAND({QStringLiteral("frame hallpi-test"),
                 QStringLiteral("[--floor N] [--direction eoc|up|down] [--icon all-off|fs-steady|"
                                "fs-flash|out-of-service|hospital|independent] [--clock "
                                "\"YYYY-MM-DD HH:MM\"]"),
                 QStringLiteral("the hall PI test frame"), false, FrameHallPITest});
// The bars separate the three kinds of frame, which exclude one another; this text has to follow
// the check in FrameHallPIProgram.
PLV_CLI_COMMAND({QStringLiteral("frame hallpi-program"),
                 QStringLiteral("--stop N --graphic G | --reset | --fire-mode sleep|keep "
                                "--icons ignore|allow"),
                 QStringLiteral("the hall PI program frame"), false, FrameHallPIProgram});
// The usage text spells out twelve codes, while the parser counts by KP77EventCount, so a change
// of that constant has to be carried over here by hand.
PLV_CLI_COMMAND({QStringLiteral("frame kp77"),
                 QStringLiteral("[--faults C1,...,C12] [--alarms C1,...,C12] [--time "
                                "\"YYYY-MM-DD HH:MM\"] [--no-dst]"),
                 QStringLiteral("the KP-77 program message"), false, FrameKP77});
PLV_CLI_COMMAND({QStringLiteral("serial ports"), QStringLiteral("[--json]"),
                 QStringLiteral("serial ports with their descriptions and the one the tools "
                                "would choose"),
                 false, SerialPortsCommand});
