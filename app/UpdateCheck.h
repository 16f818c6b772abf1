#pragma once
// The update check: brings the program installer, the device firmware of every family and the
// stock graphics set up to date from the FTP update server, with the stored FTP account.
//
// Everything is fetched into the temporary folders first, checked and unpacked there, and only
// then moved into place with verified copies, so a failed or interrupted download leaves the
// installed firmware and graphics as they were. Remote names are used only as plain file names.
//
// Progress goes through IProgress:
//   Log      every line of the update log (the main window's memo `Memo2`; the caller clears it)
//   FileBar  the current download in percent (`UCPB1`)
//   GroupBar unpacking of the graphics set in percent (`UGPB1`)
//   Yield    lets the window's events run while the check waits or works
// Passwords never appear in the log.
#include "app/UpdateRules.h"
#include "common/Progress.h"
#include "common/ZipArchive.h"

#include <QString>
#include <QStringList>
#include <functional>

struct TUpdateOptions {
    // The local firmware versions the server's archives are compared with.
    TFirmwareVersions LocalVersions;
    // Re-reads the versions from the firmware folders after new firmware was moved in; Before is
    // LocalVersions (a family without a version file keeps its value from there). Without it the
    // versions are not refreshed.
    std::function<TFirmwareVersions(const TFirmwareVersions &Before)> ReadFirmwareVersions;
    // Closes the PI list before anything is replaced (the caller loads it again afterwards).
    std::function<void()> ClosePIList;
    // Network bounds in seconds: making the connection, and a transfer that moves nothing.
    int ConnectTimeout = 20;
    int StallTimeout = 60;
    // Pause at the end of a check so the log can be read; 0 for unattended runs.
    int ReadPauseMs = 3000;
    // Bounds for the downloaded archives.
    TZipLimits ArchiveLimits;
    // Whether this machine can run the downloaded installer. When it can, a new installer ends the
    // check and the program closes to run it; when it cannot, the installer is only saved (and
    // told about once) and the check goes on with the firmware and graphics.
#ifdef Q_OS_WIN
    bool CanRunInstaller = true;
#else
    bool CanRunInstaller = false;
#endif
    // Set by ReloadFirmwares: a firmware folder is emptied before the new files move in, once
    // every archive meant for it arrived and unpacked.
    bool ReplaceAllFirmware = false;
};

struct TUpdateResult {
    bool Connected = false;
    // The check ran to its end without a failure; ErrorText holds the last failure otherwise.
    bool Completed = false;
    QString ErrorText;
    // The installer saved in UpdateDir, when one was fetched. ForceUpdate: the program should
    // close so the user can install it (the engine never runs it).
    QString NewProg;
    bool ForceUpdate = false;
    // Archives fetched from the server, in the order they were handled.
    QStringList Fetched;
    bool FirmwareFetched = false;   // a family's firmware archive (the driver archive not counted)
    bool FirmwareInstalled = false; // fetched firmware was moved into place
    // The graphics set that was unpacked into DataDir (its stamp is stored); empty when none.
    QString GraphicsSet;
    bool NewGraphics = false;
    // The local versions after the check.
    TFirmwareVersions Versions;
};

// Runs the check once. Returns Result.Completed. After it the caller loads the PI list again, and
// closes the program when Result.ForceUpdate is set.
// Without ForceUpdate, a NewProg the user was not told about yet (InstallerToldBefore) is told
// once and then remembered (RememberInstallerTold), so the next starts keep working quietly.
bool RunUpdateCheck(IProgress *Progress, TUpdateResult &Result, const TUpdateOptions &Options);

// "Reload Firmwares": runs the check with every local version at 0, so every firmware archive on
// the server is fetched again. The archives are fetched and unpacked in the temporary folders
// first; only when that succeeded is FirmwareDir (or GPIFirmwareDir) emptied and filled with the
// new files, so a failed reload keeps every installed firmware file.
bool ReloadFirmwares(IProgress *Progress, TUpdateResult &Result, TUpdateOptions Options);

bool InstallerToldBefore(const QString &Name);
void RememberInstallerTold(const QString &Name);

// "Reset Graphics" after the user confirmed ResetGraphicsQuestion: forgets the graphics stamp,
// saves the settings and removes the stock-graphics marker, so the next start brings the stock
// graphics back and the next check fetches the server's set again. The caller then shows
// ResetGraphicsDone and closes the main window.
bool ResetGraphics(QString &ErrStr);
inline const QString ResetGraphicsQuestion =
    QStringLiteral("This process will take some time.\r\nAre you sure you want to do this?");
inline const QString ResetGraphicsDone =
    QStringLiteral("Restart this program\r\nto finish the process.");

// Options for a check of the program's own folders: the local versions of the firmware list, and
// the refresh of those versions after new firmware was moved in.
TUpdateOptions ProgramUpdateOptions();
// Re-reads the versions from the firmware folders into the firmware list; a family that has no
// version file any more keeps its value from Before. Returns the new versions.
TFirmwareVersions RefreshFirmwareVersions(const TFirmwareVersions &Before);

// The folder below FTPTemp3Dir that receives the graphics set, apart from the graphical PI
// firmware fetched into the same temporary folder.
QString GraphicsFetchFolder();
