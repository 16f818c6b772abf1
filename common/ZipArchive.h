#pragma once
// Safe reading of ZIP archives that arrive from outside (update downloads, site archives,
// background packages). An archive is checked as a whole before anything is written: an entry
// with an absolute path, a drive letter, a ".." component, a character no file name may hold, or
// an encrypted entry makes the whole archive refused. Extraction is bounded in entries and bytes
// and never writes outside its base folder.
#include "common/Progress.h"

#include <QString>
#include <QStringList>

struct TZipLimits {
    qint64 MaxTotalBytes = qint64(2) * 1024 * 1024 * 1024; // sum of the uncompressed sizes
    int MaxEntries = 100000;
};

struct TZipEntryInfo {
    QString Name; // relative path with '/' separators; folders end with '/'
    qint64 Size = 0;
    bool IsFolder = false;
};

// Opens the archive and checks every entry name, the entry count and the declared sizes.
// Entries receives the archive's entries in stored order.
bool CheckZipArchive(const QString &ZipPath, const TZipLimits &Limits,
                     QList<TZipEntryInfo> &Entries, QString &ErrStr);

// Extracts every entry below BaseFolder with its stored folders, replacing existing files (each
// file is replaced whole). Existing folders are matched ignoring case. All or nothing: every
// target is checked and every entry unpacked (checksums included) into a staging folder beside
// the base before the first file moves into place, so an archive that fails anywhere leaves the
// base as it was. Progress: GroupBar in percent after each entry, with a Yield about every 10 %.
// Files lists the written paths.
bool ExtractZipArchive(const QString &ZipPath, const QString &BaseFolder, const TZipLimits &Limits,
                       IProgress *Progress, QString &ErrStr, QStringList *Files = nullptr);

// True when Name (as stored in an archive) is a relative path that stays below its base.
bool IsSafeArchivePath(const QString &Name);
