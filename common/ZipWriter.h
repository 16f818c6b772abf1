#pragma once
// Writing standard ZIP archives (site archives): fastest deflate, no encryption, no Zip64 on
// purpose, entry names relative to a base folder with '/' separators. The archive is written
// when it is closed; progress is reported while that happens.
#include "common/NewZipArchive.h"
#include "common/Progress.h"

#include <QString>
#include <QStringList>
#include <functional>

struct zip;

class TZipWriter {
public:
    TZipWriter() = default;
    ~TZipWriter(); // discards an archive that was not closed
    TZipWriter(const TZipWriter &) = delete;
    TZipWriter &operator=(const TZipWriter &) = delete;

    // Create: a new archive replacing any file of that name; otherwise an existing archive is
    // opened for update (created when missing).
    bool Open(const QString &ArchivePath, bool Create, QString &ErrStr);
    // Adds (or replaces) the file Source as entry EntryName.
    bool AddFile(const QString &Source, const QString &EntryName, QString &ErrStr);
    // Adds every file under Folder (sub-folders included) with names relative to BaseFolder.
    // Returns the number added, or -1 on failure.
    int AddFolder(const QString &Folder, const QString &BaseFolder, QString &ErrStr);
    // Writes the archive. FilesDone is called with the share of entries written so far.
    bool Close(QString &ErrStr, const std::function<void(int Done, int Total)> &FilesDone = {});
    void Discard();
    int FileCount() const { return FCount; }

private:
    bool OpenWithLibzip(const QString &ArchivePath, bool Create, QString &ErrStr);
    bool AddToLibzip(const QString &Source, const QString &EntryName, bool Store, QString &ErrStr);

    zip *FZip = nullptr;
    int FCount = 0;
    // A new archive: its path and entries, written at Close.
    bool FCreating = false;
    QString FNewPath;
    QList<TNewZipEntry> FNewEntries;
};

// Entry name of File relative to BaseFolder ('/' separated); empty when File is not below it.
QString ZipEntryName(const QString &File, const QString &BaseFolder);
// Every file below Folder, sorted, folders themselves excluded.
QStringList FilesBelow(const QString &Folder);
