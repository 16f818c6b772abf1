#include "common/ProgramDefaults.h"

#include "common/PCommon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <optional>

namespace {
std::optional<TProgramDefaults> Cache;

// The administrator's settings file of an installed program, read before the shipped one so that
// the update account and cipher key can be changed in a way that survives upgrades (a conffile):
// /etc/plv-manager-tqn/ for a program in /usr/bin (the etc folder beside usr, so an unpacked
// package finds its own), <prefix>/etc/plv-manager-tqn/ for another prefix. Empty when the
// program does not run from a bin folder (a build tree).
QString SystemDefaultsPath() {
    if (!QCoreApplication::instance())
        return {};
    QDir Prefix(QCoreApplication::applicationDirPath());
    if (Prefix.dirName() != QLatin1String("bin") || !Prefix.cdUp())
        return {};
    const QString Etc = Prefix.dirName() == QLatin1String("usr")
                            ? Prefix.absoluteFilePath(QStringLiteral("../etc"))
                            : Prefix.absoluteFilePath(QStringLiteral("etc"));
    return QDir::cleanPath(Etc + QStringLiteral("/plv-manager-tqn/") + ProgramDefaultsFileName);
}

TProgramDefaults Read() {
    TProgramDefaults D;
    // The program folder first (the current folder before the folders are located), then the
    // executable's own folder and the one above it (the build tree keeps tools in sub-folders).
    const QString AppDir = QCoreApplication::applicationDirPath();
    const QString Candidates[] = {ProgDir.isEmpty() ? QDir::currentPath() : ProgDir, AppDir,
                                  AppDir + QStringLiteral("/..")};
    QString Path;
    for (const QString &Folder : Candidates) {
        Path = Folder + QLatin1Char('/') + ProgramDefaultsFileName;
        if (QFileInfo(Path).isFile())
            break;
    }
    if (!QFileInfo(Path).isFile()) {
        D.ErrStr = QStringLiteral("The program settings file \"") + ProgramDefaultsFileName +
                   QStringLiteral("\" is missing.\r\nThe FTP account starts empty.");
        return D;
    }
    QSettings S(Path, QSettings::IniFormat);
    if (S.status() != QSettings::NoError) {
        D.ErrStr = QStringLiteral("The program settings file\r\n") + Path +
                   QStringLiteral("\r\nis damaged. The FTP account starts empty.");
        return D;
    }
    const QString AdminPath = SystemDefaultsPath();
    std::optional<QSettings> Admin;
    if (!AdminPath.isEmpty() && QFileInfo(AdminPath).isFile()) {
        Admin.emplace(AdminPath, QSettings::IniFormat);
        if (Admin->status() != QSettings::NoError) {
            D.ErrStr = QStringLiteral("The program settings file\r\n") + AdminPath +
                       QStringLiteral("\r\nis damaged. The FTP account starts empty.");
            return D;
        }
    }
    // Each value from the administrator's file when it sets it, else the shipped one.
    auto Value = [&](const QString &Key) {
        return (Admin && Admin->contains(Key) ? Admin->value(Key) : S.value(Key)).toString();
    };
    D.FTPHost = Value(QStringLiteral("FTP/Host")).left(50);
    D.FTPUser = Value(QStringLiteral("FTP/User")).left(50);
    D.FTPPassword = Value(QStringLiteral("FTP/Password")).left(50);
    D.FTPDir = Value(QStringLiteral("FTP/Dir")).left(50);
    D.CipherKey = Value(QStringLiteral("Cipher/Key"));
    // The cipher needs a key of printable ASCII, at least two characters long.
    bool KeyOk = D.CipherKey.size() >= 2;
    for (QChar C : D.CipherKey)
        KeyOk = KeyOk && C.unicode() >= 0x20 && C.unicode() < 0x7F;
    if (!KeyOk) {
        D = TProgramDefaults();
        D.ErrStr = QStringLiteral("The program settings file\r\n") + Path +
                   QStringLiteral("\r\nhas no usable cipher key. The FTP account starts empty.");
        return D;
    }
    D.Loaded = true;
    return D;
}
} // namespace

const TProgramDefaults &ProgramDefaults() {
    if (!Cache)
        Cache = Read();
    return *Cache;
}

void ReloadProgramDefaults() {
    Cache.reset();
}

void SetFTPDefaults() {
    const TProgramDefaults &D = ProgramDefaults();
    FTPHost = D.FTPHost;
    FTPUser = D.FTPUser;
    FTPPassword = D.FTPPassword;
    FTPDir = D.FTPDir;
}
