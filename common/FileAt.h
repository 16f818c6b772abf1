#pragma once
// Whole reads and writes at a place in a file, as several threads do on one file descriptor at
// once: interrupted calls are taken up again and short ones continued.
#include <QtGlobal>
#include <cerrno>
#include <unistd.h>

// Reads Size bytes at Offset; false at the end of the file or on an error (errno tells which).
inline bool ReadFileAt(int Fd, void *Data, qint64 Size, qint64 Offset) {
    auto *Into = static_cast<char *>(Data);
    while (Size > 0) {
        const ssize_t Done = ::pread(Fd, Into, size_t(Size), off_t(Offset));
        if (Done < 0 && errno == EINTR)
            continue;
        if (Done <= 0)
            return false;
        Into += Done;
        Size -= Done;
        Offset += Done;
    }
    return true;
}

// Writes Size bytes at Offset; false with errno set when they cannot all be written.
inline bool WriteFileAt(int Fd, const void *Data, qint64 Size, qint64 Offset) {
    const auto *From = static_cast<const char *>(Data);
    while (Size > 0) {
        const ssize_t Done = ::pwrite(Fd, From, size_t(Size), off_t(Offset));
        if (Done < 0 && errno == EINTR)
            continue;
        if (Done <= 0) {
            if (Done == 0)
                errno = ENOSPC;
            return false;
        }
        From += Done;
        Size -= Done;
        Offset += Done;
    }
    return true;
}
