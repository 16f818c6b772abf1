#pragma once
// "FTP.cfg": the four FTP settings in four 52-byte records (length byte + 51 enciphered bytes).
//
// The settings are sent to the FTP server as they stand, so none may hold a control character
// (a line break in a user name would become a command of its own): such an account is refused
// when it is saved and when the file is read. A file whose records do not decode as settings
// (a length above 50, padding that is not zero, a start position the key cannot have) is
// refused too, and the defaults stay in force.
#include <QByteArray>
#include <QString>

struct TFTPAccount {
    QString Host, User, Password, Dir;
};

inline const QString FTPConfigFileName = QStringLiteral("FTP.cfg");
constexpr int FTPConfigSize = 208;
constexpr int FTPSettingMaxLength = 50;

// False with a message naming the setting when one holds a control character.
bool CheckFTPAccount(const TFTPAccount &Account, QString &ErrStr);

// The file's bytes for an account, enciphered with the shipped key. Empty when no key.
QByteArray EncodeFTPConfig(const TFTPAccount &Account);
// Decodes a file's bytes; false when the size is not 208, there is no key, or a record does
// not hold a setting (see above).
bool DecodeFTPConfig(const QByteArray &Bytes, TFTPAccount &Account);

bool ReadFTPConfigFile(const QString &Path, TFTPAccount &Account, QString &ErrStr);
// Refuses an account with control characters (nothing is written).
bool WriteFTPConfigFile(const QString &Path, const TFTPAccount &Account, QString &ErrStr);

// The program's FTP account in DataDir. Loading keeps the defaults when the file is refused
// (ErrStr names the file and why); saving a refused account writes nothing and brings back the
// stored account, so that the refused values are never used.
void LoadFTPSettings();
bool LoadFTPSettings(QString &ErrStr);
bool SaveFTPSettings();
bool SaveFTPSettings(QString &ErrStr);
