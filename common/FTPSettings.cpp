#include "common/FTPSettings.h"

#include "common/PCommon.h"
#include "common/ProgramDefaults.h"
#include "common/Security.h"
#include "common/AtomicFile.h"
#include "common/CodePage.h"

#include <QFile>
#include <QFileInfo>

namespace {
constexpr int RecordSize = 52;
constexpr int FieldSize = 50;

TASecurity &Cipher() {
    static TASecurity Instance;
    Instance.SetKey(ProgramDefaults().CipherKey);
    return Instance;
}

TFTPAccount CurrentAccount() {
    return {FTPHost, FTPUser, FTPPassword, FTPDir};
}
} // namespace

QByteArray EncodeFTPConfig(const TFTPAccount &Account) {
    const TASecurity &C = Cipher();
    if (!C.HasKey())
        return {};
    QByteArray Out;
    for (const QString *Setting : {&Account.Host, &Account.User, &Account.Password, &Account.Dir}) {
        const QString Text = Setting->left(FieldSize);
        QByteArray Block = ToCp1252(Text);
        Block.resize(FieldSize, '\0');
        Out.append(char(Text.size()));
        Out.append(C.EncBytes(Block));
    }
    return Out;
}

bool DecodeFTPConfig(const QByteArray &Bytes, TFTPAccount &Account) {
    const TASecurity &C = Cipher();
    if (Bytes.size() != FTPConfigSize || !C.HasKey())
        return false;
    QString *Settings[] = {&Account.Host, &Account.User, &Account.Password, &Account.Dir};
    for (int I = 0; I < 4; ++I) {
        const QByteArray Record = Bytes.mid(I * RecordSize, RecordSize);
        const int Length = qMin(int(static_cast<unsigned char>(Record[0])), FieldSize);
        *Settings[I] = FromCp1252(C.DecBytes(Record.mid(1)).left(Length));
    }
    return true;
}

bool ReadFTPConfigFile(const QString &Path, TFTPAccount &Account, QString &ErrStr) {
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly)) {
        ErrStr = QStringLiteral("Cannot read ") + Path;
        return false;
    }
    if (!DecodeFTPConfig(File.readAll(), Account)) {
        ErrStr = ProgramDefaults().Loaded
                     ? Path + QStringLiteral("\r\nis not an FTP settings file of 208 bytes.")
                     : ProgramDefaults().ErrStr;
        return false;
    }
    return true;
}

bool WriteFTPConfigFile(const QString &Path, const TFTPAccount &Account, QString &ErrStr) {
    const QByteArray Bytes = EncodeFTPConfig(Account);
    if (Bytes.isEmpty()) {
        ErrStr = ProgramDefaults().ErrStr;
        return false;
    }
    return WriteFileAtomic(Path, Bytes, ErrStr);
}

bool SaveFTPSettings() {
    QString ErrStr;
    return WriteFTPConfigFile(DataDir + QLatin1Char('/') + FTPConfigFileName, CurrentAccount(),
                              ErrStr);
}

void LoadFTPSettings() {
    const QString Path = DataDir + QLatin1Char('/') + FTPConfigFileName;
    if (!QFileInfo::exists(Path))
        SaveFTPSettings();
    SetFTPDefaults();
    TFTPAccount Account;
    QString ErrStr;
    if (ReadFTPConfigFile(Path, Account, ErrStr)) {
        FTPHost = Account.Host;
        FTPUser = Account.User;
        FTPPassword = Account.Password;
        FTPDir = Account.Dir;
    }
}
