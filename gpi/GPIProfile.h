#pragma once
// The profile engine of the graphical PI window: loading a profile folder into the records and
// the stop table, making the default profile, and reading a profile back from a card. The
// window adds its questions and controls around these; the plv tool and tests use them as they
// are.
#include "common/Progress.h"
#include "gpi/GPIRecords.h"

#include <QString>
#include <QStringList>

class TDM;
class TCardVolume;

enum class TLoadResult {
    Read,        // the profile's settings were read
    Default,     // no usable settings: a default profile was made
    CopyFailed,  // copying the profile into GPICurrentDir failed ("Error, loading profile!")
    TableFailed, // the stop table could not be opened (ErrStr holds the table store's text)
    Refused,     // the profile's record files are damaged: nothing was changed (ErrStr says why)
};

namespace GPIText {
inline const QString LoadingFailed = QStringLiteral("Error, loading profile!");
inline const QString BadProfile = QStringLiteral("This profile is Bad!\r\nDefault profile loaded!");
} // namespace GPIText

class TGPIProfile {
public:
    explicit TGPIProfile(TDM &Data) : FData(Data) {}

    TGPIRecords Records;
    // A message of the last load that the user should see although the load went on (a stop
    // table that could not be read was set aside and rebuilt); empty otherwise.
    QString LoadNotice;

    // Loads the profile of SourcePath; with CopyProfile its files also replace the contents of
    // GPICurrentDir. The stop table of GPICurrentDir is left open on success.
    TLoadResult LoadProfile(const QString &SourcePath, bool CopyProfile, QString &ErrStr);
    // Empties GPICurrentDir and loads a default profile of the given orientation.
    TLoadResult LoadDefaultProfile(bool Horizontal, QString &ErrStr);

    // Reads a profile back from a graphical PI card into GPICurrentDir (the caller has asked
    // the user first). Messages on the way ("Error loading the profile!", the bad-profile
    // fallback) go to Progress as notices. False with ErrStr when the card was refused or the
    // stop table failed; the current profile is then untouched (refused card) or reported.
    // A caller may run it on a worker thread (common/ui/WorkerProgress.h): the records and
    // the stop table are then loaded through the progress object's OnOwnerThread.
    bool ReadFromCard(TCardVolume &Card, IProgress *Progress, QStringList &Log, QString &ErrStr,
                      TLoadResult *Outcome = nullptr);

    // The background name (NAME of stop row 0) of the open stop table.
    QString BackgroundName() const;
    // The background in use (see GPIRules::BackgroundInUse); the stop row is corrected to it
    // when it differs (a new profile's "0", a background whose picture is gone).
    QString FixBackground(QString &ErrStr);
    // Gives Stop (1-50) of the open stop table the symbol Name with its cross-reference Code,
    // in the stop table and in CROSS.DAT of GPICurrentDir together, so that a program that ends
    // afterwards leaves the two in step. False with ErrStr; nothing is changed then.
    bool SetStopSymbol(int Stop, const QString &Name, uint16_t Code, QString &ErrStr);
    // Closes the stop table (before a card is written or files of GPICurrentDir are copied).
    void CloseStops();

private:
    // ReadFromCard's second half: the profile of the files read into TempDir.
    bool LoadReadProfile(IProgress *Progress, QString &ErrStr, TLoadResult *Outcome);
    bool UpgradeStops(QString &ErrStr);
    bool NamesFromCross(QString &ErrStr);
    bool OpenOrRebuildStops(QString &ErrStr);
    TDM &FData;
};

// Opens the stop table of Folder just long enough to read the background name, in its normal
// form (GPIRules::NormalBackgroundName: a new profile's "0" is "00"); the stop row is corrected
// to it.
bool ReadBackgroundName(TDM &Data, const QString &Folder, QString &Name, QString &ErrStr);
