#pragma once
// The setup records of a QV-64-RFG-H hall refuge unit: the identity record (ID.DAT, 144 bytes)
// and the 512-byte settings record (SETUP.CFG), in the lantern line's layouts but with the
// unit's own defaults and serial ("G" + group + "C" + stop + "A0"). One pair serves a whole
// group; the stop fields (SN, SU_ExNo) follow the stop being edited. The records are read back
// exactly as stored: no range repairs, a zero firmware version stays zero.
//
//     TRefugeRecords R;
//     R.CurGroup = 3; R.CurStop = 12;
//     R.ReadSUs(GroupFolder, false, Err);   // defaults written when the files are missing
//     R.SetStop(12);                        // SN = G03C12A0, SU_ExNo = 12
//     R.WriteSUs(GroupFolder, Err);
#include "lantern/SetupRecords.h"

#include <QString>

inline constexpr int RefugeHardwareVer = 7;
inline constexpr int RefugeStops = 50;
inline const QString RefugeVolumeLabel = QStringLiteral("QV-64RFGPLV");
inline const QString RefugeFirmwareFile = QStringLiteral("QV64RFG.ROM");
inline const QString DefaultUSBAccessCode = QStringLiteral("8069");

// "G" + group as two digits + "C" + stop as two digits + "A0" (G03C12A0).
QString RefugeSerial(int Group, int Stop);
// The defaults of a new refuge profile for that group and stop.
void DefaultRefugeSetUp(TSetUp4 &SU, int Group, int Stop, int FirmwareVer);
// The group of a unit's serial (characters 2-3) read as a number: 1-50, or 0 when they are not.
int RefugeGroupOfSerial(const QString &Serial);

class TRefugeRecords {
public:
    TRefugeRecords();

    TIDRec IDR;
    TSetUp4 SU; // called SetUp in the refuge window

    int CurGroup = 1;
    int CurStop = 1;

    // Reads ID.DAT and SETUP.CFG of a group folder. When LoadDefaults is set or either file is
    // missing, the defaults are written instead. A file of the wrong size is never overwritten:
    // false with a message naming it, the records hold the defaults in memory.
    bool ReadSUs(const QString &SourcePath, bool LoadDefaults, QString &ErrStr);
    // Writes ID.DAT and SETUP.CFG, each replaced whole.
    bool WriteSUs(const QString &DestPath, QString &ErrStr) const;
    // Defaults in memory, then written (the stop table is the caller's, see RefugeStops.h).
    bool WriteDefFiles(const QString &DestPath, QString &ErrStr);
    void SetDefaults();
    // The stop being edited: SN and SU_ExNo.
    void SetStop(int Stop);
};

// The refuge firmware version x 100 that new profiles carry (FWVerRFG, rounded).
int RefugeFirmwareWord();
