// Port names, numbers and the automatic choice of the adapter's port.
#include "serial/SerialPorts.h"

#include <gtest/gtest.h>

namespace {

TEST(SerialPorts, PortNumbers) {
    struct TCase {
        const char *Text;
        int Number;
        const char *Name;
    };
    // A COM port keeps its own number. Linux names share one number space in blocks: ttyS starts
    // at 1, ttyUSB at 101, ttyACM at 201 and ttyAMA at 301, each plus the index, so ttyUSB12 gives
    // 113. Index 99 would give ttyUSB the number 200, which is refused, yet its name is still
    // recognised. Prefixes are case-sensitive and need digits after them.
    const TCase Cases[] = {
        {"COM3", 3, "COM3"},
        {"COM12 = Prolific USB-to-Serial Comm Port (COM12)", 12, "COM12"},
        {"COM", -1, ""},
        {"COMX1", -1, ""},
        {"com3", -1, ""},
        {"", -1, ""},
        {"LPT1 = Printer", -1, ""},
        {"ttyS0", 1, "ttyS0"},
        {"ttyS4 = 16550A", 5, "ttyS4"},
        {"ttyUSB0 = Prolific", 101, "ttyUSB0"},
        {"ttyUSB12", 113, "ttyUSB12"},
        {"ttyACM1", 202, "ttyACM1"},
        {"ttyAMA0", 301, "ttyAMA0"},
        {"ttyUSB99", -1, "ttyUSB99"},
        {"ttyUSB", -1, ""},
    };
    for (const TCase &Case : Cases) {
        EXPECT_EQ(PortNumberOf(QLatin1String(Case.Text)), Case.Number) << Case.Text;
        EXPECT_EQ(PortNameIn(QLatin1String(Case.Text)), QLatin1String(Case.Name)) << Case.Text;
    }
    // Every stored Linux number leads back to its name, so the choice survives a restart.
    for (const char *Name : {"ttyS0", "ttyS98", "ttyUSB0", "ttyUSB98", "ttyACM3", "ttyAMA0"})
        EXPECT_EQ(PortNameOf(PortNumberOf(QLatin1String(Name))), QLatin1String(Name)) << Name;
    // Neither 0 nor -1 stands for a port, which is why ttyS0 is stored as 1.
    EXPECT_TRUE(PortNameOf(0).isEmpty());
    EXPECT_TRUE(PortNameOf(-1).isEmpty());
}

TEST(SerialPorts, IsAllDigits) {
    // An empty string passes, so callers that need at least one digit have to check the length
    // themselves.
    EXPECT_TRUE(IsAllDigits(QString()));
    EXPECT_TRUE(IsAllDigits(QStringLiteral("0123456789")));
    EXPECT_FALSE(IsAllDigits(QStringLiteral("12a")));
    EXPECT_FALSE(IsAllDigits(QStringLiteral(" 1")));
}

TEST(SerialPorts, AdapterChoice) {
    struct TCase {
        const char *Name;
        QStringList Lines;
        QStringList Items;
        int Chosen;
    };
    // Lines carry the descriptions, while the result is an index into Items, or -1. Names are
    // compared whole, so COM1 doesn't match COM12. Among equally preferred lines the first wins:
    // ttyUSB1 comes first in Lines and sits at index 1 in Items. A preferred description beats
    // another adapter listed before it. The text "USB2.0-Ser!" isn't enough by itself, but with
    // its USB id the same port is chosen.
    const TCase Cases[] = {
        {"prolific names COM12",
         {"COM1 = Communications Port (COM1)", "COM12 = Prolific USB-to-Serial Comm Port (COM12)"},
         {"COM1", "COM12"},
         1},
        {"COM1 does not pick COM12", {"COM1 = USB Serial Port (COM1)"}, {"COM12", "COM1"}, 1},
        {"first adapter line wins",
         {"ttyUSB1 = USB Serial Port", "ttyUSB0 = Prolific Technology Inc. USB-Serial Controller"},
         {"ttyUSB0 = x", "ttyUSB1 = y"},
         1},
        {"case does not matter", {"ttyUSB0 = PROLIFIC pl2303"}, {"ttyUSB0 = PROLIFIC pl2303"}, 0},
        {"built-in ports only", {"ttyS0 = 16550A", "ttyS1 = 16550A"}, {"ttyS0", "ttyS1"}, -1},
        {"adapter line without a listed port", {"ttyUSB3 = Prolific"}, {"ttyS0", "ttyUSB0"}, -1},
        {"no ports", {}, {}, -1},
        // The common adapters as Linux names them, by description, maker or USB id; the
        // built-in port listed first is never taken for them.
        {"FTDI by description",
         {"ttyS0 = ", "ttyUSB0 = FT232R USB UART (FTDI) [0403:6001]"},
         {"ttyS0", "ttyUSB0"},
         1},
        {"CH340 by description", {"ttyS0 = ", "ttyUSB0 = USB2.0-Ser!"}, {"ttyS0", "ttyUSB0"}, -1},
        {"CH340 by USB id",
         {"ttyS0 = ", "ttyUSB0 = USB2.0-Ser! [1a86:7523]"},
         {"ttyS0", "ttyUSB0"},
         1},
        {"CH341 by maker", {"ttyUSB2 = USB Serial (QinHeng Electronics)"}, {"ttyUSB2"}, 0},
        {"CP2102 by description",
         {"ttyS0 = ", "ttyUSB0 = CP2102 USB to UART Bridge Controller (Silicon Labs)"},
         {"ttyS0", "ttyUSB0"},
         1},
        {"PL2303 without the maker's name",
         {"ttyS0 = ", "ttyUSB0 = USB-Serial Controller [067b:2303]"},
         {"ttyS0", "ttyUSB0"},
         1},
        {"Prolific and USB Serial Port come before other adapters",
         {"ttyUSB0 = FT232R USB UART", "ttyUSB1 = USB Serial Port"},
         {"ttyUSB0", "ttyUSB1"},
         1},
        {"a port name alone is no adapter", {"ttyUSB0 = "}, {"ttyS0", "ttyUSB0"}, -1},
    };
    for (const TCase &Case : Cases)
        EXPECT_EQ(FindAdapterItem(Case.Lines, Case.Items), Case.Chosen) << Case.Name;
}

TEST(SerialPorts, InstalledSourceFeedsTheList) {
    // The source is shared by the whole process and stays in force until it is replaced.
    SetSerialPortSource([] {
        return QList<TSerialPortEntry>{
            {QStringLiteral("ttyUSB0"), QStringLiteral("/dev/ttyUSB0"),
             QStringLiteral("USB Serial Port")},
            {QStringLiteral("ttyS0"), QStringLiteral("/dev/ttyS0"), QString()}};
    });
    // The stale entry shows that the list is replaced, not appended to.
    QStringList Lines{QStringLiteral("stale")};
    ListSerialPorts(Lines);
    // Removed before the comparison, so later tests don't see these made-up ports.
    SetSerialPortSource(nullptr);
    // Entries keep the order of the source and leave out the device path. An empty description
    // still leaves "ttyS0 = ", the form the adapter cases use for built-in ports.
    EXPECT_EQ(Lines, (QStringList{QStringLiteral("ttyUSB0 = USB Serial Port"),
                                  QStringLiteral("ttyS0 = ")}));
}

} // namespace
