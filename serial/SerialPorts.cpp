/*
 * Turns port names into numbers and back, lists the ports with readable device texts, and picks
 * the one to preselect. FindPortName does the reading for PortNumberOf, PortNameIn and FamilyRank,
 * with the Families table as the shared source of prefixes and number bands. The list comes from
 * an installed source or from Qt, and PortLine joins name and device text with the separator that
 * AdapterRank later splits at. AutoSelectIndex tries FindAdapterItem first and falls back to the
 * default port.
 */
#include "serial/SerialPorts.h"

#include <QSerialPortInfo>
#include <algorithm>

namespace {

struct TFamily {
    const char *Prefix;
    int Base; // number of index 0
};

// Order matters only for names that share a prefix; none of these do.
const TFamily Families[] = {
    {"COM", 0}, {"ttyUSB", 101}, {"ttyACM", 201}, {"ttyAMA", 301}, {"ttyS", 1}};

// A function-local static is built on first use, so another static initialiser can install a
// source early. An empty function means the system list.
TSerialPortSource &Source() {
    static TSerialPortSource Instance;
    return Instance;
}

// Finds the earliest family prefix in Text. Returns its position or -1; Family and Digits are
// set to the family and the one or two digits after it (Digits empty when none follow).
int FindPortName(const QString &Text, const TFamily *&Family, QString &Digits) {
    int Best = -1;
    for (const TFamily &F : Families) {
        const int Pos = Text.indexOf(QLatin1String(F.Prefix), 0, Qt::CaseSensitive);
        // The position decides, not the table order: in "ttyS0 (COM1)" the result is ttyS0
        // although COM stands first in the table.
        if (Pos >= 0 && (Best < 0 || Pos < Best)) {
            Best = Pos;
            Family = &F;
        }
    }
    Digits.clear();
    if (Best < 0)
        return -1;
    int I = Best + int(qstrlen(Family->Prefix));
    // isDigit also accepts digits of other scripts, hence the limit to code points below 128.
    while (I < Text.size() && Digits.size() < 2 && Text[I].isDigit() && Text[I].unicode() < 128)
        Digits += Text[I++];
    return Best;
}

int FamilyRank(const QString &Name) {
    const TFamily *Family = nullptr;
    QString Digits;
    // The name has to begin with the prefix. Any other name gets 1000, above every Base, and so
    // sorts last.
    if (FindPortName(Name, Family, Digits) != 0)
        return 1000;
    return Family->Base;
}

} // namespace

void SetSerialPortSource(TSerialPortSource NewSource) {
    Source() = std::move(NewSource);
}

QList<TSerialPortEntry> SystemSerialPorts() {
    QList<TSerialPortEntry> Ports;
    for (const QSerialPortInfo &Info : QSerialPortInfo::availablePorts()) {
        TSerialPortEntry Entry;
        Entry.Name = Info.portName();
        Entry.Location = Info.systemLocation();
        Entry.DeviceName = Info.description().trimmed();
        const QString Maker = Info.manufacturer().trimmed();
        // The maker is added only when the description does not name it already: "USB Serial" from
        // FTDI becomes "USB Serial (FTDI)".
        if (!Maker.isEmpty() && !Entry.DeviceName.contains(Maker, Qt::CaseInsensitive))
            Entry.DeviceName =
                Entry.DeviceName.isEmpty()
                    ? Maker
                    : Entry.DeviceName + QStringLiteral(" (") + Maker + QLatin1Char(')');
        // The USB id tells the adapter's chip even when its texts say little.
        if (Info.hasVendorIdentifier() && Info.hasProductIdentifier())
            Entry.DeviceName += (Entry.DeviceName.isEmpty() ? QString() : QStringLiteral(" ")) +
                                UsbIdText(Info.vendorIdentifier(), Info.productIdentifier());
        Ports.append(Entry);
    }
    // Family first, then the number, so the list reads in a stable order from run to run.
    std::stable_sort(Ports.begin(), Ports.end(),
                     [](const TSerialPortEntry &A, const TSerialPortEntry &B) {
                         const int RankA = FamilyRank(A.Name), RankB = FamilyRank(B.Name);
                         if (RankA != RankB)
                             return RankA < RankB;
                         // Comparing numbers puts ttyUSB2 (103) before ttyUSB10 (111); comparing
                         // the names as text would swap them.
                         const int NumA = PortNumberOf(A.Name), NumB = PortNumberOf(B.Name);
                         if (NumA != NumB)
                             return NumA < NumB;
                         return A.Name < B.Name;
                     });
    return Ports;
}

QList<TSerialPortEntry> SerialPorts() {
    return Source() ? Source()() : SystemSerialPorts();
}

QString PortLine(const TSerialPortEntry &Port) {
    return Port.Name + QStringLiteral(" = ") + Port.DeviceName;
}

void ListSerialPorts(QStringList &List) {
    List.clear();
    for (const TSerialPortEntry &Port : SerialPorts())
        List.append(PortLine(Port));
}

int PortNumberOf(const QString &Text) {
    const TFamily *Family = nullptr;
    QString Digits;
    if (FindPortName(Text, Family, Digits) < 0 || Digits.isEmpty())
        return -1;
    const int Index = Digits.toInt();
    if (Family->Base == 0)
        return Index; // COMn keeps its own number
    // Index 98 is the last one allowed: ttyUSB98 gives 199, while 99 would give 200 and leave the
    // band PortNameOf accepts.
    if (Index >= 99)
        return -1;
    return Family->Base + Index;
}

QString PortNameIn(const QString &Text) {
    const TFamily *Family = nullptr;
    QString Digits;
    if (FindPortName(Text, Family, Digits) < 0 || Digits.isEmpty())
        return QString();
    return QLatin1String(Family->Prefix) + Digits;
}

QString PortNameOf(int Number) {
    if (Number <= 0)
        return QString();
#ifdef Q_OS_WIN
    if (Number < 256)
        return QStringLiteral("COM") + QString::number(Number);
    return QString();
#endif
    for (const TFamily &F : Families) {
        // COM would otherwise claim 1 to 98 and turn 1 into COM1 instead of ttyS0.
        if (F.Base == 0)
            continue;
        if (Number >= F.Base && Number < F.Base + 99)
            return QLatin1String(F.Prefix) + QString::number(Number - F.Base);
    }
    return QString();
}

bool IsAllDigits(const QString &Text) {
    return std::all_of(Text.begin(), Text.end(),
                       [](QChar C) { return C >= QLatin1Char('0') && C <= QLatin1Char('9'); });
}

QString UsbIdText(quint16 Vendor, quint16 Product) {
    return QStringLiteral("[%1:%2]")
        .arg(Vendor, 4, 16, QLatin1Char('0'))
        .arg(Product, 4, 16, QLatin1Char('0'))
        .toLower();
}

int AdapterRank(const QString &Line) {
    // The texts the common USB serial adapters report on Linux and Windows, by chip maker: FTDI,
    // WCH (CH340/CH341), Silicon Labs (CP210x) and Prolific (PL2303), with their USB vendor ids.
    static const char *const Texts[] = {
        "FTDI",    "FT232",      "FT231",      "FT230",        "FT2232",
        "FT4232",  "CH340",      "CH341",      "CH343",        "CH9102",
        "QinHeng", "wch.cn",     "CP210",      "Silicon Labs", "Silicon Laboratories",
        "PL2303",  "USB-Serial", "USB Serial", "USB UART",     "USB-to-Serial",
        "[0403:",  "[1a86:",     "[10c4:",     "[067b:"};
    // Tested before the table, since "USB Serial Port" also contains its entry "USB Serial" and
    // would drop to rank 2.
    if (Line.contains(QStringLiteral("Prolific"), Qt::CaseInsensitive) ||
        Line.contains(QStringLiteral("USB Serial Port"), Qt::CaseInsensitive))
        return 1;
    // Only the description part counts: a port name alone never makes an adapter.
    const QString Device = Line.section(QStringLiteral(" = "), 1);
    for (const char *Text : Texts)
        if (Device.contains(QLatin1String(Text), Qt::CaseInsensitive))
            return 2;
    return 0;
}

// Goes through the lines once per rank, so a Prolific on COM5 wins over an FTDI adapter on COM3
// listed before it. A line whose port is not among Items is passed over and the search goes on,
// also into rank 2.
int FindAdapterItem(const QStringList &PortLines, const QStringList &Items) {
    for (int Rank = 1; Rank <= 2; ++Rank)
        for (const QString &Line : PortLines) {
            if (AdapterRank(Line) != Rank)
                continue;
            const QString Name = PortNameIn(Line);
            // An empty name would equal the empty result of PortNameIn for an item without a port
            // name.
            if (Name.isEmpty())
                continue;
            for (int I = 0; I < Items.size(); ++I)
                if (PortNameIn(Items[I]).compare(Name, Qt::CaseInsensitive) == 0)
                    return I;
        }
    return -1;
}

QString DefaultPortName() {
#ifdef Q_OS_WIN
    return QStringLiteral("COM1");
#else
    return PortNameOf(1);
#endif
}

int AutoSelectIndex(const QStringList &PortLines, const QStringList &Items) {
    const int Adapter = FindAdapterItem(PortLines, Items);
    if (Adapter >= 0)
        return Adapter;
    for (int I = 0; I < Items.size(); ++I)
        if (PortNameIn(Items[I]) == DefaultPortName())
            return I;
    return -1;
}
