/*
 * Adds files to ZIP archives in one of two modes chosen by Open. A new archive only gathers its
 * entries in FNewEntries; Close then writes them with WriteNewZip or, if CanWriteNewZip declines
 * them, replays them through libzip. An existing archive is opened in libzip at once and AddFile
 * hands it each entry. In both modes the archive is written in Close, and Discard drops whatever
 * was not closed.
 */
#include "common/ZipWriter.h"

#include "common/NewZipArchive.h"
#include "common/ZipStreams.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <utility>
#include <zip.h>

namespace {

QString ZipErrorText(zip_t *Zip) {
    return Zip ? QString::fromLocal8Bit(zip_strerror(Zip)) : QString();
}

// Lives on the stack of Close, which is long enough because libzip reports progress from within
// zip_close.
struct TProgressState {
    const std::function<void(int, int)> *Callback;
    int Total;
};

// Turns libzip's fraction into a rounded count of entries: 0.5 of 5 gives int(3.0), so 3 of 5.
// Callback may point to an empty function, hence the second test.
void OnProgress(zip_t *, double Fraction, void *Data) {
    auto *State = static_cast<TProgressState *>(Data);
    if (State->Callback && *State->Callback)
        (*State->Callback)(int(Fraction * State->Total + 0.5), State->Total);
}

// Pictures and archives are compressed already: deflating them again costs the most time of a
// card's archive and saves nothing, so they are stored as they are.
bool StoredAsItIs(const QString &EntryName) {
    static const QStringList Packed = {QStringLiteral(".PNG"), QStringLiteral(".ZIP"),
                                       QStringLiteral(".JPG"), QStringLiteral(".JPEG"),
                                       QStringLiteral(".GIF")};
    // Just the ending of the entry name counts, in any case: "a.png" is stored, "a.png.txt" is
    // deflated.
    return std::any_of(Packed.begin(), Packed.end(), [&EntryName](const QString &Ext) {
        return EntryName.endsWith(Ext, Qt::CaseInsensitive);
    });
}

} // namespace

TZipWriter::~TZipWriter() {
    Discard();
}

// Forgets both modes at once, so Open can start from a clean state. zip_discard frees the handle
// without writing its changes.
void TZipWriter::Discard() {
    if (FZip)
        zip_discard(FZip);
    FZip = nullptr;
    FCount = 0;
    FCreating = false;
    FNewPath.clear();
    FNewEntries.clear();
}

bool TZipWriter::Open(const QString &ArchivePath, bool Create, QString &ErrStr) {
    Discard();
    if (Create) {
        // A new archive is written whole at Close, from the entries gathered until then.
        FCreating = true;
        FNewPath = ArchivePath;
        return true;
    }
    return OpenWithLibzip(ArchivePath, false, ErrStr);
}

bool TZipWriter::OpenWithLibzip(const QString &ArchivePath, bool Create, QString &ErrStr) {
    const QByteArray Name = QFile::encodeName(ArchivePath);
    zip_error_t E;
    zip_error_init(&E);
    if (Create) {
        zip_source_t *Sink = BufferedArchiveSink(Name, &E);
        // On success the archive owns Sink; on failure it still belongs to the caller and has to
        // be freed here.
        if (Sink && !(FZip = zip_open_from_source(Sink, ZIP_CREATE | ZIP_TRUNCATE, &E)))
            zip_source_free(Sink);
    } else {
        int Error = 0;
        // With ZIP_CREATE a missing file is no error but starts an empty archive.
        FZip = zip_open(Name.constData(), ZIP_CREATE, &Error);
        if (!FZip) {
            // zip_open reports a plain code, the other branch fills E; converting it lets both
            // share the message below.
            zip_error_fini(&E);
            zip_error_init_with_code(&E, Error);
        }
    }
    if (!FZip) {
        ErrStr = QStringLiteral("The archive %1 could not be opened: %2")
                     .arg(ArchivePath, QString::fromLocal8Bit(zip_error_strerror(&E)));
        zip_error_fini(&E);
        return false;
    }
    zip_error_fini(&E);
    FCount = int(zip_get_num_entries(FZip, 0));
    return true;
}

bool TZipWriter::AddFile(const QString &Source, const QString &EntryName, QString &ErrStr) {
    if (FCreating) {
        struct stat St {};
        // Reports a missing file now instead of at Close. The contents are not read yet, so Source
        // must stay in place until then.
        if (::stat(QFile::encodeName(Source).constData(), &St) != 0) {
            ErrStr = QStringLiteral("%1 could not be added: %2")
                         .arg(Source, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        const TNewZipEntry Entry{Source, EntryName.toUtf8(), StoredAsItIs(EntryName)};
        // A name added again replaces the entry, in its place.
        const auto Same =
            std::find_if(FNewEntries.begin(), FNewEntries.end(),
                         [&Entry](const TNewZipEntry &E) { return E.Name == Entry.Name; });
        // Adding a, b and a again leaves a, b with the newer source for a, and a count of 2.
        if (Same != FNewEntries.end())
            *Same = Entry;
        else
            FNewEntries << Entry;
        FCount = int(FNewEntries.size());
        return true;
    }
    if (!FZip) {
        ErrStr = QStringLiteral("No archive is open.");
        return false;
    }
    return AddToLibzip(Source, EntryName, StoredAsItIs(EntryName), ErrStr);
}

bool TZipWriter::AddToLibzip(const QString &Source, const QString &EntryName, bool Store,
                             QString &ErrStr) {
    const QByteArray Path = QFile::encodeName(Source);
    zip_source_t *Data = BufferedFileSource(FZip, Path);
    if (!Data) {
        ErrStr = QStringLiteral("%1 could not be added: %2").arg(Source, ZipErrorText(FZip));
        return false;
    }
    const QByteArray Entry = EntryName.toUtf8();
    const zip_int64_t Index =
        zip_file_add(FZip, Entry.constData(), Data, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    // zip_file_add takes over Data only when it succeeds.
    if (Index < 0) {
        zip_source_free(Data);
        ErrStr = QStringLiteral("%1 could not be added: %2").arg(Source, ZipErrorText(FZip));
        return false;
    }
    // Level 1 is the fastest deflate; the 0 for stored entries leaves the level at its default.
    zip_set_file_compression(FZip, zip_uint64_t(Index), Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                             Store ? 0 : 1);
    // Asked of libzip rather than counted up, since an overwritten entry adds none.
    FCount = int(zip_get_num_entries(FZip, 0));
    return true;
}

// Stops at the first file that fails and returns -1; the files added before it stay in the writer
// until Close or Discard.
int TZipWriter::AddFolder(const QString &Folder, const QString &BaseFolder, QString &ErrStr) {
    int Added = 0;
    for (const QString &File : FilesBelow(Folder)) {
        if (!AddFile(File, ZipEntryName(File, BaseFolder), ErrStr))
            return -1;
        ++Added;
    }
    return Added;
}

bool TZipWriter::Close(QString &ErrStr, const std::function<void(int, int)> &FilesDone) {
    // The gathered state is moved out first, so the writer no longer holds it whichever way Close
    // ends, and a second Close does not write it again.
    if (std::exchange(FCreating, false)) {
        const QString Path = std::exchange(FNewPath, QString());
        const QList<TNewZipEntry> Entries = std::exchange(FNewEntries, {});
        FCount = 0;
        if (CanWriteNewZip(Entries))
            return WriteNewZip(Path, Entries, ErrStr, FilesDone);
        // What only libzip writes as it does (no entries, Zip64, names it stores otherwise).
        if (!OpenWithLibzip(Path, true, ErrStr))
            return false;
        for (const TNewZipEntry &E : Entries)
            if (!AddToLibzip(E.Source, QString::fromUtf8(E.Name), E.Store, ErrStr)) {
                // Without this a later Close would write an archive holding just the entries added
                // so far.
                Discard();
                return false;
            }
    }
    if (!FZip)
        return true;
    TProgressState State{&FilesDone, FCount};
    zip_register_progress_callback_with_state(FZip, 0.001, OnProgress, nullptr, &State);
    // A successful zip_close frees the handle; after a failure it is still ours, so its error text
    // is read first and then it is discarded.
    if (zip_close(FZip) != 0) {
        ErrStr = QStringLiteral("The archive could not be written: ") + ZipErrorText(FZip);
        zip_discard(FZip);
        FZip = nullptr;
        return false;
    }
    FZip = nullptr;
    if (FilesDone)
        FilesDone(FCount, FCount);
    return true;
}

// Gives the path relative to BaseFolder, or an empty text for a file outside it: below /a/b,
// /a/b/c/d.txt becomes c/d.txt, while /a/x.txt would be ../x.txt and yields nothing.
QString ZipEntryName(const QString &File, const QString &BaseFolder) {
    const QString Relative = QDir(BaseFolder).relativeFilePath(File);
    if (Relative.startsWith(QStringLiteral("../")) || Relative == QStringLiteral("..") ||
        QDir::isAbsolutePath(Relative))
        return {};
    return Relative;
}

QStringList FilesBelow(const QString &Folder) {
    QStringList Files;
    // Linked folders are not entered, as FollowSymlinks is not set.
    QDirIterator It(Folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (It.hasNext())
        Files << It.next();
    // The iterator promises no order; sorting gives the same entry order for the same files.
    Files.sort();
    return Files;
}
