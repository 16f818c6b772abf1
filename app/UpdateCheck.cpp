/*
 * Runs one pass over the FTP update server and installs what it finds. TUpdateRun::Check connects,
 * looks for a program installer, downloads firmware archives and a graphics set into temporary
 * folders, closes the connection and moves the firmware into place; Finish then unpacks the
 * graphics set. Outcome and last error collect in TUpdateResult, while the firmware version
 * variables, GraphicsStamp and NewGraphics carry state beyond the run. The functions around the
 * class prepare options, re-read versions, remember announced installers and reset the graphics.
 */
#include "app/UpdateCheck.h"

#include "app/Firmware.h"
#include "common/ACommon.h"
#include "common/PCommon.h"
#include "common/SetupFile.h"
#include "net/FtpClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {

const QString Nl = QStringLiteral("\r\n");

// One downloaded archive. Kind selects the folder it is unpacked in, through FetchFolder; the file
// at LocalPath is deleted once unpacked.
struct TFetched {
    TUpdateKind Kind;
    QString Name;
    QString LocalPath;
};

// Serves a single run. It keeps references to the caller's result and options, so both must
// outlive it.
class TUpdateRun {
public:
    TUpdateRun(IProgress *Progress, TUpdateResult &Result, const TUpdateOptions &Options)
        : P(Progress), R(Result), O(Options) {}

    // Finish runs however Check ended. A graphics set that was already downloaded is therefore
    // still installed when the firmware installation failed, though Completed stays false.
    void Run() {
        Check();
        Finish();
    }

private:
    IProgress *P;
    TUpdateResult &R;
    const TUpdateOptions &O;
    TFTPClient Ftp;
    QList<TFetched> Firmware;
    QStringList EraseList;
    QString GraphicsPath;

    void Log(const QString &Line) { Progress::Log(P, Line); }
    void Yield() { Progress::Yield(P); }
    // A later failure overwrites the text of an earlier one. Completed is not touched here; it is
    // false from the reset at the start of Check until a path sets it.
    void Fail(const QString &Text) {
        R.ErrorText = Text;
        Log(Text);
    }
    void FailFtp() { Fail(Ftp.LastErrorText()); }

    // Lists Upper, then Lower when nothing matched; returns the usable file names found, or -1
    // after a logged failure. Without FirstFailureEnds a failure of the first listing is only
    // logged and gives -2 (the installer listing goes on with the firmware part).
    int ListFiles(const QString &Upper, const QString &Lower, bool FirstFailureEnds,
                  QStringList &Files) {
        Files.clear();
        QList<TFTPEntry> Entries;
        int Count = Ftp.List(Upper, Entries);
        if (Count < 0) {
            if (!FirstFailureEnds) {
                Log(Ftp.LastErrorText());
                return -2;
            }
            FailFtp();
            return -1;
        }
        if (Count == 0) {
            Count = Ftp.List(Lower, Entries);
            // A failure of this second listing gives -1 whatever FirstFailureEnds says; the softer
            // -2 belongs to the first listing alone.
            if (Count < 0) {
                FailFtp();
                return -1;
            }
        }
        for (const TFTPEntry &Entry : Entries) {
            if (Entry.IsDirectory)
                continue;
            if (!IsUsableRemoteName(Entry.Name)) {
                Log(QStringLiteral("Ignored \"") + Entry.Name +
                    QStringLiteral("\": not a usable file name."));
                continue;
            }
            Files.append(Entry.Name);
        }
        // The result can be 0 although the server listed entries, when they were directories or
        // had refused names. Callers then treat it as nothing found.
        return int(Files.size());
    }

    // Name is joined to Folder as it is, so it must have passed IsUsableRemoteName, as the names
    // from ListFiles have. On failure the FTP error is already logged and stored in ErrorText.
    bool Fetch(const QString &Name, const QString &Folder, QString &LocalPath) {
        QDir().mkpath(Folder);
        LocalPath = Folder + QLatin1Char('/') + Name;
        Progress::FileBar(P, 0, 100);
        const bool Ok = Ftp.GetFile(Name, LocalPath);
        Progress::FileBar(P, 0, 100);
        if (!Ok)
            FailFtp();
        return Ok;
    }

    // Returns false when the check must end (the firmware part is skipped after an installer).
    bool CheckInstaller(bool &GoOn) {
        // There are three outcomes: false means a failed listing, true with GoOn set means
        // continue with the firmware, and true with GoOn still false means an installer this
        // machine can run ended the check, whether or not its download worked.
        GoOn = false;
        QStringList Files;
        const int Count = ListFiles(QStringLiteral("*.EXE"), QStringLiteral("*.exe"), false, Files);
        if (Count == -2) {
            GoOn = true;
            return true;
        }
        if (Count < 0)
            return false;
        const QString OwnName = InstallerFileName(ProgramVersion);
        // Count is tested first because last() must not be called on an empty list. The last name
        // listed is taken as the server's current installer, and a name other than this version's
        // own counts as an update; no version order is compared.
        if (Count == 0 || Files.last().compare(OwnName, Qt::CaseInsensitive) == 0) {
            Log(QStringLiteral("No update found."));
            GoOn = true;
            return true;
        }
        const QString Name = Files.last();
        // The installer of the version now running is no longer needed once the server offers a
        // different one.
        QFile::remove(UpdateDir + QLatin1Char('/') + OwnName);
        Log(QStringLiteral("Update Found> ") + Name);
        Yield();
        if (!O.CanRunInstaller) {
            // This machine cannot run it: keep it for the user and go on with the firmware. An
            // installer saved by an earlier check is not fetched again.
            QString LocalPath = UpdateDir + QLatin1Char('/') + Name;
            if (QFileInfo(LocalPath).isFile() || Fetch(Name, UpdateDir, LocalPath))
                R.NewProg = Name;
            else
                R.ErrorText.clear(); // a failed installer download does not end the check
            GoOn = true;
            return true;
        }
        QString LocalPath;
        if (Fetch(Name, UpdateDir, LocalPath)) {
            R.NewProg = Name;
            R.ForceUpdate = true;
        }
        return true;
    }

    void Check() {
        // Resetting lets the caller reuse a result from an earlier run. Versions starts from the
        // local values, so it is filled in even if the check stops early.
        R = TUpdateResult();
        R.Versions = O.LocalVersions;
        if (O.ClosePIList)
            O.ClosePIList();
        Progress::FileBar(P, 0, 100);
        // InstallFirmware later copies whole temporary folders by mask, so files left over from an
        // interrupted run would be installed along with the new ones.
        ClearFolder(FTPTempDir);
        ClearFolder(FTPTemp2Dir);
        ClearFolder(FTPTemp3Dir);
        Yield();

        Ftp.Hostname = FTPHost;
        Ftp.Username = FTPUser;
        Ftp.Password = FTPPassword;
        Ftp.ExtraCAFile = DataDir + QStringLiteral("/FTP-CA.pem");
        Ftp.ConnectTimeout = O.ConnectTimeout;
        Ftp.StallTimeout = O.StallTimeout;
        Ftp.OnPercentDone = [this](int Percent) { Progress::FileBar(P, Percent, 100); };
        Ftp.OnIdle = [this] { Yield(); };

        Log(QStringLiteral("Connecting to Server..."));
        if (!Ftp.Connect())
            return FailFtp();
        R.Connected = true;
        if (!FTPDir.isEmpty() && !Ftp.ChangeRemoteDir(FTPDir))
            return FailFtp();

        Log(QStringLiteral("Checking for Updates..."));
        bool GoOn = false;
        if (!CheckInstaller(GoOn) || !GoOn) {
            // Two cases meet here: a fetched installer leaves ErrorText empty and completes the
            // check, while a failed listing or download has filled it.
            R.Completed = R.ErrorText.isEmpty();
            return;
        }

        QStringList Files;
        const int Count = ListFiles(QStringLiteral("*.ZIP"), QStringLiteral("*.zip"), true, Files);
        if (Count <= 0) {
            // No archives on the server is a normal end; -1 is a failure that ListFiles has
            // logged.
            R.Completed = Count == 0;
            return;
        }
        // The last file listed for each rule wins.
        QMap<TUpdateKind, QString> Found;
        for (const QString &Name : Files) {
            const TUpdateKind Kind = ClassifyUpdateFile(Name);
            if (Kind != TUpdateKind::None)
                Found[Kind] = Name;
        }
        // Nothing has been installed yet at this point, so a failed download here leaves the
        // firmware folders as they were, and GraphicsPath is still empty for Finish.
        if (!FetchFirmware(Found))
            return;
        if (Found.contains(TUpdateKind::Graphics)) {
            const QString Name = Found[TUpdateKind::Graphics];
            // The stamp is the set's file name without its last extension, so "A.B.ZIP" is
            // compared as "A.B". A set that is already installed is skipped, and any other name is
            // fetched.
            if (QFileInfo(Name).completeBaseName() != GraphicsStamp) {
                QString LocalPath;
                if (!Fetch(Name, GraphicsFetchFolder(), LocalPath))
                    return;
                GraphicsPath = LocalPath;
            }
        }
        // The remaining work is local, so the connection is not held open while unpacking and
        // pausing.
        Ftp.Disconnect();
        if (R.FirmwareFetched)
            Log(QStringLiteral("Firmware downloaded."));
        if (!InstallFirmware())
            return;
        // This line also appears when just the driver archive was fetched, because FirmwareFetched
        // counts device families alone.
        if (!R.FirmwareFetched)
            Log(QStringLiteral("No Firmware Updates Found on Site!"));
        Yield();
        Pause();
        R.Completed = true;
    }

    // Downloads and notes what will have to be erased, but deletes nothing: EraseList is used in
    // InstallFirmware after the archives have been unpacked.
    bool FetchFirmware(const QMap<TUpdateKind, QString> &Found) {
        for (TUpdateKind Kind : FirmwareKinds) {
            if (!Found.contains(Kind))
                continue;
            const QString Name = Found[Kind];
            const bool Driver = Kind == TUpdateKind::Driver;
            // The driver archive has no version test and is fetched whenever the server lists one.
            // On a reload the local versions are 0, which is how the other archives get chosen
            // again.
            if (!Driver &&
                !FirmwareVersionDiffers(ServerFirmwareVersion(Name), O.LocalVersions.For(Kind)))
                continue;
            if (!Driver)
                Log(QStringLiteral("File Found> ") + Name);
            QString LocalPath;
            if (!Fetch(Name, FetchFolder(Kind), LocalPath))
                return false;
            Firmware.append({Kind, Name, LocalPath});
            R.Fetched.append(Name);
            EraseList += OldFileMasks(Kind);
            if (IsFamilyFirmware(Kind))
                R.FirmwareFetched = true;
        }
        return true;
    }

    // Unpacks the fetched archives in their temporary folders and moves the new files into place.
    // Every archive is checked and unpacked before anything installed is touched.
    bool InstallFirmware() {
        TZipLimits Limits = O.ArchiveLimits;
        for (const TFetched &F : Firmware) {
            QString ErrStr;
            if (!ExtractZipArchive(F.LocalPath, FetchFolder(F.Kind), Limits, nullptr, ErrStr)) {
                Fail(ErrStr);
                Log(QStringLiteral("The installed firmware was kept."));
                return false;
            }
            // The archive lies in the folder it was unpacked into, so without this the "*.*" masks
            // below would copy the ZIP itself into the firmware folder.
            QFile::remove(F.LocalPath);
            Yield();
        }
        // These flags record which firmware folders receive files, so a reload that fetched
        // archives for one folder does not empty the other.
        bool LineFamily = false, GraphicalFamily = false;
        for (const TFetched &F : Firmware) {
            LineFamily |= FetchFolder(F.Kind) == FTPTempDir;
            GraphicalFamily |= F.Kind == TUpdateKind::ZR35 || F.Kind == TUpdateKind::KP73;
        }
        // A reload empties a firmware folder only now, when every archive for it is unpacked.
        if (O.ReplaceAllFirmware) {
            if (LineFamily)
                ClearFolder(FirmwareDir);
            if (GraphicalFamily)
                ClearFolder(GPIFirmwareDir);
        }
        // Old files must go before the new ones arrive: an old release note left beside the new
        // one could be listed last and win in DisplayFirmwareVer. With no masks there is nothing
        // to erase, which counts as success.
        bool Ok = EraseList.isEmpty() || EraseFileGroups(EraseList, nullptr, false);
        for (const QString &Folder : {FirmwareDir, USBDir, GPIFirmwareDir})
            Ok = Ok && (QFileInfo(Folder).isDir() || QDir().mkpath(Folder));
        if (!Ok) {
            Fail(QStringLiteral("Error erasing old firmware, aborted!"));
            return false;
        }

        // The two lists pair up by position, so a source and its destination must be added
        // together.
        QStringList Sources, Destinations;
        if (LineFamily) {
            Sources << FTPTempDir + QStringLiteral("/*.*");
            Destinations << FirmwareDir + QLatin1Char('/');
        }
        // The USB pair is added even if no driver was fetched; Check emptied this temporary folder
        // beforehand.
        Sources << FTPTemp2Dir + QStringLiteral("/*.*");
        Destinations << USBDir + QLatin1Char('/');
        if (GraphicalFamily) {
            Sources << FTPTemp3Dir + QStringLiteral("/*.*");
            Destinations << GPIFirmwareDir + QLatin1Char('/');
        }
        QStringList From, To, CopyLog;
        if (!CopyFileGroups(Sources, Destinations, From, To, CopyLog, nullptr, false, true, false,
                            true, true)) {
            Fail(QStringLiteral("Error saving the new firmware!"));
            return false;
        }
        // This method also runs when nothing was fetched, hence the test. A driver archive alone
        // makes it true, unlike FirmwareFetched.
        R.FirmwareInstalled = !Firmware.isEmpty();
        MakeFixedNameCopies();
        // The files have to be in place before they are read again. Without the callback, Versions
        // keeps the local values set at the start of Check.
        if (O.ReadFirmwareVersions)
            R.Versions = O.ReadFirmwareVersions(O.LocalVersions);
        return true;
    }

    void Pause() {
        QElapsedTimer Clock;
        Clock.start();
        while (Clock.elapsed() < O.ReadPauseMs) {
            Yield();
            QThread::msleep(std::min<qint64>(100, O.ReadPauseMs - Clock.elapsed()));
        }
    }

    void Finish() {
        // Early returns from Check leave the connection open, so it is closed here as well.
        Ftp.Disconnect();
        Yield();
        Progress::FileBar(P, 0, 100);
        if (!GraphicsPath.isEmpty())
            InstallGraphics();
    }

    // The graphics set is checked whole before it replaces anything in DataDir: it may only hold
    // pictures for the graphics folders (DataDir also holds the FTP account and its trusted
    // certificate file). Its stamp is stored only once it is in place, so a refused set is not
    // remembered and the next set on the server is taken.
    bool GraphicsSetAllowed(QString &ErrStr) {
        QList<TZipEntryInfo> Entries;
        if (!CheckZipArchive(GraphicsPath, O.ArchiveLimits, Entries, ErrStr))
            return false;
        const QStringList Folders = GraphicsSetFolders();
        for (const TZipEntryInfo &Entry : Entries)
            if (!IsGraphicsSetEntry(Entry.Name, Folders)) {
                ErrStr = QStringLiteral("The graphics set ") + QFileInfo(GraphicsPath).fileName() +
                         QStringLiteral(" was refused: the entry \"") + Entry.Name +
                         QStringLiteral("\" lies outside the graphics folders.");
                return false;
            }
        return true;
    }

    void InstallGraphics() {
        Progress::GroupBar(P, 0, 100);
        Yield();
        TZipLimits Limits = O.ArchiveLimits;
        QString ErrStr;
        // The order matters: the entry names are judged before extraction may write into DataDir,
        // and a refusal skips the extraction.
        const bool Ok = GraphicsSetAllowed(ErrStr) &&
                        ExtractZipArchive(GraphicsPath, DataDir, Limits, P, ErrStr);
        Progress::GroupBar(P, 0, 100);
        if (!Ok) {
            Fail(ErrStr);
            Log(QStringLiteral("The graphics were kept as they were."));
            // Check may already have set this to true, since the graphics are installed after it
            // ends.
            R.Completed = false;
            return;
        }
        // Both variables are set before SaveSetup so that the saved settings carry them. The next
        // check compares this stamp with the server's file name and skips the same set.
        GraphicsStamp = QFileInfo(GraphicsPath).completeBaseName();
        NewGraphics = true;
        TMemDataSet Strings(SetupStringsFields());
        SaveSetup(Strings);
        R.GraphicsSet = QFileInfo(GraphicsPath).fileName();
        R.NewGraphics = true;
    }
};

} // namespace

TUpdateOptions ProgramUpdateOptions() {
    TUpdateOptions Options;
    // The versions are copied at this call, so the shared variables must have been read from the
    // folders before it.
    Options.LocalVersions = CurrentFirmwareVersions();
    Options.ReadFirmwareVersions = RefreshFirmwareVersions;
    return Options;
}

TFirmwareVersions RefreshFirmwareVersions(const TFirmwareVersions &Before) {
    // This sets each family without a file to 0, and the loop below puts the earlier value back.
    // If Before.RFG is 2.05 and no "R_" text file exists, the variable goes from 0 back to 2.05. A
    // file whose name gives no number keeps its 0, because HasFile is then true.
    DisplayFirmwareVer();
    // The families in the order of the firmware list, which is the order of TFirmwareVersions.
    const double Previous[] = {Before.QV64, Before.QV64WQZ2, Before.QV64WQZ3, Before.QV64TQN,
                               Before.RFG,  Before.ZR35,     Before.KP73};
    const QList<TFirmwareFamily> &Families = FirmwareFamilies();
    for (int I = 0; I < Families.size() && I < 7; ++I) {
        const TFirmwareFamily &Family = Families[I];
        const QString Folder = Family.InGPIFolder ? GPIFirmwareDir : FirmwareDir;
        bool HasFile = false;
        // Folder, "*.TXT" mask and prefix repeat the match made in DisplayFirmwareVer; the two
        // must stay in step, or a version just read could be replaced by the old one.
        for (const QString &Name : QDir(Folder).entryList(QDir::Files))
            HasFile |= MatchesMask(Name, QStringLiteral("*.TXT")) &&
                       Name.startsWith(Family.Prefix, Qt::CaseInsensitive);
        if (!HasFile)
            *Family.Version = Previous[I];
    }
    return CurrentFirmwareVersions();
}

QString GraphicsFetchFolder() {
    return FTPTemp3Dir + QStringLiteral("/GRAPHICS");
}

bool RunUpdateCheck(IProgress *Progress, TUpdateResult &Result, const TUpdateOptions &Options) {
    TUpdateRun(Progress, Result, Options).Run();
    return Result.Completed;
}

// Options is taken by value, so the caller's copy keeps its versions. The installer part still
// comes first: on a machine that can run a new installer, the reload ends before the firmware.
bool ReloadFirmwares(IProgress *Progress, TUpdateResult &Result, TUpdateOptions Options) {
    Options.LocalVersions = TFirmwareVersions();
    Options.ReplaceAllFirmware = true;
    return RunUpdateCheck(Progress, Result, Options);
}

namespace {
// The installers the user was told about, one name a line, beside them in UpdateDir.
QString ToldListPath() {
    return UpdateDir + QStringLiteral("/TOLD.TXT");
}
} // namespace

bool InstallerToldBefore(const QString &Name) {
    QFile File(ToldListPath());
    if (Name.isEmpty() || !File.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &Line : File.readAll().split('\n'))
        if (QString::fromUtf8(Line).trimmed().compare(Name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void RememberInstallerTold(const QString &Name) {
    // Testing first keeps a name from being listed twice. If the file cannot be opened for
    // writing, the installer counts as not told.
    if (Name.isEmpty() || InstallerToldBefore(Name))
        return;
    QFile File(ToldListPath());
    if (File.open(QIODevice::WriteOnly | QIODevice::Append))
        File.write(Name.toUtf8() + "\r\n");
}

bool ResetGraphics(QString &ErrStr) {
    ErrStr.clear();
    NewGraphics = false;
    GraphicsStamp = QStringLiteral("00000000");
    TMemDataSet Strings(SetupStringsFields());
    // The settings are saved before the marker is removed, so a failed save leaves the marker in
    // place. The variables in memory have been reset by then in either case.
    if (!SaveSetup(Strings)) {
        ErrStr = QStringLiteral("The settings could not be saved.");
        return false;
    }
    // The name must match GraphicsMarkerName, which NeedsGraphicsRefresh looks for. A marker that
    // is already absent is no error, since its absence is what triggers the stock copy.
    const QString Marker = CustomDir + QStringLiteral("/GLOAD.DAT");
    if (QFileInfo::exists(Marker) && !QFile::remove(Marker)) {
        ErrStr = QStringLiteral("Could not remove ") + Marker;
        return false;
    }
    return true;
}
