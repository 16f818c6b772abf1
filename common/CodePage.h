#pragma once
// Single-byte Windows-1252 text, as the devices and the stored record files use it.
#include <QByteArray>
#include <QString>

// Characters outside Windows-1252 become '?'.
QByteArray ToCp1252(const QString &Text);
char ToCp1252Char(QChar Ch);
QString FromCp1252(const QByteArray &Bytes);
QChar FromCp1252Char(unsigned char Byte);
