// The update check against a real FTPS server on 127.0.0.1.
#include "app/UpdateCheck.h"

#include "app/Firmware.h"
#include "common/PCommon.h"
#include "common/SetupFile.h"
#include "net/CurlLibrary.h"
#include "net/FtpClient.h"
#include "tests/support/AppTestFolders.h"
#include "tests/support/TestFolders.h"
#include "tests/update/UpdateTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <clocale>
#include <gtest/gtest.h>

namespace {

const QString User = QStringLiteral("tech");
const QString Password = QStringLiteral("Pa55-word!");

// Keeps the log lines in order, so tests can compare the whole sequence. For the bars it keeps the
// highest position seen, because a bar may start again for the next file.
struct TRecorder : IProgress {
    QStringList Lines;
    int FileBarMax = 0, GroupBarMax = 0;
    void Log(const QString &Line) override { Lines << Line; }
    void FileBar(int Position, int) override { FileBarMax = std::max(FileBarMax, Position); }
    void GroupBar(int Position, int) override { GroupBarMax = std::max(GroupBarMax, Position); }
};

// Makes one text of the log, for searching it in one call and for showing it whole when an
// expectation fails.
QString Join(const QStringList &Lines) {
    return Lines.join(QLatin1Char('\n'));
}

// Sorted by name, so the result can be compared with a literal list. Subfolders are left out, and
// a missing folder gives an empty list.
QStringList Names(const QString &Folder) {
    return QDir(Folder).entryList(QDir::Files, QDir::Name);
}

// One server and one served folder last for the whole suite, while the program's settings and
// folders are globals that SetUp() puts back. Tests place archives with Put(), do one check
// through Run(), then compare the log, the result and the files on disk.
class UpdateCheck : public ::testing::Test {
protected:
    static inline QTemporaryDir *Root = nullptr;
    static inline TFtpsTestServer *Server = nullptr;

    // The program's folders must be ready before the first SetUp() clears them. The last argument
    // of Start() names the archive whose download the server breaks off; the ServerGone case
    // depends on that exact name, so no other test should offer it.
    static void SetUpTestSuite() {
        QString ErrStr;
        ASSERT_TRUE(PrepareTestFolders(ErrStr)) << ErrStr.toStdString();
        Root = new QTemporaryDir;
        Server = new TFtpsTestServer;
        ASSERT_TRUE(Server->Start(Root->path(), User, Password, QStringLiteral("QV64V04_11.ZIP")))
            << Server->Error.toStdString();
    }
    // The server goes first, because it serves files out of Root's folder.
    static void TearDownTestSuite() {
        delete Server;
        delete Root;
    }

    // GoogleTest calls this once per test, but tests with a table of cases also call it themselves
    // before or after a case. Whatever a run can change and a later case relies on has to be put
    // back here.
    void SetUp() override {
        ASSERT_NE(Server->Port(), 0);
        // This removes the served folder itself, so it is made again at the same path for the
        // server that is already running. The server's certificate, copied further down, must
        // therefore lie outside this folder.
        QDir(Root->path()).removeRecursively();
        QDir().mkpath(Root->path());
        for (const QString &Folder : {FirmwareDir, GPIFirmwareDir, USBDir, UpdateDir}) {
            QDir(Folder).removeRecursively();
            QDir().mkpath(Folder);
        }
        // The pictures the graphics sets of these tests bring.
        QDir(AdsSrcDir + QStringLiteral("/NEWGFX")).removeRecursively();
        QDir(GPICustomDir + QStringLiteral("/H/ADs/NEWGFX")).removeRecursively();
        FTPHost = QStringLiteral("127.0.0.1:") + QString::number(Server->Port());
        FTPUser = User;
        FTPPassword = Password;
        FTPDir.clear();
        // QFile::copy() does not overwrite, so without this removal the copy would fail from the
        // second SetUp() on.
        QFile::remove(DataDir + QStringLiteral("/FTP-CA.pem"));
        ASSERT_TRUE(QFile::copy(Server->CertFile(), DataDir + QStringLiteral("/FTP-CA.pem")));
        // A stamp that differs from the sets the tests offer (20240131, 20240201), so that those
        // count as new.
        GraphicsStamp = QStringLiteral("00000000");
        NewGraphics = false;
        PIListClosed = 0;
        VersionReads = 0;
    }

    // Puts a file on the server (below Folder when given).
    void Put(const QString &Name, const TZipContent &Entries, const QString &Folder = QString()) {
        // Folder is relative to the served folder; without it the archive lands at the top, which
        // is where an empty FTPDir looks.
        const QString Dir = Folder.isEmpty() ? Root->path() : Root->filePath(Folder);
        QDir().mkpath(Dir);
        // A failed ASSERT leaves only this helper. The calling test goes on and fails later for
        // want of the archive.
        ASSERT_TRUE(WriteTestZip(Dir + QLatin1Char('/') + Name, Entries));
    }
    // The first entry ends in a lower-case .rom on purpose, so that the upper-casing of moved
    // files can be seen. The contents say 4.12 whatever Name says.
    void PutQV64(const QString &Name = QStringLiteral("QV64V04_12.ZIP")) {
        Put(Name, {{QStringLiteral("A_BOOT0412.rom"), "boot 4.12"},
                   {QStringLiteral("B_HIGH0412.ROM"), "high 4.12"},
                   {QStringLiteral("C_V04_12.TXT"), "QV-64 release 4.12"}});
    }
    // The state after an earlier 4.00 update: the archive's own files plus the fixed name
    // QV64BOOT.ROM with the same bytes as A_BOOT0400.ROM. QV64HIGH.ROM is absent, so its
    // appearance shows that a new archive was installed.
    void InstallOldQV64() {
        WriteTestFile(FirmwareDir + QStringLiteral("/A_BOOT0400.ROM"), "boot 4.00");
        WriteTestFile(FirmwareDir + QStringLiteral("/C_V04_00.TXT"), "QV-64 release 4.00");
        WriteTestFile(FirmwareDir + QStringLiteral("/QV64BOOT.ROM"), "boot 4.00");
    }

    // Does one check or reload with short timeouts and no read pause, and adds two expectations
    // that hold for every run, failed ones included: the PI list is closed exactly once, and the
    // password stays out of the log.
    TUpdateResult Run(const TFirmwareVersions &Local, TRecorder &Log, bool Reload = false,
                      bool CanRunInstaller = true) {
        PIListClosed = 0;
        TUpdateOptions Options;
        Options.CanRunInstaller = CanRunInstaller;
        Options.LocalVersions = Local;
        Options.ReadPauseMs = 0;
        Options.ConnectTimeout = 10;
        Options.StallTimeout = 20;
        Options.ClosePIList = [this] { ++PIListClosed; };
        // Returns 9 for every family, a value no archive here has. A result of 9 therefore shows
        // that the versions were read again and not carried over from Local. VersionReads adds up
        // over several runs until the next SetUp().
        Options.ReadFirmwareVersions = [this](const TFirmwareVersions &) {
            ++VersionReads;
            return TFirmwareVersions{9, 9, 9, 9, 9, 9, 9};
        };
        TUpdateResult Result;
        if (Reload)
            ReloadFirmwares(&Log, Result, Options);
        else
            RunUpdateCheck(&Log, Result, Options);
        EXPECT_EQ(PIListClosed, 1);
        // The wrong password in FailuresKeepWhatIsInstalled contains Password, so this search
        // covers that run too.
        EXPECT_FALSE(Join(Log.Lines).contains(Password));
        return Result;
    }

    int PIListClosed = 0, VersionReads = 0;
};

// The decision rests on the version in the archive's name, 04_12 read as 4.12, compared with the
// local one. A local 4.13 is fetched over as well: it is the difference that counts, not which one
// is newer.
TEST_F(UpdateCheck, ArchiveFetchedOnlyWhenItsVersionDiffers) {
    // A comma-decimal locale must read "04_12" as 4.12 too.
    const QLocale Saved;
    // Qt and the C library keep separate locales, so both are set. Where de_DE.UTF-8 is not
    // installed, setlocale() changes nothing and just the Qt half is tried.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const struct {
        double Local;
        bool Fetched;
    } Cases[] = {{4.12, false}, {4.11, true}, {4.13, true}};
    for (const auto &C : Cases) {
        // The case before may have left 4.12 files in place, so each case begins from clean
        // folders and an empty server.
        SetUp();
        PutQV64();
        InstallOldQV64();
        TRecorder Log;
        TFirmwareVersions Local;
        Local.QV64 = C.Local;
        const TUpdateResult R = Run(Local, Log);
        EXPECT_TRUE(R.Completed) << Join(Log.Lines).toStdString();
        EXPECT_EQ(R.FirmwareFetched, C.Fetched) << C.Local;
        if (C.Fetched) {
            EXPECT_EQ(Log.Lines, QStringList({"Connecting to Server...", "Checking for Updates...",
                                              "No update found.", "File Found> QV64V04_12.ZIP",
                                              "Firmware downloaded."}));
            // Old files erased, new ones moved in upper-cased, fixed names made.
            EXPECT_EQ(Names(FirmwareDir),
                      QStringList({"A_BOOT0412.ROM", "B_HIGH0412.ROM", "C_V04_12.TXT",
                                   "QV64BOOT.ROM", "QV64HIGH.ROM"}));
            EXPECT_EQ(ReadTestFile(FirmwareDir + QStringLiteral("/QV64BOOT.ROM")), "boot 4.12");
            // The download ran to its end: the file bar reached 100.
            EXPECT_EQ(Log.FileBarMax, 100);
            EXPECT_EQ(R.Versions.QV64, 9); // re-read after the move
        } else {
            // Nothing was fetched, so the 4.00 files must still be there under their old names.
            EXPECT_EQ(Log.Lines.last(), QStringLiteral("No Firmware Updates Found on Site!"));
            EXPECT_EQ(Names(FirmwareDir),
                      QStringList({"A_BOOT0400.ROM", "C_V04_00.TXT", "QV64BOOT.ROM"}));
        }
        // The versions are read once in both branches, even when no file was moved.
        EXPECT_EQ(VersionReads, 1);
    }
    // Both locales belong to the whole process and would reach the tests that follow. The
    // expectations in the loop do not leave the test, so these lines are reached after a failed
    // one too.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(Saved);
}

// Uses ProgramUpdateOptions() in place of the stubs in Run(), so the versions pass through the
// program's real globals: from the installed files into FWVerQV64, from there into the options,
// and after the move back into the globals.
TEST_F(UpdateCheck, FirmwareListVersionsFollowTheMovedFiles) {
    PutQV64();
    Put(QStringLiteral("KP73V03_00.ZIP"), {{"H_KP.ROM", "kp"}, {"H_V03_00.TXT", "n"}});
    InstallOldQV64();
    // Must come before ProgramUpdateOptions(), which takes its local versions from these globals.
    // C_V04_00.TXT gives the 4.0 expected below.
    DisplayFirmwareVer();
    FWVerRFG = 1.5; // no version file: the refresh keeps it
    TUpdateOptions Options = ProgramUpdateOptions();
    Options.ReadPauseMs = 0;
    EXPECT_DOUBLE_EQ(Options.LocalVersions.QV64, 4.0);
    TRecorder Log;
    TUpdateResult R;
    ASSERT_TRUE(RunUpdateCheck(&Log, R, Options)) << Join(Log.Lines).toStdString();
    // The new values come from the version files just moved in: C_V04_12.TXT gives 4.12 and
    // H_V03_00.TXT gives 3.0. ZR35 has neither an archive nor a file and stays 0.
    EXPECT_DOUBLE_EQ(FWVerQV64, 4.12);
    EXPECT_DOUBLE_EQ(FWVerKP73, 3.0);
    EXPECT_DOUBLE_EQ(FWVerRFG, 1.5);
    EXPECT_DOUBLE_EQ(FWVerZR35, 0);
    EXPECT_DOUBLE_EQ(R.Versions.QV64, 4.12);

    // "Reload Firmwares" starts every family from 0.
    TUpdateResult Reloaded;
    // Made anew, so that the options carry the versions after the first run. The reload must fetch
    // both archives although these now match the server.
    Options = ProgramUpdateOptions();
    Options.ReadPauseMs = 0;
    ASSERT_TRUE(ReloadFirmwares(&Log, Reloaded, Options));
    // The order is the one of the families, not of the names: sorted by name, KP73 would come
    // first.
    EXPECT_EQ(Reloaded.Fetched, QStringList({"QV64V04_12.ZIP", "KP73V03_00.ZIP"}));
    // The 1.5 had no file behind it, so nothing restores it once the reload has started from 0.
    EXPECT_DOUBLE_EQ(FWVerRFG, 0);
    EXPECT_DOUBLE_EQ(FWVerQV64, 4.12);
}

// One run with a new archive for each kind of file, starting from default versions, so that
// everything differs. It fixes which archive goes to which folder and the order in which they are
// fetched.
TEST_F(UpdateCheck, BringsEveryFolderUpToDate) {
    const QString Dir = QStringLiteral("updates");
    // All archives lie below this folder and none at the top, so the run finds them only if it
    // honours FTPDir.
    FTPDir = Dir;
    Put(QStringLiteral("QV64WQZ2V01_05.ZIP"),
        {{"2_WQZ2.ROM", "wqz2"}, {"2_V01_05.TXT", "wqz2 notes"}}, Dir);
    Put(QStringLiteral("QV64WQZ3V01_06.ZIP"),
        {{"3_WQZ3.ROM", "wqz3"}, {"3_V01_06.TXT", "wqz3 notes"}}, Dir);
    Put(QStringLiteral("QV64TQNV01_07.ZIP"), {{"H_TQN.ROM", "tqn"}, {"H_V01_07.TXT", "n"}}, Dir);
    Put(QStringLiteral("QV64RFGV01_08.ZIP"), {{"R_RFG.ROM", "rfg"}, {"R_V01_08.TXT", "n"}}, Dir);
    Put(QStringLiteral("ZR35V02_01.ZIP"),
        {{"A_ZR.ROM", "zr boot"}, {"B_ZR.ROM", "zr high"}, {"C_V02_01.TXT", "n"}}, Dir);
    // Its files begin with H_ like those of the TQN archive. The target depends on the archive's
    // name: this one goes to GPIFirmwareDir and yields KP73.ROM, the other to FirmwareDir and
    // yields QV64TQN.ROM.
    Put(QStringLiteral("KP73V03_00.ZIP"), {{"H_KP.ROM", "kp"}, {"H_V03_00.TXT", "n"}}, Dir);
    Put(QStringLiteral("QV64ROM.ZIP"), {{"VDAP.ROM", "vdap new"}, {"V2DAP.ROM", "v2dap new"}}, Dir);
    // The first entry, ending in a slash, is a folder without content. The third is spelled in
    // lower case but has to arrive in the existing spelling, H/ADs, which matters on a file system
    // that tells case apart.
    Put(QStringLiteral("20240131.ZIP"),
        {{"CUSTOM/VIDEO.ADS/NEWGFX/", {}},
         {"CUSTOM/VIDEO.ADS/NEWGFX/PIC1.PNG", "pic"},
         {"gpi/custom/h/ads/NEWGFX/PIC2.PNG", "pic2"}},
        Dir);
    // The folder is part of the name here, so Put() makes only the top folder. This works because
    // the calls above have already made the subfolder.
    PutQV64(Dir + QStringLiteral("/QV64V04_12.ZIP"));
    QDir().mkpath(Root->filePath(Dir + QStringLiteral("/FOLDER.ZIP"))); // folders are skipped
    WriteTestFile(USBDir + QStringLiteral("/VDAP.ROM"), "vdap old");

    TRecorder Log;
    const TUpdateResult R = Run({}, Log);
    ASSERT_TRUE(R.Completed) << Join(Log.Lines).toStdString();
    // The driver archive QV64ROM.ZIP and the graphics set are fetched too, but neither has a "File
    // Found>" line.
    EXPECT_EQ(Log.Lines,
              QStringList({"Connecting to Server...", "Checking for Updates...", "No update found.",
                           "File Found> QV64V04_12.ZIP", "File Found> QV64WQZ2V01_05.ZIP",
                           "File Found> QV64WQZ3V01_06.ZIP", "File Found> QV64TQNV01_07.ZIP",
                           "File Found> QV64RFGV01_08.ZIP", "File Found> ZR35V02_01.ZIP",
                           "File Found> KP73V03_00.ZIP", "Firmware downloaded."}));
    // Each ROM is there twice, under the archive's own name and under its fixed name: 2_WQZ2.ROM
    // and QV64WQZ2.ROM, for example.
    EXPECT_EQ(
        Names(FirmwareDir),
        QStringList({"2_V01_05.TXT", "2_WQZ2.ROM", "3_V01_06.TXT", "3_WQZ3.ROM", "A_BOOT0412.ROM",
                     "B_HIGH0412.ROM", "C_V04_12.TXT", "H_TQN.ROM", "H_V01_07.TXT", "QV64BOOT.ROM",
                     "QV64HIGH.ROM", "QV64RFG.ROM", "QV64TQN.ROM", "QV64WQZ2.ROM", "QV64WQZ3.ROM",
                     "R_RFG.ROM", "R_V01_08.TXT"}));
    EXPECT_EQ(Names(GPIFirmwareDir),
              QStringList({"A_ZR.ROM", "B_ZR.ROM", "C_V02_01.TXT", "H_KP.ROM", "H_V03_00.TXT",
                           "KP73.ROM", "ZR35BOOT.ROM", "ZR35HIGH.ROM"}));
    EXPECT_EQ(ReadTestFile(GPIFirmwareDir + QStringLiteral("/KP73.ROM")), "kp");
    EXPECT_EQ(Names(USBDir), QStringList({"V2DAP.ROM", "VDAP.ROM"}));
    EXPECT_EQ(ReadTestFile(USBDir + QStringLiteral("/VDAP.ROM")), "vdap new");

    // The graphics set: unpacked into DataDir, stamp stored in the settings file.
    EXPECT_EQ(R.GraphicsSet, QStringLiteral("20240131.ZIP"));
    EXPECT_TRUE(R.NewGraphics && NewGraphics);
    EXPECT_EQ(ReadTestFile(AdsSrcDir + QStringLiteral("/NEWGFX/PIC1.PNG")), "pic");
    EXPECT_EQ(ReadTestFile(GPICustomDir + QStringLiteral("/H/ADs/NEWGFX/PIC2.PNG")), "pic2");
    EXPECT_GE(Log.GroupBarMax, 100);
    // Cleared first, so that the value checked below can come only from the stored settings and
    // not from the run itself.
    GraphicsStamp.clear();
    TMemDataSet Strings(SetupStringsFields());
    LoadSetup(Strings);
    EXPECT_EQ(GraphicsStamp, QStringLiteral("20240131"));
}

// The same local versions are used twice. The plain check fetches nothing, although the firmware
// folders are empty, since it goes by the versions it is given; the reload disregards them and
// fetches both archives.
TEST_F(UpdateCheck, ReloadFirmwaresFetchesEveryArchiveAgain) {
    PutQV64();
    Put(QStringLiteral("KP73V03_00.ZIP"), {{"H_KP.ROM", "kp"}, {"H_V03_00.TXT", "n"}});
    TFirmwareVersions Local;
    Local.QV64 = 4.12;
    Local.KP73 = 3.0;
    TRecorder Plain;
    EXPECT_FALSE(Run(Local, Plain).FirmwareFetched);

    // A file that belongs to no archive. A successful reload empties the folder, so it must be
    // gone afterwards.
    WriteTestFile(FirmwareDir + QStringLiteral("/STRAY.BIN"), "x");
    TRecorder Log;
    const TUpdateResult R = Run(Local, Log, true);
    EXPECT_TRUE(R.Completed);
    EXPECT_EQ(R.Fetched, QStringList({"QV64V04_12.ZIP", "KP73V03_00.ZIP"}));
    EXPECT_FALSE(QFileInfo::exists(FirmwareDir + QStringLiteral("/STRAY.BIN")));
    EXPECT_TRUE(QFileInfo::exists(GPIFirmwareDir + QStringLiteral("/KP73.ROM")));
}

TEST_F(UpdateCheck, InstallerRules) {
    // Version 02_09 counts as no update, in either spelling of the name, and 02_10 counts as one.
    // CanRun does not affect whether the installer is fetched, only whether the program closes for
    // it.
    const struct {
        const char *Installer;
        bool CanRun;
        bool Fetched;
    } Cases[] = {{"PLVMTQNV02_09.exe", true, false},
                 {"plvmtqnv02_09.EXE", true, false},
                 {"PLVMTQNV02_10.exe", true, true},
                 {"PLVMTQNV02_09.exe", false, false},
                 {"PLVMTQNV02_10.exe", false, true}};
    for (const auto &C : Cases) {
        SetUp();
        WriteTestFile(Root->filePath(QString::fromLatin1(C.Installer)), "installer");
        PutQV64();
        TRecorder Log;
        const TUpdateResult R = Run({}, Log, false, C.CanRun);
        const std::string Name = std::string(C.Installer) + (C.CanRun ? " runnable" : " saved");
        EXPECT_TRUE(R.Completed) << Name;
        // Only a machine that can run the installer closes for it.
        EXPECT_EQ(R.ForceUpdate, C.Fetched && C.CanRun) << Name;
        if (C.Fetched) {
            EXPECT_EQ(R.NewProg, QString::fromLatin1(C.Installer));
            // The installer is saved in UpdateDir in both cases, also on a machine that cannot run
            // it.
            EXPECT_EQ(ReadTestFile(UpdateDir + QLatin1Char('/') + R.NewProg), "installer");
            EXPECT_TRUE(Log.Lines.contains(QStringLiteral("Update Found> ") + R.NewProg));
        } else {
            EXPECT_TRUE(R.NewProg.isEmpty());
            EXPECT_TRUE(Log.Lines.contains(QStringLiteral("No update found.")));
        }
        // The firmware part is skipped only before closing for the installer.
        EXPECT_EQ(R.FirmwareFetched, !R.ForceUpdate) << Name;
        // SetUp() left the folder empty and nothing was installed since, so it stays empty exactly
        // when the firmware part was skipped.
        EXPECT_EQ(Names(FirmwareDir).isEmpty(), R.ForceUpdate) << Name;
    }
}

TEST_F(UpdateCheck, AnInstallerThatCannotRunIsToldOncePerVersion) {
    WriteTestFile(Root->filePath(QStringLiteral("PLVMTQNV02_10.exe")), "installer 2.10");
    QFile::remove(UpdateDir + QStringLiteral("/TOLD.TXT"));
    // Each round stands for one start of the program. The check reports the installer in NewProg
    // both times; whether the user is told again is decided by the remembered name alone.
    for (int Start = 0; Start < 2; ++Start) {
        TRecorder Log;
        const TUpdateResult R = Run({}, Log, false, false);
        ASSERT_TRUE(R.Completed) << Join(Log.Lines).toStdString();
        EXPECT_FALSE(R.ForceUpdate);
        EXPECT_EQ(R.NewProg, QStringLiteral("PLVMTQNV02_10.exe"));
        // Told at the first start only.
        EXPECT_EQ(InstallerToldBefore(R.NewProg), Start > 0);
        RememberInstallerTold(R.NewProg);
    }
    // A newer installer is told about again.
    WriteTestFile(Root->filePath(QStringLiteral("PLVMTQNV02_11.exe")), "installer 2.11");
    // Leaves a single installer on the server, so that NewProg can only be the newer one.
    QFile::remove(Root->filePath(QStringLiteral("PLVMTQNV02_10.exe")));
    TRecorder Log;
    const TUpdateResult R = Run({}, Log, false, false);
    EXPECT_EQ(R.NewProg, QStringLiteral("PLVMTQNV02_11.exe"));
    EXPECT_FALSE(InstallerToldBefore(R.NewProg));
    // Asking about the new version has not dropped the remembered one, and names are compared
    // without regard to case.
    EXPECT_TRUE(InstallerToldBefore(QStringLiteral("plvmtqnv02_10.EXE")));
}

// A set is taken whole or not at all. Each round offers a good picture together with one entry
// outside the graphics folders; the run must refuse both, keep the stamp and leave the account and
// certificate files as they were.
TEST_F(UpdateCheck, GraphicsSetsOnlyWriteIntoTheGraphicsFolders) {
    WriteTestFile(DataDir + QStringLiteral("/FTP.cfg"), "the account");
    // Read once for all rounds: SetUp() does not touch FTP.cfg, and it copies the same certificate
    // back each time.
    const QByteArray Account = ReadTestFile(DataDir + QStringLiteral("/FTP.cfg"));
    const QByteArray Authority = ReadTestFile(DataDir + QStringLiteral("/FTP-CA.pem"));
    // The entries cover different ways out: files directly in the data folder, other spellings, a
    // path that climbs with "..", and neighbours of the permitted folders. CUSTOM/VIDEO.ADSX only
    // begins like CUSTOM/VIDEO.ADS, so comparing the start of the text would let it through; the
    // last entry is a file in place of the folder itself.
    const char *const Outside[] = {"FTP.cfg",
                                   "FTP-CA.pem",
                                   "./ftp-ca.PEM",
                                   "CUSTOM/../FTP.cfg",
                                   "CUSTOM/FTP-CA.pem",
                                   "CUSTOM/PROMPTS.SYS/S002.WAV",
                                   "GPI/FTP-CA.pem",
                                   "GPI/FIRMWARE/KP73.ROM",
                                   "PLVManager/PLVMTQNV02_10.exe",
                                   "CUSTOM/VIDEO.ADSX/PIC.PNG",
                                   "CUSTOM/VIDEO.ADS"};
    for (const char *Entry : Outside) {
        SetUp();
        // The good picture comes first. Unpacking entry by entry until the bad one is met would
        // leave it on disk, and the NEWGFX expectation would fail.
        Put(QStringLiteral("20240131.ZIP"),
            {{"CUSTOM/VIDEO.ADS/NEWGFX/PIC1.PNG", "pic"}, {QString::fromLatin1(Entry), "planted"}});
        TRecorder Log;
        const TUpdateResult R = Run({}, Log);
        const std::string Text = Join(Log.Lines).toStdString();
        EXPECT_FALSE(R.Completed) << Entry;
        EXPECT_TRUE(R.GraphicsSet.isEmpty()) << Entry;
        EXPECT_TRUE(
            Join(Log.Lines).contains(QStringLiteral("The graphics were kept as they were.")))
            << Text;
        EXPECT_EQ(ReadTestFile(DataDir + QStringLiteral("/FTP.cfg")), Account) << Entry;
        EXPECT_EQ(ReadTestFile(DataDir + QStringLiteral("/FTP-CA.pem")), Authority) << Entry;
        EXPECT_FALSE(QFileInfo::exists(AdsSrcDir + QStringLiteral("/NEWGFX"))) << Entry;
        EXPECT_EQ(GraphicsStamp, QStringLiteral("00000000")) << Entry;
    }
    // The set is not remembered: the next good set on the server is taken.
    QFile::remove(Root->filePath(QStringLiteral("20240131.ZIP")));
    // There is no SetUp() before this, so the run starts from what the last refused set left
    // behind.
    Put(QStringLiteral("20240201.ZIP"), {{"CUSTOM/VIDEO.ADS/NEWGFX/PIC1.PNG", "good"}});
    TRecorder Log;
    const TUpdateResult R = Run({}, Log);
    EXPECT_TRUE(R.Completed) << Join(Log.Lines).toStdString();
    EXPECT_EQ(ReadTestFile(AdsSrcDir + QStringLiteral("/NEWGFX/PIC1.PNG")), "good");
    EXPECT_EQ(GraphicsStamp, QStringLiteral("20240201"));
}

// A reload may clear the folders only after every archive has arrived and been unpacked. Clearing
// them earlier would leave a machine without firmware when the connection or a later archive
// fails.
TEST_F(UpdateCheck, AFailedReloadKeepsEveryFirmwareFile) {
    InstallOldQV64();
    WriteTestFile(GPIFirmwareDir + QStringLiteral("/KP73.ROM"), "kp old");
    WriteTestFile(GPIFirmwareDir + QStringLiteral("/H_V02_00.TXT"), "kp notes");
    const QStringList Line = Names(FirmwareDir), Graphical = Names(GPIFirmwareDir);
    // No connection at all, then a server whose second archive is damaged.
    for (int Round = 0; Round < 2; ++Round) {
        if (Round == 0) {
            // Nothing is expected to listen on this local port, so the connection fails at once.
            FTPHost = QStringLiteral("127.0.0.1:9");
        } else {
            PutQV64();
            // The QV64 archive is good and is fetched first, so this round fails with one archive
            // already in hand. That one must not be installed on its own.
            WriteTestFile(Root->filePath(QStringLiteral("KP73V03_00.ZIP")), "PK not really");
        }
        TRecorder Log;
        const TUpdateResult R = Run({}, Log, true);
        EXPECT_FALSE(R.Completed) << Round;
        EXPECT_FALSE(R.ErrorText.isEmpty()) << Round;
        EXPECT_EQ(Names(FirmwareDir), Line) << Round;
        EXPECT_EQ(Names(GPIFirmwareDir), Graphical) << Round;
        EXPECT_EQ(ReadTestFile(FirmwareDir + QStringLiteral("/QV64BOOT.ROM")), "boot 4.00");
        EXPECT_EQ(ReadTestFile(GPIFirmwareDir + QStringLiteral("/KP73.ROM")), "kp old");
        // Brings FTPHost back to the real server for the second round and restores the same
        // installed files, so that the two name lists taken before the loop still apply.
        SetUp();
        InstallOldQV64();
        WriteTestFile(GPIFirmwareDir + QStringLiteral("/KP73.ROM"), "kp old");
        WriteTestFile(GPIFirmwareDir + QStringLiteral("/H_V02_00.TXT"), "kp notes");
    }
}

TEST(UpdateFtpClient, ErrorTextsKeepTheirWordsWhatEverThePassword) {
    TFTPClient Client;
    Client.Hostname = QStringLiteral("127.0.0.1:9");
    Client.Username = QStringLiteral("tech");
    Client.Password = QStringLiteral("p"); // a short password that occurs in "port"
    Client.ConnectTimeout = 5;
    ASSERT_FALSE(Client.Connect());
    // Blanking out every "p" would turn "port" into "****ort". The word must survive, and no
    // asterisks may appear.
    EXPECT_TRUE(Client.LastErrorText().contains(QStringLiteral("port"), Qt::CaseInsensitive))
        << Client.LastErrorText().toStdString();
    EXPECT_FALSE(Client.LastErrorText().contains(QStringLiteral("****")));
}

TEST(UpdateFtpClient, TheSystemLibraryLoadsWithEveryFunction) {
    const TCurlLibrary &Curl = TCurlLibrary::System();
    ASSERT_TRUE(Curl.Loaded()) << Curl.ErrorText().toStdString();
    EXPECT_TRUE(Curl.ErrorText().isEmpty());
    // System() hands out one shared object, not a new one per call.
    EXPECT_EQ(&Curl, &TCurlLibrary::System());
    // The functions have different pointer types; the casts let one loop check them all.
    for (const void *Function : {reinterpret_cast<const void *>(Curl.EasyInit),
                                 reinterpret_cast<const void *>(Curl.EasySetopt),
                                 reinterpret_cast<const void *>(Curl.EasyPerform),
                                 reinterpret_cast<const void *>(Curl.EasyGetinfo),
                                 reinterpret_cast<const void *>(Curl.EasyReset),
                                 reinterpret_cast<const void *>(Curl.EasyCleanup),
                                 reinterpret_cast<const void *>(Curl.EasyStrerror)})
        EXPECT_NE(Function, nullptr);
}

// Uploads arrive whole, one after another on one connection. The client must end each data
// connection without a reset: a reset throws away what the server had not read yet, and the
// file is cut short by a few TLS records although both sides report success. The race shows in
// about half of the uploads of a site archive's size to a server that answers late.
TEST(UpdateFtpClient, EveryUploadArrivesWhole) {
    QTemporaryDir Root;
    TFtpsTestServer Server;
    ASSERT_TRUE(Server.Start(Root.path(), QStringLiteral("tech"), QStringLiteral("secret"),
                             QString(), {QStringLiteral("write"), QStringLiteral("busy")}))
        << Server.Error.toStdString();
    QByteArray Bytes(130 * 1024, Qt::Uninitialized);
    // Neighbouring bytes differ, so lost or shifted data shows: the first three are 0x00, 0xDD and
    // 0xBB. The largest product, 133119 * 7919, is about 1.05 billion and fits an int; a size
    // above some 271000 bytes would overflow it.
    for (int I = 0; I < Bytes.size(); ++I)
        Bytes[I] = char((I * 7919) >> 3);
    TFTPClient Client;
    Client.Hostname = QStringLiteral("127.0.0.1:%1").arg(Server.Port());
    Client.Username = QStringLiteral("tech");
    Client.Password = QStringLiteral("secret");
    // The server's certificate has to be made known to the client, or the connection is refused,
    // as in the UntrustedCertificate case.
    Client.ExtraCAFile = Server.CertFile();
    ASSERT_TRUE(Client.Connect()) << Client.LastErrorText().toStdString();
    // With about half of the uploads affected, twelve in a row would all escape the race by chance
    // about once in 4096 runs.
    for (int N = 0; N < 12; ++N) {
        const QString Name = QStringLiteral("SITE%1.ZIP").arg(N);
        ASSERT_TRUE(Client.PutBytes(Bytes, Name)) << Client.LastErrorText().toStdString();
        // The size comes first because a cut upload shows there at once; the bytes are compared
        // after that.
        EXPECT_EQ(QFileInfo(Root.filePath(Name)).size(), Bytes.size()) << Name.toStdString();
        QFile Stored(Root.filePath(Name));
        EXPECT_TRUE(Stored.open(QIODevice::ReadOnly) && Stored.readAll() == Bytes)
            << Name.toStdString();
    }
    Client.Disconnect();
}

// A library that is missing, or is not libcurl, makes every call fail with the reason and
// leaves no file behind; nothing crashes.
TEST(UpdateFtpClient, ALibraryThatCannotBeLoadedIsAnErrorText) {
    // The first library does not exist. The second does load but has none of the functions, so
    // loading alone must not count as success.
    const struct {
        const char *Name;
        const char *Reason;
    } Cases[] = {
        {"libplv-no-such-library.so.4", "libplv-no-such-library.so.4"},
        {"libc.so.6", "libc.so.6 lacks functions the FTP client needs."},
    };
    QTemporaryDir Local;
    for (const auto &C : Cases) {
        const TCurlLibrary Curl(C.Name);
        EXPECT_FALSE(Curl.Loaded()) << C.Name;
        // EasyPerform stays null for libc.so.6 as well, though that library itself could be
        // opened.
        EXPECT_EQ(Curl.EasyPerform, nullptr) << C.Name;
        const QString Expected = QStringLiteral("The FTP library (") + QLatin1String(C.Name) +
                                 QStringLiteral(") could not be loaded.\r\n");
        EXPECT_TRUE(Curl.ErrorText().startsWith(Expected)) << Curl.ErrorText().toStdString();
        EXPECT_TRUE(Curl.ErrorText().contains(QLatin1String(C.Reason)))
            << Curl.ErrorText().toStdString();

        TFTPClient Client;
        // The client keeps a pointer to Curl. Curl is declared first and so outlives it.
        Client.Library = &Curl;
        Client.Hostname = QStringLiteral("127.0.0.1:9");
        EXPECT_FALSE(Client.Connect());
        EXPECT_EQ(Client.LastErrorText(), Curl.ErrorText());
        QList<TFTPEntry> Entries;
        EXPECT_EQ(Client.List(QStringLiteral("*.ZIP"), Entries), -1);
        EXPECT_EQ(Client.LastErrorText(), Curl.ErrorText());
        const QString Target = Local.filePath(QStringLiteral("QV64ROM.ZIP"));
        EXPECT_FALSE(Client.GetFile(QStringLiteral("QV64ROM.ZIP"), Target));
        EXPECT_EQ(Client.LastErrorText(), Curl.ErrorText());
        // The target must not be created before the library is known to work, or an empty archive
        // would be left behind.
        EXPECT_FALSE(QFileInfo::exists(Target));
        Client.Disconnect();
    }
}

// The graphics set is skipped when its name matches the stored stamp. The driver archive has no
// version in its name, so it is fetched on every run, without a log line and without counting as
// firmware.
TEST_F(UpdateCheck, GraphicsSetFollowsItsStampAndDriverComesEveryTime) {
    Put(QStringLiteral("20240131.ZIP"), {{"CUSTOM/VIDEO.ADS/NEWGFX/PIC1.PNG", "pic"}});
    Put(QStringLiteral("QV64ROM.ZIP"), {{"VDAP.ROM", "vdap new"}, {"V2DAP.ROM", "v2dap new"}});
    GraphicsStamp = QStringLiteral("20240131");
    for (int Round = 0; Round < 2; ++Round) {
        // Put back before each round, so that the second one also proves a replacement and not
        // just a leftover of the first.
        WriteTestFile(USBDir + QStringLiteral("/VDAP.ROM"), "vdap old");
        TRecorder Log;
        const TUpdateResult R = Run({}, Log);
        EXPECT_TRUE(R.Completed);
        EXPECT_EQ(R.Fetched, QStringList({"QV64ROM.ZIP"}));
        EXPECT_FALSE(R.FirmwareFetched);
        EXPECT_EQ(ReadTestFile(USBDir + QStringLiteral("/VDAP.ROM")), "vdap new");
        EXPECT_FALSE(Join(Log.Lines).contains(QStringLiteral("QV64ROM")));
        EXPECT_EQ(Log.Lines.last(), QStringLiteral("No Firmware Updates Found on Site!"));
        EXPECT_TRUE(R.GraphicsSet.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(AdsSrcDir + QStringLiteral("/NEWGFX")));
    }
}

// Faults of the connection stop the whole run, so the graphics do not arrive. Faults inside the
// firmware archive spoil only that part: the graphics set is still installed and stamped, yet the
// run counts as not completed.
TEST_F(UpdateCheck, FailuresKeepWhatIsInstalled) {
    enum TFault { WrongPassword, UntrustedCertificate, ServerGone, DamagedZip, ClimbingZip };
    const struct {
        TFault Fault;
        const char *LogHas;
        bool GraphicsArrive;
    } Cases[] = {
        {WrongPassword, "FTP error", false},
        {UntrustedCertificate, "FTP error", false},
        {ServerGone, "FTP error", false},
        {DamagedZip, "could not be opened", true},
        {ClimbingZip, "points outside its folder", true},
    };
    for (const auto &C : Cases) {
        SetUp();
        InstallOldQV64();
        Put(QStringLiteral("20240131.ZIP"), {{"CUSTOM/VIDEO.ADS/NEWGFX/PIC1.PNG", "pic"}});
        switch (C.Fault) {
        case WrongPassword:
            PutQV64();
            FTPPassword = QStringLiteral("wrong-") + Password;
            break;
        case UntrustedCertificate:
            PutQV64();
            QFile::remove(DataDir + QStringLiteral("/FTP-CA.pem"));
            break;
        case ServerGone:
            // The name must be the one given to Start() in SetUpTestSuite(), otherwise the
            // download would succeed.
            PutQV64(QStringLiteral("QV64V04_11.ZIP")); // the server breaks off this download
            break;
        case DamagedZip:
            WriteTestFile(Root->filePath(QStringLiteral("QV64V04_12.ZIP")), "PK not really");
            break;
        case ClimbingZip:
            // The first entry is harmless, but the whole archive is refused, so A_BOOT0412.ROM
            // must not reach the firmware folder either.
            Put(QStringLiteral("QV64V04_12.ZIP"),
                {{"A_BOOT0412.ROM", "boot"}, {"../../QV64HIGH.ROM", "evil"}});
            break;
        }
        TRecorder Log;
        const TUpdateResult R = Run({}, Log);
        const std::string Text = Join(Log.Lines).toStdString();
        EXPECT_FALSE(R.Completed) << Text;
        EXPECT_TRUE(Join(Log.Lines).contains(QLatin1String(C.LogHas))) << Text;
        EXPECT_FALSE(R.ErrorText.isEmpty());
        EXPECT_EQ(Names(FirmwareDir),
                  QStringList({"A_BOOT0400.ROM", "C_V04_00.TXT", "QV64BOOT.ROM"}))
            << Text;
        EXPECT_EQ(ReadTestFile(FirmwareDir + QStringLiteral("/QV64BOOT.ROM")), "boot 4.00");
        EXPECT_FALSE(QFileInfo::exists(FTPTempDir + QStringLiteral("/../QV64HIGH.ROM")));
        EXPECT_EQ(QFileInfo::exists(AdsSrcDir + QStringLiteral("/NEWGFX/PIC1.PNG")),
                  C.GraphicsArrive)
            << Text;
        // The stamp moves only together with the pictures. Had it moved without them, the next run
        // would skip the set.
        EXPECT_EQ(GraphicsStamp,
                  C.GraphicsArrive ? QStringLiteral("20240131") : QStringLiteral("00000000"));
    }
}

} // namespace
