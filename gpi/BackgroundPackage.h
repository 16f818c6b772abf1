#pragma once
// The background package: a ZIP archive that carries a custom background's images on a card so
// that reading the card back restores them. Paths inside are relative to GPICustomDir.
#include "common/Progress.h"

#include <QString>
#include <QStringList>

// Creates Archive with the files (paths relative to Base), deflated at the fastest level, no
// encryption, no 64-bit extensions. Progress gets one file-bar step per file. An existing archive
// is replaced only when the new one is complete.
bool CreateBackgroundPackage(const QString &Archive, const QString &Base,
                             const QStringList &RelativeFiles, IProgress *Progress,
                             QString &ErrStr);

// Extracts every entry of Archive below Base. The whole archive is checked first: an entry with
// an absolute path, a ".." component or a path that would land outside Base, or more data than
// MaxBytes, refuses the archive and nothing is written. Entries are unpacked into a staging folder
// and moved into place only when all of them were read intact. Existing folders are matched
// ignoring case. FileCount receives the number of files extracted.
bool ExtractBackgroundPackage(const QString &Archive, const QString &Base, int &FileCount,
                              IProgress *Progress, QString &ErrStr,
                              qint64 MaxBytes = 4LL * 1024 * 1024 * 1024);
