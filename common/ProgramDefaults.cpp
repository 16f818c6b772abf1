#include "common/ProgramDefaults.h"

#include "common/PCommon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <optional>

namespace {
std::optional<TProgramDefaults> Cache;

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
    D.FTPHost = S.value(QStringLiteral("FTP/Host")).toString().left(50);
    D.FTPUser = S.value(QStringLiteral("FTP/User")).toString().left(50);
    D.FTPPassword = S.value(QStringLiteral("FTP/Password")).toString().left(50);
    D.FTPDir = S.value(QStringLiteral("FTP/Dir")).toString().left(50);
    D.CipherKey = S.value(QStringLiteral("Cipher/Key")).toString();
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
