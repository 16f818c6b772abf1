#pragma once
// Helpers for tests that work on real files.
#include <QByteArray>
#include <QString>

// Writes Bytes to Path, creating its folder.
void WriteTestFile(const QString &Path, const QByteArray &Bytes);
QByteArray ReadTestFile(const QString &Path);
