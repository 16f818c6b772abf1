#pragma once
// libzip sources that move a megabyte at a time where libzip's own file source and writer move
// a few kilobytes: thousands of system calls fewer for a card's archive. The entries and the
// archive are byte for byte what libzip's own make.
#include <QByteArray>
#include <sys/types.h>
#include <zip.h>

// The file Path as an entry's data; null (with the archive's error set) when it cannot be read.
zip_source_t *BufferedFileSource(zip_t *Zip, const QByteArray &Path);
// A new archive at Path for zip_open_from_source: written to a temporary file beside it and
// renamed over it once whole. Null with Error when none can be made.
zip_source_t *BufferedArchiveSink(const QByteArray &Path, zip_error_t *Error);
// The process's file creation mask, read without changing it (umask() would change it for every
// thread for a moment).
mode_t FileCreationMask();
