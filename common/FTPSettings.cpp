/*
 * Moves the FTP account between the program's global settings and its enciphered file. Saving
 * checks the account, encodes it and writes the file atomically; loading decodes and checks the
 * file before the globals take its values. The encoder and decoder share one record layout and
 * must change together.
 */
#include "common/FTPSettings.h"

#include "common/AtomicFile.h"
#include "common/CodePage.h"
#include "common/PCommon.h"
#include "common/ProgramDefaults.h"
#include "common/Security.h"

#include <QFile>
#include <QFileInfo>

namespace {
// One length byte plus the 51 bytes that a 50-byte block enciphers to; four records make 4 * 52 =
// 208, which is FTPConfigSize.
constexpr int RecordSize = 52;
constexpr int FieldSize = FTPSettingMaxLength;

TASecurity &Cipher() {
    static TASecurity Instance;
    // The key is set again on each call, so the cipher follows the current program defaults.
    Instance.SetKey(ProgramDefaults().CipherKey);
    return Instance;
}

TFTPAccount CurrentAccount() {
    return {FTPHost, FTPUser, FTPPassword, FTPDir};
}

void UseAccount(const TFTPAccount &Account) {
    FTPHost = Account.Host;
    FTPUser = Account.User;
    FTPPassword = Account.Password;
    FTPDir = Account.Dir;
}

// The category covers U+0000..U+001F and U+007F..U+009F, so the unused Windows-1252 bytes, which
// decode to C1 controls, are refused too.
bool HasControlCharacter(const QString &Text) {
    for (QChar C : Text)
        if (C.category() == QChar::Other_Control)
            return true;
    return false;
}
} // namespace

bool CheckFTPAccount(const TFTPAccount &Account, QString &ErrStr) {
    const struct {
        const QString &Value;
        const char *Caption;
    } Settings[] = {{Account.Host, "FTP Host Name"},
                    {Account.User, "FTP User Name"},
                    {Account.Password, "FTP Password"},
                    {Account.Dir, "FTP Default Dir"}};
    for (const auto &S : Settings)
        if (HasControlCharacter(S.Value)) {
            ErrStr = QStringLiteral("The ") + QLatin1String(S.Caption) +
                     QStringLiteral(" holds a control character\r\n(such as a line break)!");
            return false;
        }
    return true;
}

QByteArray EncodeFTPConfig(const TFTPAccount &Account) {
    const TASecurity &C = Cipher();
    if (!C.HasKey())
        return {};
    QByteArray Out;
    for (const QString *Setting : {&Account.Host, &Account.User, &Account.Password, &Account.Dir}) {
        // Longer settings are cut to 50 characters. Conversion gives one byte per character unit,
        // so the length byte also counts the bytes in the block: "abc" is stored as 3, then
        // enciphered with 47 zeros behind it. The length byte itself is not enciphered.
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
    // Decoding fills a local account, so the caller's one is unchanged unless all four records and
    // the control character check pass.
    TFTPAccount Decoded;
    QString *Settings[] = {&Decoded.Host, &Decoded.User, &Decoded.Password, &Decoded.Dir};
    for (int I = 0; I < 4; ++I) {
        const QByteArray Record = Bytes.mid(I * RecordSize, RecordSize);
        // The cast keeps bytes from 0x80 up positive: 200 stays 200 and fails the limit below,
        // where a signed char could give -56 and pass it.
        const int Length = static_cast<unsigned char>(Record[0]);
        // A setting is zero-filled to its 50 bytes; anything else was not written as one.
        const QByteArray Block = C.DecBytes(Record.mid(1));
        if (Length > FieldSize || Block.size() != FieldSize ||
            Block.mid(Length).count('\0') != FieldSize - Length)
            return false;
        *Settings[I] = FromCp1252(Block.left(Length));
    }
    QString Ignored;
    if (!CheckFTPAccount(Decoded, Ignored))
        return false;
    Account = Decoded;
    return true;
}

bool ReadFTPConfigFile(const QString &Path, TFTPAccount &Account, QString &ErrStr) {
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly)) {
        ErrStr = QStringLiteral("Cannot read ") + Path;
        return false;
    }
    // Asks for one byte more than a valid file holds, so a longer file fails the size test without
    // being read whole.
    const QByteArray Bytes = File.read(FTPConfigSize + 1);
    if (!DecodeFTPConfig(Bytes, Account)) {
        // Missing program defaults are reported first, since without a key decoding fails whatever
        // the file holds.
        if (!ProgramDefaults().Loaded)
            ErrStr = ProgramDefaults().ErrStr;
        else if (Bytes.size() != FTPConfigSize)
            ErrStr = Path + QStringLiteral("\r\nis not an FTP settings file of 208 bytes.");
        else
            ErrStr = Path + QStringLiteral("\r\ndoes not hold valid FTP settings (damaged, or "
                                           "a setting with control characters)!");
        return false;
    }
    return true;
}

bool WriteFTPConfigFile(const QString &Path, const TFTPAccount &Account, QString &ErrStr) {
    if (!CheckFTPAccount(Account, ErrStr))
        return false;
    const QByteArray Bytes = EncodeFTPConfig(Account);
    // The account has already passed its check, so empty bytes here mean that there is no key.
    if (Bytes.isEmpty()) {
        ErrStr = ProgramDefaults().ErrStr;
        return false;
    }
    return WriteFileAtomic(Path, Bytes, ErrStr);
}

bool SaveFTPSettings() {
    QString ErrStr;
    return SaveFTPSettings(ErrStr);
}

bool SaveFTPSettings(QString &ErrStr) {
    // DataDir must be set before settings are saved or loaded.
    const QString Path = DataDir + QLatin1Char('/') + FTPConfigFileName;
    if (!CheckFTPAccount(CurrentAccount(), ErrStr)) {
        // The refused values leave memory too: the stored account (or the defaults) apply.
        SetFTPDefaults();
        TFTPAccount Stored;
        QString Ignored;
        if (ReadFTPConfigFile(Path, Stored, Ignored))
            UseAccount(Stored);
        return false;
    }
    return WriteFTPConfigFile(Path, CurrentAccount(), ErrStr);
}

void LoadFTPSettings() {
    QString ErrStr;
    LoadFTPSettings(ErrStr);
}

bool LoadFTPSettings(QString &ErrStr) {
    const QString Path = DataDir + QLatin1Char('/') + FTPConfigFileName;
    // A missing file is first created from the current globals, then read back like any other. If
    // that save fails, the read below reports the error.
    if (!QFileInfo::exists(Path)) {
        QString Ignored;
        SaveFTPSettings(Ignored);
    }
    // Defaults go in before the read, so a refused file leaves them in force and not the earlier
    // values.
    SetFTPDefaults();
    TFTPAccount Account;
    if (!ReadFTPConfigFile(Path, Account, ErrStr)) {
        ErrStr += QStringLiteral("\r\nThe default FTP settings are used.");
        return false;
    }
    UseAccount(Account);
    return true;
}
