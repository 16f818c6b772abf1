#pragma once
// Writing lantern-line cards: the full profile write, the setup-only, firmware and USB driver
// writes, and the formatting rule of the single-file exports (the drive is formatted once until
// another drive is chosen). The engine works on a card volume, asks its questions and shows its
// messages through the dialog service, and reports progress, log lines and picture notices
// through the progress interface; the window and the plv tool both drive it. A window runs it on a
// worker thread (common/ui/WorkerProgress.h): it then opens and closes the data module's tables
// only through the progress object's OnOwnerThread.
//
//     TLanternCardWriter Writer;
//     auto Card = TCardVolume::Open(CardDrive, Err);
//     TProfileJob Job{Site, Group, GroupName, Car, &Records};
//     Writer.WriteProfile(*Card, Job, &Progress, Err);
#include "common/Progress.h"
#include "lantern/CardFiles.h"
#include "lantern/LanternRecords.h"
#include "media/CardVolume.h"

#include <QString>
#include <QStringList>
#include <functional>

// Colour of the progress panel.
enum class TCardPhase { Formatting, Writing, Archiving };

// Progress with the panel's title and phase colour; a plain IProgress works as well.
class ICardProgress : public IProgress {
public:
    virtual void Title(const QString &Text) { (void)Text; }
    virtual void Phase(TCardPhase Phase) { (void)Phase; }
};

// The panel's title and phase colour, for progress objects that show them.
inline void CardTitle(IProgress *P, const QString &Text) {
    if (auto *C = dynamic_cast<ICardProgress *>(P))
        C->Title(Text);
}
inline void CardPhase(IProgress *P, TCardPhase Value) {
    if (auto *C = dynamic_cast<ICardProgress *>(P))
        C->Phase(Value);
}

// The car whose profile goes on the card.
struct TProfileJob {
    QString Site;
    int Group = 1;
    QString GroupName;
    int Car = 0;
    TLanternRecords *Records = nullptr; // the open car's records (SU4 decides model and options)
    bool WriteUSBDrivers = false;       // "Write USB Drivers also"
};

// The three lists of the error panel.
struct TCardCopyErrors {
    QStringList Sources, Destinations, Copied;
    void Clear() { Sources.clear(), Destinations.clear(), Copied.clear(); }
};

namespace CardText {
inline const QString VoiceMailMissing =
    QStringLiteral("You MUST enter a Google\r\nVoice Phone Number!");
inline const QString VoiceMailMissingOneLine =
    QStringLiteral("You MUST enter a Google Voice Phone Number!");
inline const QString FormatUSBQuestion =
    QStringLiteral("This will format the USB.\r\nDo you want to continue?");
inline const QString ProfileDone =
    QStringLiteral("Write Process Completed!\r\nSafely Eject the SD/USB\r\nBEFORE removing it!");
inline const QString SetupDone =
    QStringLiteral("Write Process Completed!\r\nSafely Eject the USB\r\nBEFORE removing it!");
inline const QString FirmwareDone = QStringLiteral(
    "The FIRMWARE Files\r\nhave been exported!\r\nSafely Eject the USB\r\nBEFORE removing it!");
inline const QString DriversDone = QStringLiteral(
    "The USB ROM Files\r\nhave been exported!\r\nSafely Eject the USB\r\nBEFORE removing it!");
inline const QString NothingToExport = QStringLiteral(
    "There are no files to export!\r\nNothing matches %1;\r\nthe USB was not changed.");
inline const QString PIDone =
    QStringLiteral("The PI has been Exported!\r\nSafely Eject the USB\r\nBEFORE removing it!");
inline const QString AdDone =
    QStringLiteral("The Ad has been exported!\r\nSafely Eject the USB\r\nBEFORE removing it!");
inline const QString LogoDone =
    QStringLiteral("The Logo has been exported!\r\nSafely Eject the USB\r\nBEFORE removing it!");
inline const QString NotForTQN =
    QStringLiteral("PI and AD export are not\r\navailable for the QV-64-TQN!");
// A setup window asked to close while it writes a card.
inline const QString StillWriting =
    QStringLiteral("The card is being written!\r\nPlease wait until the write has "
                   "finished\r\nbefore closing the window.");
// The save dialog's proposal for the USB access code.
inline const QString AccessCodeFile = QStringLiteral("DATA.BIN");
} // namespace CardText

class TLanternCardWriter {
public:
    // Set after a successful write or format of the chosen drive; cleared by DriveChanged.
    bool FFormat = false;
    // Set when a copy failed: the error lists hold what was copied ("Show Errors").
    bool ShowErrors = false;
    TCardCopyErrors Errors;
    // Notices shown for pictures that could not be prepared during the last write.
    QStringList Notices;
    // Files of the profile that the last profile write could not put on the card, named by
    // their source (the final message names them all), and whether no firmware image was there
    // to write (a warning only: the unit keeps its firmware).
    QStringList Missing;
    bool NoFirmware = false;
    // Prepare independent pictures on the thread pool (same files as one by one).
    bool Parallel = true;
    // Size to assume when the card's size cannot be read yet (a card image about to be made).
    qint64 SizeHint = 0;

    // Another drive was chosen: the next single-file export formats again.
    void DriveChanged();

    // The full profile write. False when the user declined, a check refused, the format or the
    // final commit failed, or a file of the profile could not be put on the card (the rest is
    // written; Missing names the files). ErrStr then holds the message already shown.
    bool WriteProfile(TCardVolume &Card, const TProfileJob &Job, IProgress *Progress,
                      QString &ErrStr);
    // The setup records only (every *.DAT of the car folder) and DATA.BIN.
    bool WriteSetup(TCardVolume &Card, TLanternRecords &Records, const QString &CurPath,
                    IProgress *Progress, QString &ErrStr);
    // Every QV*.ROM of the firmware folder, or every *.ROM of the USB driver folder.
    bool WriteFirmware(TCardVolume &Card, const TSetUp4 &SU4, IProgress *Progress, QString &ErrStr);
    bool WriteUSBDrivers(TCardVolume &Card, const TSetUp4 &SU4, IProgress *Progress,
                         QString &ErrStr);

    // The single-file exports: the drive is formatted once (FormatUSB(false)), the item is
    // prepared onto it with DATA.BIN, and the card is committed and read back. False with
    // ErrStr (already shown) when the user declined the format, the card could not be written,
    // or a file of the item could not be put on the card (Missing names it; the error lists
    // hold it for "Show Errors"). PI and advertisement exports are refused for the QV-64-TQN.
    // NameCleared tells that the PI row's NAME is not in the PI name list (it was exported as
    // the stop's own picture and should be cleared).
    bool ExportPI(TCardVolume &Card, const TSetUp4 &SU4, const QString &CurPath, int Idx,
                  const QString &Name, const TPINames &Names, IProgress *Progress, QString &ErrStr,
                  bool *NameCleared = nullptr);
    bool ExportAd(TCardVolume &Card, const TSetUp4 &SU4, const QString &CurPath,
                  const QString &Name, int Idx, IProgress *Progress, QString &ErrStr);
    bool ExportLogo(TCardVolume &Card, const TSetUp4 &SU4, const QString &CurPath,
                    IProgress *Progress, QString &ErrStr);
    // Writes the USB access code (4 bytes, as DATA.BIN) into FileName. A file on the card (below
    // its root) is committed and read back; any other file is written in place. The card is
    // not formatted. Shows "Output file is> ..." on success.
    bool ExportAccessCode(TCardVolume &Card, const TSetUp4 &SU4, const QString &FileName,
                          IProgress *Progress, QString &ErrStr);

    // Makes sure the drive has been formatted once for single-file exports.
    bool FormatUSB(TCardVolume &Card, bool Required, IProgress *Progress);

    // FAT32 for cards of 2 GiB and more and when the size cannot be read.
    static bool ChooseFAT32(TCardVolume &Card, qint64 SizeHint = 0);

private:
    bool CopyGroups(const QStringList &Sources, const QStringList &Dests, IProgress *Progress);
    bool ExportFiles(TCardVolume &Card, const TSetUp4 &SU4, const QString &Mask,
                     const QString &Done, IProgress *Progress, QString &ErrStr);
    // Formats once, runs Prep on the card's root, writes DATA.BIN, commits and verifies.
    bool ExportItem(TCardVolume &Card, const TSetUp4 &SU4,
                    const std::function<TPrepResult(const QString &Root)> &Prep,
                    const QString &Done, IProgress *Progress, QString &ErrStr);
    // Names the files not put on the card in the error lists and shows "Show Errors".
    void NoteMissing();
    void ShowNotices(const QStringList &Texts, IProgress *Progress);
    void Take(const TPrepResult &Result, IProgress *Progress);
    QString FFormattedId;
};

// The firmware version available for a model (the shared per-family versions; the TQN's is
// always 1.00): what the model selector puts in LineFirmwareVer and a card's SETUP.CFG carries.
double LineFirmwareVersion(int ModelIndex);
// The final message of a card write that could not put every file of the profile on the card.
QString IncompleteCardText(const QStringList &Missing);
// The final message of a single-file export that could not put every file on the card.
QString IncompleteExportText(const QStringList &Missing);

// The dial number a voice-mail service needs is missing.
bool VoiceMailNumberMissing(const TSetUp4 &SU4);
