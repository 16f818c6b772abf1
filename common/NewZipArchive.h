#pragma once
// A new ZIP archive made of files, byte for byte what libzip writes of the same files (entries in
// the order given, stored or deflated at its fastest level, times and Unix attributes from the
// files, no Zip64), but written without libzip's copies: the entries' sizes are known before a
// byte is written, so every entry's data goes straight to its place in the archive, the large
// ones read, checked and written in parts on every core.
//
//     QList<TNewZipEntry> Entries{{Source, "SITE/1/1/SETUP.DAT", false}, ...};
//     if (CanWriteNewZip(Entries))
//         Ok = WriteNewZip(ArchivePath, Entries, ErrStr, Progress);
//
// The archive is written to a temporary file beside ArchivePath and renamed over it once whole:
// a failed or killed write leaves the archive that was there.
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

struct TNewZipEntry {
    QString Source;    // the file whose content the entry holds
    QByteArray Name;   // the entry's name, UTF-8
    bool Store = true; // kept as it is; otherwise deflated
};

// False for what only libzip writes as it does: a name libzip would store in another encoding
// or refuse, more entries or bytes than an archive without Zip64 holds.
bool CanWriteNewZip(const QList<TNewZipEntry> &Entries);

// Writes the archive; false with ErrStr when a file cannot be read whole or the archive cannot
// be written. Done is called on the calling thread with the share of the work done so far.
bool WriteNewZip(const QString &ArchivePath, const QList<TNewZipEntry> &Entries, QString &ErrStr,
                 const std::function<void(int Done, int Total)> &Done = {});
