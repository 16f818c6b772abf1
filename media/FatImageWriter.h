#pragma once
// Fills a freshly formatted FAT card image with the files of a folder, in this process: the
// folder tree is laid out in contiguous clusters, the directories get short names and long-name
// entries as Windows would make them, the file bytes are copied on every core in pieces,
// and the allocation tables (every copy) and the FAT32 free-space record are written last. The
// file system itself (size, FAT type, label, serial) is made by mkfs.fat beforehand; this only
// adds files, as mcopy would, at the speed of a plain file copy.
//
//     if (!FillFatImage(FreshImage, StagingFolder, Full, Err, Progress)) ... Full: no room
//
// A link to a file in the folder stands for that file (a staging folder links sources instead
// of copying them); the card's entry carries the link's own date, as a copy made then would.
//
// Refused, with ErrStr naming the file and the image left unfinished (the caller discards it):
// names a FAT file system cannot hold (characters such as ':' or '?', more than 255 characters),
// two names in one folder that differ only in case, a root folder of FAT12/16 with too many
// entries, and files that do not fit.
#include "common/Progress.h"

#include <QString>

bool FillFatImage(const QString &Image, const QString &Folder, bool &Full, QString &ErrStr,
                  IProgress *Yield = nullptr);

// Makes Image (which must not exist) the empty file system Template was formatted as: the same
// size, boot sector, serial, label and layout, every file gone, as mkfs.fat made it with
// Template's parameters. Faster than running the formatter with them, and it needs no reading of
// the parameters first. False with ErrStr (and no Image left) when Template is not a FAT file
// system this can read; the caller then formats afresh.
bool CopyEmptyFatImage(const QString &Template, const QString &Image, QString &ErrStr);
