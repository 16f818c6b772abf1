#pragma once
// Small record and settings files are replaced whole: the bytes go to a temporary file in the
// same folder, are flushed, and the temporary file is renamed over the old one.
#include <QByteArray>
#include <QString>

bool WriteFileAtomic(const QString &Path, const QByteArray &Bytes, QString &ErrStr);

// Replaces Target with a copy of Source as a whole (temporary file, then rename).
bool ReplaceFileFrom(const QString &Source, const QString &Target, QString &ErrStr);
