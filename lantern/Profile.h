#pragma once
// The open car of the lantern-line setup: its records, its folder, and the operations the setup
// window and the plv tool share — opening a car (LoadProfile), "Load Car Defaults", the
// parameter editors applied to SETUP.CFG by control name, and the rule that decides which of the
// window's buttons may work (SetButtons, a pure function of the state).
//
//     TLanternProfile Profile;
//     if (!Profile.LoadProfile(SitesDir + "/" + Site, Site, Group, Car, ErrStr))
//         ShowMsg(ErrStr, ...);
//     ApplyEditor(Profile.Records.SU4, "ASpinEdit3", 20); // call time-out 2.0 minutes
//     Profile.WriteSUs(ErrStr);
#include "lantern/LanternRecords.h"

#include <QString>
#include <QStringList>

class TLanternProfile {
public:
    TLanternRecords Records;
    QString CurPath; // folder of the open car; empty while no car is open
    QString CurSite;
    int CurGroup = 1;
    int CurCar = 0;
    // What the template top-up of the last load copied (the error panel's three lists).
    QStringList CopySources, CopyDestinations, CopiedFiles;
    // Base names of the advertisements the last load took over from the site's SOURCE.ADS.
    QStringList NewAdNames;

    bool IsOpen() const { return !CurPath.isEmpty(); }

    // Opens car Car of group Group of the site folder SitePath (named Site): creates the missing
    // folders, reads the records (defaults for a new car or one marked by RequestDefaults), moves
    // an old LOCATION.WAV to S033.WAV, copies the missing template files, loads the car's PI and
    // advertisement lists into the data module, takes over the site's SOURCE.ADS pictures and
    // puts the site name and serial into the records. A car whose record files are damaged is
    // not opened and nothing in its folder changes.
    bool LoadProfile(const QString &SitePath, const QString &Site, int Group, int Car,
                     QString &ErrStr);

    // "Load Car Defaults": the car's next load writes the defaults, unless another car is
    // loaded first (that load drops the request).
    void RequestDefaults(const QString &CarPath);
    bool DefaultsRequested(const QString &CarPath) const;
    void ClearDefaultsRequest() { FDefaultsFor.clear(); }

    // Writes the four record files into the open car's folder; nothing when no car is open.
    bool WriteSUs(QString &ErrStr);
    // Forgets the open car (after a removal or on close): nothing is written anywhere until the
    // next load, and a pending defaults request is dropped.
    void Close();

private:
    QString FDefaultsFor;
};

// The location message's old file name and the name the unit reads.
inline const QString OldLocationName = QStringLiteral("LOCATION.WAV");
inline const QString LocationName = QStringLiteral("S033.WAV");
inline const QString ProfileLoadError = QStringLiteral("Error, loading the profile!");

// The parameter editors: applies the value of the window's control Control to SU4 as that
// editor does (spin edits with their scales, check boxes as bits, item indexes of the combo
// boxes, the voice-mail option, the load-test month and year). False for an unknown control.
bool ApplyEditor(TSetUp4 &SU4, const QString &Control, int Value);
// The value the control shows for SU4 (check boxes 0/1, item indexes, spin values).
int EditorValue(const TSetUp4 &SU4, const QString &Control);

// Voice-mail service option 0-3: options 1-3 turn the service on (SU_Flag1 bit 13), options 1
// and 3 allow bad battery and load test (the alarms, SU_Flag1 bit 14), options 2 and 3 fire
// service (SU_Flag2 bit 1). Option 0 also clears the fault bit.
void SetVoiceMailOption(TSetUp4 &SU4, int Option);
// Read back from the bits: 1 from bit 14, 2 added for the fire bit (0 while the service is off).
int VoiceMailOption(const TSetUp4 &SU4);

// Site and group names as typed or pasted: the characters a name may not hold are dropped and
// the text is cut to MaxLength.
QString FilterSiteName(const QString &Text, int MaxLength);
// Phone numbers as typed or pasted: digits and "*" only, at most 16.
QString FilterPhoneNumber(const QString &Text);
inline constexpr int MaxSiteNameLength = 40;
inline constexpr int MaxGroupNameLength = 20; // GRPNAME of the car table

// Which working controls of the setup window are enabled.
struct TButtonInputs {
    bool ButtonState = true;    // the state given to SetButtons
    bool CardChosen = false;    // CardDrive is not "."
    bool SiteOpen = false;      // a car is open with a controller chosen
    bool FirmwareKnown = false; // the firmware label is not "N/A"
    int HardwareVer = 5;
    bool ProgressShown = false;    // the progress panel is visible
    bool ImpNew = false;           // the card holds a new-format car
    bool CardHasNewTables = false; // ads1.abs and pis1.abs on the card root
    bool CardHasOldTables = false; // AD_Table.adt and Floor_Pos.adt on the card root
    uint32_t AccessCode = 0;       // the USB access code of the open car
};
struct TButtonStates {
    bool Working = false;       // editors, grids, imports, Play/Record, Load Car Defaults ...
    bool ExportAdPI = false;    // advertisement and PI export (not on the TQN)
    bool ExportLogoLoc = false; // logo and location message export
    bool USBDrivers = false;
    bool Firmware = false;
    bool WriteSetup = false;
    bool WriteProfile = false;
    bool Import = false;
    bool ExportAKC = false; // the USB access code export: only with a code to write
};
TButtonStates SetButtons(const TButtonInputs &In);
