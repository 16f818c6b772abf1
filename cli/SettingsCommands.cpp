// plv settings show, plv ftp-config read|write.
#include "common/FTPSettings.h"
#include "common/PCommon.h"
#include "cli/Cli.h"

#include <QJsonObject>

namespace {

// Prints the program's folder variables and stored settings, and reads or writes the enciphered
// FTP account file. The settings command merges two JSON objects built from global variables, so
// one set of data serves both the JSON and the plain output. The two ftp-config commands touch
// only the file named on the command line and pass the account around as a TFTPAccount. Each
// command ends with a usage error for bad arguments, with Cli::Fail and the callee's message for a
// failed file operation, or with Success. The static registrations at the end make the commands
// known before main runs.
QJsonObject FolderVariables() {
    // Holds the addresses of the globals, so the loop below reads whatever the folders are when
    // the command runs. A new folder variable shows up in the output only once it has a row here.
    const std::pair<const char *, const QString *> Folders[] = {
        {"ProgDir", &ProgDir},
        {"DocsDir", &DocsDir},
        {"DBDir", &DBDir},
        {"LocalDir", &LocalDir},
        {"DataDir", &DataDir},
        {"FTPTempDir", &FTPTempDir},
        {"FTPTemp2Dir", &FTPTemp2Dir},
        {"FTPTemp3Dir", &FTPTemp3Dir},
        {"ManualsDir", &ManualsDir},
        {"BackgroundsDir", &BackgroundsDir},
        {"UpdateDir", &UpdateDir},
        {"TempDir", &TempDir},
        {"XportDir", &XportDir},
        {"USBDir", &USBDir},
        {"FirmwareDir", &FirmwareDir},
        {"SitesDir", &SitesDir},
        {"CustomDir", &CustomDir},
        {"AdsSrcDir", &AdsSrcDir},
        {"FloorsSrcDir", &FloorsSrcDir},
        {"SysSrcDir", &SysSrcDir},
        {"DateTimeSrcDir", &DateTimeSrcDir},
        {"FloorPromptsDir", &FloorPromptsDir},
        {"SysPromptsDir", &SysPromptsDir},
        {"RFGSitesDir", &RFGSitesDir},
        {"GPIDir", &GPIDir},
        {"GPIFirmwareDir", &GPIFirmwareDir},
        {"GPITempDir", &GPITempDir},
        {"GPISitesDir", &GPISitesDir},
        {"GPICurrentDir", &GPICurrentDir},
        {"GPIXportDir", &GPIXportDir},
        {"GPICustomDir", &GPICustomDir},
        {"GPIAdsH", &GPIAdsH},
        {"GPIPIsH", &GPIPIsH},
        {"GPISysH", &GPISysH},
        {"GPIAdsV", &GPIAdsV},
        {"GPIPIsV", &GPIPIsV},
        {"GPISysV", &GPISysV},
        {"KP73AdsH", &KP73AdsH},
        {"KP73SysH", &KP73SysH},
        {"KP73AdsV", &KP73AdsV},
        {"KP73SysV", &KP73SysV},
        {"ZR35AdsH", &ZR35AdsH},
        {"ZR35SysH", &ZR35SysH},
        {"ZR35AdsV", &ZR35AdsV},
        {"ZR35SysV", &ZR35SysV},
    };
    QJsonObject Out;
    for (const auto &[Name, Value] : Folders)
        Out.insert(QLatin1String(Name), *Value);
    return Out;
}

// These keys share the output object with the folder names, so a new key must differ from all of
// those or it would replace a folder in the merge.
QJsonObject StoredSettings() {
    QJsonObject Out;
    Out.insert(QStringLiteral("GraphicsStamp"), GraphicsStamp);
    Out.insert(QStringLiteral("NewGraphics"), NewGraphics);
    Out.insert(QStringLiteral("PIListExtra"), PIListExtra);
    Out.insert(QStringLiteral("SetupVersion"), SetupVersion);
    Out.insert(QStringLiteral("ComPortNo"), ComPortNo);
    // The FTP account without its password, which is never shown.
    Out.insert(QStringLiteral("FTPHost"), FTPHost);
    Out.insert(QStringLiteral("FTPUser"), FTPUser);
    Out.insert(QStringLiteral("FTPDir"), FTPDir);
    return Out;
}

int SettingsShow(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {QStringLiteral("--json")}, {}, A) || !A.Positional.isEmpty())
        return Cli::Usage(QStringLiteral("settings show"));
    QJsonObject All = FolderVariables();
    const QJsonObject Stored = StoredSettings();
    // insert replaces an existing key, so on a clash the stored setting would win over the folder.
    for (auto It = Stored.begin(); It != Stored.end(); ++It)
        All.insert(It.key(), It.value());
    if (A.Has(QStringLiteral("--json"))) {
        Cli::PrintJson(All);
    } else {
        // QJsonObject iterates in key order, so the lines come out sorted by name and not in the
        // order of insertion. The detour through QVariant matters because QJsonValue::toString
        // gives an empty string for numbers and booleans.
        for (auto It = All.begin(); It != All.end(); ++It)
            Cli::PrintLine(It.key() + QStringLiteral(" = ") + It.value().toVariant().toString());
    }
    return Cli::Success;
}

int FtpConfigRead(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {QStringLiteral("--json"), QStringLiteral("--show-password")}, {},
                        A) ||
        A.Positional.size() != 1)
        return Cli::Usage(QStringLiteral("ftp-config read"));
    TFTPAccount Account;
    QString ErrStr;
    if (!ReadFTPConfigFile(A.Positional[0], Account, ErrStr))
        return Cli::Fail(ErrStr);
    QJsonObject Out;
    Out.insert(QStringLiteral("FTPHost"), Account.Host);
    Out.insert(QStringLiteral("FTPUser"), Account.User);
    // The password enters the object only on request, which keeps it out of both output forms at
    // once.
    if (A.Has(QStringLiteral("--show-password")))
        Out.insert(QStringLiteral("FTPPassword"), Account.Password);
    Out.insert(QStringLiteral("FTPDir"), Account.Dir);
    if (A.Has(QStringLiteral("--json"))) {
        Cli::PrintJson(Out);
    } else {
        // A fixed list gives host, user, password, directory, where iterating the object would put
        // FTPDir first. The contains test drops the password line when the password was not asked
        // for.
        for (const char *Key : {"FTPHost", "FTPUser", "FTPPassword", "FTPDir"})
            if (Out.contains(QLatin1String(Key)))
                Cli::PrintLine(QLatin1String(Key) + QStringLiteral(" = ") +
                               Out.value(QLatin1String(Key)).toString());
    }
    return Cli::Success;
}

int FtpConfigWrite(const QStringList &Args) {
    Cli::TArgs A;
    const QStringList Valued = {QStringLiteral("--host"), QStringLiteral("--user"),
                                QStringLiteral("--password"), QStringLiteral("--dir")};
    if (!Cli::ParseArgs(Args, {}, Valued, A) || A.Positional.size() != 1)
        return Cli::Usage(QStringLiteral("ftp-config write"));
    // All values are checked before the file is written, so a value that is too long leaves an
    // existing file as it was. The length counts UTF-16 units: 50 passes, 51 is refused. An absent
    // option counts as an empty value.
    for (const QString &Option : Valued)
        if (A.Value(Option).size() > 50)
            return Cli::Fail(QStringLiteral("The value of ") + Option +
                             QStringLiteral(" is longer than 50 characters."));
    // The values are matched by position: host, user, password, directory.
    const TFTPAccount Account{A.Value(QStringLiteral("--host")), A.Value(QStringLiteral("--user")),
                              A.Value(QStringLiteral("--password")),
                              A.Value(QStringLiteral("--dir"))};
    QString ErrStr;
    if (!WriteFTPConfigFile(A.Positional[0], Account, ErrStr))
        return Cli::Fail(ErrStr);
    return Cli::Success;
}

} // namespace

// The true asks for the folder tree to be prepared first, because the command reports those global
// variables. The last member, NeedsGuiApp, is left at its default of true.
PLV_CLI_COMMAND({QStringLiteral("settings show"), QStringLiteral("[--json]"),
                 QStringLiteral("the folder variables and the stored settings"), true,
                 SettingsShow});
// The usage text is also what UsageProblem checks the arguments against: without a file the user
// reads "missing argument FILE", and with files a and b "unexpected argument 'b'".
PLV_CLI_COMMAND({QStringLiteral("ftp-config read"),
                 QStringLiteral("FILE [--json] [--show-password]"),
                 QStringLiteral("the enciphered FTP account file"), false, FtpConfigRead});
PLV_CLI_COMMAND({QStringLiteral("ftp-config write"),
                 QStringLiteral("FILE --host H --user U --password P --dir D"),
                 QStringLiteral("writes an enciphered FTP account file"), false, FtpConfigWrite});
