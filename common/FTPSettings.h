#pragma once
// "FTP.cfg": the four FTP settings in four 52-byte records (length byte + 51 enciphered bytes).
#include <QByteArray>
#include <QString>

struct TFTPAccount {
    QString Host, User, Password, Dir;
};

inline const QString FTPConfigFileName = QStringLiteral("FTP.cfg");
constexpr int FTPConfigSize = 208;

// The file's bytes for an account, enciphered with the shipped key. Empty when no key.
QByteArray EncodeFTPConfig(const TFTPAccount &Account);
// Decodes a file's bytes; false when the size is not 208 or there is no key.
bool DecodeFTPConfig(const QByteArray &Bytes, TFTPAccount &Account);

bool ReadFTPConfigFile(const QString &Path, TFTPAccount &Account, QString &ErrStr);
bool WriteFTPConfigFile(const QString &Path, const TFTPAccount &Account, QString &ErrStr);

// The program's FTP account in DataDir.
void LoadFTPSettings();
bool SaveFTPSettings();
