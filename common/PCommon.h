#pragma once
// The program's folder tree, stored settings and shared state. Every folder variable is set once
// by the start-up folder check and holds no trailing separator.
#include <QString>
#include <QVector>
#include <cstdint>

// Base folders: ProgDir, DocsDir, DBDir, LocalDir.
#include "common/BaseFolders.h"

// Data folders.
extern QString DataDir, FTPTempDir, FTPTemp2Dir, FTPTemp3Dir, ManualsDir, BackgroundsDir, UpdateDir,
    TempDir, XportDir, USBDir, FirmwareDir, SitesDir, CustomDir, AdsSrcDir, FloorsSrcDir, SysSrcDir,
    DateTimeSrcDir, FloorPromptsDir, SysPromptsDir, RFGSitesDir, GPIDir, GPIFirmwareDir, GPITempDir,
    GPISitesDir, GPICurrentDir, GPIXportDir, GPICustomDir;
// Graphical PI graphics folders.
extern QString GPIAdsH, GPIPIsH, GPISysH, GPIAdsV, GPIPIsV, GPISysV, KP73AdsH, KP73SysH, KP73AdsV,
    KP73SysV, ZR35AdsH, ZR35SysH, ZR35AdsV, ZR35SysV;

// FTP account.
extern QString FTPHost, FTPUser, FTPPassword, FTPDir;

// Stored settings ("setup1.xml").
extern QString GraphicsStamp;
extern bool NewGraphics;
extern int PIListExtra;
extern QString SetupReserved5; // row 5, kept unchanged
extern bool SetupReserved6;    // row 6, kept unchanged
extern QString SetupVersion;
extern int ComPortNo;

// Shared state.
extern QString CardDrive, CardLabel, ManualFile;
extern bool LineCardOK, GPICardOK, SiteOpen, Busy;
extern int LineModelNo;
extern double LineFirmwareVer;

// The firmware version available locally per device family (0 = none); the firmware list in
// app/ reads them from the release-note files.
extern double FWVerQV64, FWVerQV64WQZ2, FWVerQV64WQZ3, FWVerQV64TQN, FWVerRFG, FWVerZR35, FWVerKP73;

inline const QString CompanyFolderName = QStringLiteral("WQZ Orvane");
inline const QString AppFolderName = QStringLiteral("P.L.V. Manager TQN");
inline const QString ProgramVersion = QStringLiteral("2.09");

// Sets ProgDir, DocsDir, DBDir and LocalDir, creating the last three. On failure returns false
// with the message the program shows before it ends.
bool LocateBaseFolders(const QString &CompanyName, const QString &AppName, QString &ErrStr);

// The start-up folder check. BaseFailed tells the caller that the base folders themselves could
// not be located (the program must end).
bool CheckFolders(bool UnderDatabase, QString &ErrStr, bool *BaseFailed = nullptr);

// Resets the stored settings and shared state to their start values.
void ResetSharedState();

bool MakeModelFolders(const QString &Base, const QString &Model, const QString &Orientation,
                      QString &ErrStr, QString &SysFolder, QString &PIsFolder, QString &ADsFolder,
                      bool WithPIs);

// Name fields of the graphical PI records: one Windows-1252 character per 16-bit element.
void StrToWordArray(const QString &Text, uint16_t *Words, int HighIndex);
QString WordArrayToStr(const uint16_t *Words, int HighIndex);
