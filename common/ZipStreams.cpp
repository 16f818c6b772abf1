#include "common/ZipStreams.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

mode_t FileCreationMask() {
    QFile Status(QStringLiteral("/proc/self/status"));
    if (Status.open(QIODevice::ReadOnly))
        for (const QByteArray &Line : Status.readAll().split('\n'))
            if (Line.startsWith("Umask:"))
                return mode_t(Line.mid(6).trimmed().toUInt(nullptr, 8));
    return 022;
}

namespace {

// What both sources below share: the callback libzip calls, and the error it asks for after a
// call failed. Handle answers one command.
template <class TSelf> class TCallbackSource {
public:
    static zip_int64_t Callback(void *State, void *Data, zip_uint64_t Len, zip_source_cmd_t Cmd) {
        return static_cast<TSelf *>(State)->Handle(Data, Len, Cmd);
    }

protected:
    TCallbackSource() { zip_error_init(&FError); }
    ~TCallbackSource() { zip_error_fini(&FError); }
    TCallbackSource(const TCallbackSource &) = delete;
    TCallbackSource &operator=(const TCallbackSource &) = delete;

    zip_int64_t Fail(int ZipError, int SystemError) {
        zip_error_set(&FError, ZipError, SystemError);
        return -1;
    }

    zip_error_t FError;
};

// A file read into an archive. libzip's own file source reads it 8 KiB at a time; this one
// reads a megabyte at a time and hands libzip the pieces it asks for. What libzip learns of the
// file (size, time, Unix attributes) is taken from libzip's own file source, so the entry is
// the one that source would give.
class TFileInput : public TCallbackSource<TFileInput> {
    friend class TCallbackSource<TFileInput>;

public:
    static zip_source_t *Make(zip_t *Zip, const QByteArray &Path) {
        zip_source_t *Probe = zip_source_file(Zip, Path.constData(), 0, -1);
        if (!Probe)
            return nullptr;
        auto *Input = new TFileInput(Path);
        const bool Known = zip_source_stat(Probe, &Input->FStat) == 0 &&
                           zip_source_get_file_attributes(Probe, &Input->FAttributes) == 0;
        zip_source_free(Probe);
        zip_source_t *Source = Known ? zip_source_function(Zip, Callback, Input) : nullptr;
        if (!Source)
            delete Input;
        return Source;
    }

private:
    static constexpr size_t ReadSize = 1 << 20;

    explicit TFileInput(QByteArray Path) : FPath(std::move(Path)) {
        zip_file_attributes_init(&FAttributes);
    }
    ~TFileInput() {
        if (FFd >= 0)
            ::close(FFd);
    }

    zip_int64_t Handle(void *Data, zip_uint64_t Len, zip_source_cmd_t Cmd) {
        switch (Cmd) {
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_SEEKABLE |
                   ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_GET_FILE_ATTRIBUTES);
        case ZIP_SOURCE_STAT:
            if (Len < sizeof(zip_stat_t))
                return Fail(ZIP_ER_INVAL, 0);
            *static_cast<zip_stat_t *>(Data) = FStat;
            return sizeof(zip_stat_t);
        case ZIP_SOURCE_GET_FILE_ATTRIBUTES:
            if (Len < sizeof(zip_file_attributes_t))
                return Fail(ZIP_ER_INVAL, 0);
            *static_cast<zip_file_attributes_t *>(Data) = FAttributes;
            return sizeof(zip_file_attributes_t);
        case ZIP_SOURCE_OPEN:
            if (FFd < 0 && (FFd = ::open(FPath.constData(), O_RDONLY | O_CLOEXEC)) < 0)
                return Fail(ZIP_ER_OPEN, errno);
            return Seek(0);
        case ZIP_SOURCE_READ:
            return Read(static_cast<char *>(Data), Len);
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t To =
                zip_source_seek_compute_offset(zip_uint64_t(FPos), FStat.size, Data, Len, &FError);
            return To < 0 ? -1 : Seek(To);
        }
        case ZIP_SOURCE_TELL:
            return FPos;
        case ZIP_SOURCE_CLOSE:
            if (FFd >= 0)
                ::close(FFd);
            FFd = -1;
            FBuf = std::vector<char>();
            return 0;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&FError, Data, Len);
        case ZIP_SOURCE_FREE:
            delete this;
            return 0;
        default:
            return Fail(ZIP_ER_OPNOTSUPP, 0);
        }
    }

    zip_int64_t Seek(zip_int64_t To) {
        FPos = FReadAt = To;
        FBufPos = FBufEnd = 0;
        return 0;
    }

    zip_int64_t Read(char *Into, zip_uint64_t Len) {
        zip_uint64_t Done = 0;
        while (Done < Len) {
            if (FBufPos == FBufEnd) {
                FBuf.resize(ReadSize);
                const ssize_t N = ::pread(FFd, FBuf.data(), ReadSize, off_t(FReadAt));
                if (N < 0 && errno == EINTR)
                    continue;
                if (N < 0)
                    return Fail(ZIP_ER_READ, errno);
                if (N == 0)
                    break;
                FReadAt += N;
                FBufPos = 0;
                FBufEnd = size_t(N);
            }
            const size_t Piece = std::min<size_t>(FBufEnd - FBufPos, size_t(Len - Done));
            std::copy_n(FBuf.data() + FBufPos, Piece, Into + Done);
            FBufPos += Piece;
            FPos += zip_int64_t(Piece);
            Done += Piece;
        }
        return zip_int64_t(Done);
    }

    QByteArray FPath;
    int FFd = -1;
    zip_int64_t FPos = 0, FReadAt = 0;
    std::vector<char> FBuf;
    size_t FBufPos = 0, FBufEnd = 0;
    zip_stat_t FStat{};
    zip_file_attributes_t FAttributes{};
};

// The file a new archive is written to. libzip's own file sink hands every few kilobytes to
// the system (thousands of calls for a card's archive); this one gathers them in memory and
// writes a few megabytes at a time. Like libzip's sink it writes a temporary file beside the
// archive and renames it over the archive once the archive is whole. The header libzip
// rewrites after each entry's data is usually still in memory, so going back for it costs no
// extra write.
class TArchiveSink : public TCallbackSource<TArchiveSink> {
    friend class TCallbackSource<TArchiveSink>;

public:
    explicit TArchiveSink(QByteArray Path) : FPath(std::move(Path)) {}
    ~TArchiveSink() { Rollback(); }

private:
    static constexpr size_t FlushAt = 4 << 20;

    zip_int64_t Handle(void *Data, zip_uint64_t Len, zip_source_cmd_t Cmd) {
        switch (Cmd) {
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        case ZIP_SOURCE_STAT:
            // Always a new archive: the one there, if any, is replaced.
            return Fail(ZIP_ER_READ, ENOENT);
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&FError, Data, Len);
        case ZIP_SOURCE_BEGIN_WRITE:
            return BeginWrite();
        case ZIP_SOURCE_WRITE:
            return Write(static_cast<const char *>(Data), Len);
        case ZIP_SOURCE_TELL_WRITE:
            return FPos;
        case ZIP_SOURCE_SEEK_WRITE: {
            const auto *Args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, Data, Len, &FError);
            if (!Args)
                return -1;
            const zip_int64_t End = std::max<zip_int64_t>(FFileEnd, FBufStart + FBuf.size());
            const zip_int64_t Base = Args->whence == SEEK_SET   ? 0
                                     : Args->whence == SEEK_CUR ? FPos
                                                                : End;
            if (Args->whence != SEEK_SET && Args->whence != SEEK_CUR && Args->whence != SEEK_END)
                return Fail(ZIP_ER_INVAL, 0);
            if (Base + Args->offset < 0)
                return Fail(ZIP_ER_INVAL, 0);
            FPos = Base + Args->offset;
            return 0;
        }
        case ZIP_SOURCE_COMMIT_WRITE:
            return Commit();
        case ZIP_SOURCE_ROLLBACK_WRITE:
            Rollback();
            return 0;
        case ZIP_SOURCE_REMOVE:
            if (::unlink(FPath.constData()) != 0 && errno != ENOENT)
                return Fail(ZIP_ER_REMOVE, errno);
            return 0;
        case ZIP_SOURCE_FREE:
            delete this;
            return 0;
        default:
            return Fail(ZIP_ER_OPNOTSUPP, 0);
        }
    }

    zip_int64_t BeginWrite() {
        Rollback();
        QByteArray Name = FPath + ".XXXXXX";
        FFd = ::mkostemp(Name.data(), O_CLOEXEC);
        if (FFd < 0)
            return Fail(ZIP_ER_TMPOPEN, errno);
        FTemp = Name;
        // As a file the program creates: what the user's umask allows (mkostemp makes it 0600).
        ::fchmod(FFd, 0666 & ~FileCreationMask());
        FPos = FBufStart = FFileEnd = 0;
        FBuf.clear();
        return 0;
    }

    zip_int64_t Write(const char *Bytes, zip_uint64_t Len) {
        if (FFd < 0)
            return Fail(ZIP_ER_INTERNAL, 0);
        const zip_int64_t BufEnd = FBufStart + zip_int64_t(FBuf.size());
        if (FPos < FBufStart || FPos > BufEnd) {
            if (!Flush())
                return -1;
            FBufStart = FPos;
        }
        const size_t At = size_t(FPos - FBufStart);
        if (At + Len > FBuf.size())
            FBuf.resize(At + Len);
        std::copy(Bytes, Bytes + Len, FBuf.begin() + At);
        FPos += zip_int64_t(Len);
        if (FBuf.size() >= FlushAt) {
            if (!Flush())
                return -1;
            FBufStart = FPos;
        }
        return zip_int64_t(Len);
    }

    bool Flush() {
        size_t Done = 0;
        while (Done < FBuf.size()) {
            const ssize_t N = ::pwrite(FFd, FBuf.data() + Done, FBuf.size() - Done,
                                       off_t(FBufStart + zip_int64_t(Done)));
            if (N < 0 && errno == EINTR)
                continue;
            if (N <= 0) {
                Fail(ZIP_ER_WRITE, N < 0 ? errno : ENOSPC);
                return false;
            }
            Done += size_t(N);
        }
        FFileEnd = std::max<zip_int64_t>(FFileEnd, FBufStart + zip_int64_t(FBuf.size()));
        FBuf.clear();
        return true;
    }

    zip_int64_t Commit() {
        if (FFd < 0)
            return Fail(ZIP_ER_INTERNAL, 0);
        if (!Flush())
            return -1;
        // The archive ends where libzip's last write ended.
        const zip_int64_t End = FFileEnd;
        if (::ftruncate(FFd, off_t(End)) != 0 || ::close(FFd) != 0) {
            FFd = -1;
            return Fail(ZIP_ER_WRITE, errno);
        }
        FFd = -1;
        if (::rename(FTemp.constData(), FPath.constData()) != 0)
            return Fail(ZIP_ER_RENAME, errno);
        FTemp.clear();
        return 0;
    }

    void Rollback() {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
        if (!FTemp.isEmpty())
            ::unlink(FTemp.constData());
        FTemp.clear();
        FBuf.clear();
    }

    QByteArray FPath, FTemp;
    int FFd = -1;
    zip_int64_t FPos = 0, FBufStart = 0, FFileEnd = 0;
    std::vector<char> FBuf;
};

} // namespace

zip_source_t *BufferedFileSource(zip_t *Zip, const QByteArray &Path) {
    return TFileInput::Make(Zip, Path);
}

zip_source_t *BufferedArchiveSink(const QByteArray &Path, zip_error_t *Error) {
    auto *Sink = new TArchiveSink(Path);
    zip_source_t *Source = zip_source_function_create(TArchiveSink::Callback, Sink, Error);
    if (!Source)
        delete Sink;
    return Source;
}
