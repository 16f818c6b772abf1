#pragma once
// The graphical PI setup records and the files of a profile folder: "SETUP.CFG" (the current
// layout), "ZR35.DAT" (the older layout read by older firmware) and "CROSS.DAT" (the symbol shown
// at each stop). Every record is 16-bit little-endian words, one record per file, nothing else.
#include <QByteArray>
#include <QString>
#include <cstdint>

// "SETUP.CFG": 264 bytes.
struct TGPISetup4 {
    uint16_t WordsToRead = 0; // 83 in this layout, 81 in the older one
    uint16_t Address[50] = {};
    uint16_t StopFloor = 0; // 0 car PI, 1-40 hall PI n
    uint16_t SU_Flags1 = 0;
    uint16_t Timeout = 0;
    uint16_t Start_Hour[7] = {}; // Monday first
    uint16_t Start_Minute[7] = {};
    uint16_t End_Hour[7] = {};
    uint16_t End_Minute[7] = {};
    uint16_t Flags2 = 0;
    uint16_t Future[49] = {};
};

// "ZR35.DAT": 264 bytes, derived from TGPISetup4.
struct TGPISetup {
    uint16_t WordsToRead = 0;
    uint16_t Address[50] = {};
    uint16_t Installed_Location = 0;
    uint16_t Flags = 0;
    uint16_t Timeout = 0;
    uint16_t Start_Hour[7] = {};
    uint16_t Start_Minute[7] = {};
    uint16_t End_Hour[7] = {};
    uint16_t End_Minute[7] = {};
    uint16_t Future[50] = {};
};

// "CROSS.DAT": 198 bytes; Data[n - 1] is the symbol code of stop n.
struct TCrossDat {
    uint16_t Data[99] = {};
};

static_assert(sizeof(TGPISetup4) == 264 && sizeof(TGPISetup) == 264 && sizeof(TCrossDat) == 198);

namespace GPI {
inline const QString SetupFile = QStringLiteral("SETUP.CFG");
inline const QString CrossFile = QStringLiteral("CROSS.DAT");
inline const QString OldSetupFile = QStringLiteral("ZR35.DAT");
inline const QString StopsFile = QStringLiteral("stops2.abs");

constexpr uint16_t CurrentLayout = 83;
constexpr uint16_t OlderLayout = 81;

// SU_Flags1 bits.
constexpr uint16_t PIOnFireService = 0x0001;
constexpr uint16_t PIOnOutOfService = 0x0002;
constexpr uint16_t PIOnHospitalService = 0x0004;
constexpr uint16_t PIOnIndependentService = 0x0008;
constexpr uint16_t DoorBack = 0x0010;
constexpr uint16_t TravelArrows = 0x0020;
constexpr uint16_t Horizontal = 0x0040;
constexpr uint16_t SleepClock = 0x0080;
constexpr uint16_t SleepDisabled = 0x0100;
constexpr uint16_t ShowLanding = 0x0200;
constexpr uint16_t AllDaysMonday = 0x0400;
constexpr uint16_t PassingChime = 0x0800;
constexpr uint16_t KeepDisplayOnFire = 0x1000;
constexpr uint16_t IgnoreSystemScreens = 0x2000;
constexpr uint16_t ModelZR35 = 0x4000;
constexpr uint16_t ModelKP73 = 0x8000;
// Bits the older layout can carry.
constexpr uint16_t OlderFlagsMask = 0x1FFF;

constexpr uint16_t DefaultFlags = 0x8060;         // KP-73, horizontal, arrows, sleep enabled
constexpr uint16_t DefaultVerticalFlags = 0x9020; // KP-73, vertical, arrows, display kept on

// Cross-reference codes.
constexpr uint16_t CodeOwnNumber = 0;
constexpr uint16_t CodeExtraBase = 100;
constexpr uint16_t CodeBlank = 255;

inline bool IsKP73(const TGPISetup4 &Setup) {
    return Setup.SU_Flags1 & ModelKP73;
}
inline bool IsHorizontal(const TGPISetup4 &Setup) {
    return Setup.SU_Flags1 & Horizontal;
}

QByteArray ToBytes(const TGPISetup4 &Record);
QByteArray ToBytes(const TGPISetup &Record);
QByteArray ToBytes(const TCrossDat &Record);
// Fill a record from file bytes; false (record unchanged) when the bytes are too short.
bool FromBytes(const QByteArray &Bytes, TGPISetup4 &Record);
bool FromBytes(const QByteArray &Bytes, TGPISetup &Record);
bool FromBytes(const QByteArray &Bytes, TCrossDat &Record);

// Whether the record files of Folder that exist hold their full records: a SETUP.CFG or
// CROSS.DAT shorter than its layout is refused with a message naming it (nothing is read or
// written then). Missing files pass: they lead to defaults.
bool CheckProfileFiles(const QString &Folder, QString &ErrStr);

// The address as text, and back (word text of at most 50 characters, Windows-1252).
QString AddressText(const TGPISetup4 &Record);
void SetAddressText(TGPISetup4 &Record, const QString &Text);
} // namespace GPI

// The records of the profile being edited and the operations that create, read, convert and
// write them. The graphical PI window owns one; the plv tool and the card engine use their own.
class TGPIRecords {
public:
    TGPISetup4 GPISU;
    TGPISetup ZR35SU;
    TCrossDat CrossData;

    // The next load makes a default profile instead of reading files.
    bool FLoadDef = false;
    // A default profile is being made with an orientation chosen by the user (FNewOrient:
    // horizontal).
    bool FChangeOrient = false;
    bool FNewOrient = true;
    // The last LoadSUs found a SETUP.CFG shorter than its record: nothing was read or written.
    bool FRefused = false;

    // Brings the records in for the profile in SourcePath; true when its settings were read,
    // false when a default profile was made (or the settings were refused: FRefused).
    bool LoadSUs(const QString &SourcePath);
    // Defaults for all three records, written to GPICurrentDir.
    void DefaultSUs();
    // The same defaults in memory only.
    void FillDefaults();
    // Derives ZR35SU from GPISU.
    void SetOldSUs();
    // Normalises GPISU (layout marker, reserve, a sleep time-out in range), derives ZR35SU and
    // writes the profile to GPICurrentDir.
    void SaveSUs();
    // Reads the files of SourcePath, or makes defaults when SETUP.CFG or CROSS.DAT is missing.
    void ReadSUs(const QString &SourcePath);
    // Writes the three files into DestPath. File errors are not reported, as for every record
    // file of the devices; the result says whether all three were written.
    bool WriteSUs(const QString &DestPath);
    // Writes CROSS.DAT alone into DestPath (a stop's symbol changed); false with ErrStr.
    bool WriteCross(const QString &DestPath, QString &ErrStr) const;
};
