#pragma once
// Reading a fixed-size record file (ID.DAT, SETUP.CFG …) whole: the lantern line and the refuge
// unit share the rule that a file of any other length is damaged and is reported, never read.
#include <QByteArray>
#include <QString>

// Bytes receives exactly Size bytes of Path; false with the message when the file cannot be read
// or is not Size bytes long.
bool ReadRecordFile(const QString &Path, qint64 Size, QByteArray &Bytes, QString &ErrStr);
