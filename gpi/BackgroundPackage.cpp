// Background packages through libzip.
#include "gpi/BackgroundPackage.h"

#include "common/ACommon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>
#include <zip.h>

namespace {

struct TZipCloser {
    void operator()(zip_t *Zip) const {
        if (Zip)
            zip_discard(Zip);
    }
};
using TZipPtr = std::unique_ptr<zip_t, TZipCloser>;

QString ZipErrorText(int Code) {
    zip_error_t Error;
    zip_error_init_with_code(&Error, Code);
    const QString Text = QString::fromUtf8(zip_error_strerror(&Error));
    zip_error_fini(&Error);
    return Text;
}

// The entry name as a path below the base, or empty when it may not be extracted.
QString SafeRelativePath(const QString &EntryName) {
    QString Name = EntryName;
    Name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (Name.isEmpty() || Name.startsWith(QLatin1Char('/')) ||
        (Name.size() >= 2 && Name.at(1) == QLatin1Char(':')))
        return {};
    const QStringList Parts = Name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (Parts.isEmpty())
        return {};
    for (const QString &Part : Parts)
        if (Part == QLatin1String("..") || Part == QLatin1String("."))
            return {};
    return Parts.join(QLatin1Char('/'));
}

bool Inside(const QString &Base, const QString &Path) {
    const QString CleanBase = QDir::cleanPath(QFileInfo(Base).absoluteFilePath());
    const QString CleanPath = QDir::cleanPath(QFileInfo(Path).absoluteFilePath());
    return CleanPath.startsWith(CleanBase + QLatin1Char('/'));
}

struct TEntry {
    zip_uint64_t Index;
    QString Relative;
    bool Folder;
    zip_uint64_t Size;
};

} // namespace

bool CreateBackgroundPackage(const QString &Archive, const QString &Base,
                             const QStringList &RelativeFiles, IProgress *Progress,
                             QString &ErrStr) {
    ErrStr.clear();
    const QString Building = Archive + QStringLiteral(".part");
    QFile::remove(Building);
    int Code = 0;
    TZipPtr Zip(
        zip_open(QFile::encodeName(Building).constData(), ZIP_CREATE | ZIP_TRUNCATE, &Code));
    if (!Zip) {
        ErrStr = Archive + QStringLiteral("\r\ncannot be created: ") + ZipErrorText(Code);
        return false;
    }
    for (const QString &Relative : RelativeFiles) {
        const QString Source = Base + QLatin1Char('/') + Relative;
        zip_source_t *Data =
            zip_source_file(Zip.get(), QFile::encodeName(Source).constData(), 0, -1);
        if (!Data) {
            ErrStr = Source + QStringLiteral("\r\ncannot be read!");
            return false;
        }
        const zip_int64_t Index = zip_file_add(Zip.get(), Relative.toUtf8().constData(), Data,
                                               ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (Index < 0) {
            zip_source_free(Data);
            ErrStr = Source + QStringLiteral("\r\ncannot be added: ") +
                     QString::fromUtf8(zip_strerror(Zip.get()));
            return false;
        }
        zip_set_file_compression(Zip.get(), zip_uint64_t(Index), ZIP_CM_DEFLATE, 1);
    }
    if (Progress)
        zip_register_progress_callback_with_state(
            Zip.get(), 0.01,
            [](zip_t *, double Done, void *State) {
                auto *P = static_cast<IProgress *>(State);
                P->FileBar(int(Done * 100), 100);
                P->Yield();
            },
            nullptr, Progress);
    if (zip_close(Zip.get()) != 0) {
        ErrStr = Archive + QStringLiteral("\r\ncannot be written: ") +
                 QString::fromUtf8(zip_strerror(Zip.get()));
        QFile::remove(Building);
        return false;
    }
    (void)Zip.release();
    QFile::remove(Archive);
    if (!QFile::rename(Building, Archive)) {
        QFile::remove(Building);
        ErrStr = Archive + QStringLiteral("\r\ncannot be written!");
        return false;
    }
    return true;
}

bool ExtractBackgroundPackage(const QString &Archive, const QString &Base, int &FileCount,
                              IProgress *Progress, QString &ErrStr, qint64 MaxBytes) {
    ErrStr.clear();
    FileCount = 0;
    const QString Refused = QStringLiteral("The background package\r\n") +
                            QFileInfo(Archive).fileName() +
                            QStringLiteral("\r\nis damaged and was not used: ");
    int Code = 0;
    TZipPtr Zip(
        zip_open(QFile::encodeName(Archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &Code));
    if (!Zip) {
        ErrStr = Refused + ZipErrorText(Code);
        return false;
    }
    // Every entry is checked before anything is written.
    QList<TEntry> Entries;
    qint64 Total = 0;
    const zip_int64_t Count = zip_get_num_entries(Zip.get(), 0);
    for (zip_int64_t I = 0; I < Count; ++I) {
        zip_stat_t Stat;
        if (zip_stat_index(Zip.get(), zip_uint64_t(I), 0, &Stat) != 0 ||
            !(Stat.valid & ZIP_STAT_NAME) || !(Stat.valid & ZIP_STAT_SIZE)) {
            ErrStr = Refused + QStringLiteral("an entry cannot be read.");
            return false;
        }
        const QString Name = QString::fromUtf8(Stat.name);
        const QString Relative = SafeRelativePath(Name);
        if (Relative.isEmpty() || !Inside(Base, Base + QLatin1Char('/') + Relative)) {
            ErrStr = Refused + QStringLiteral("the entry \"") + Name +
                     QStringLiteral("\" lies outside its folder.");
            return false;
        }
        Total += qint64(Stat.size);
        if (Total > MaxBytes) {
            ErrStr = Refused + QStringLiteral("it holds more data than a background can.");
            return false;
        }
        Entries.append({zip_uint64_t(I), Relative, Name.endsWith(QLatin1Char('/')), Stat.size});
    }

    if (!QDir().mkpath(Base)) {
        ErrStr = Base + QStringLiteral("\r\ncannot be created!");
        return false;
    }
    QTemporaryDir Staging(Base + QStringLiteral("/.package-XXXXXX"));
    if (!Staging.isValid()) {
        ErrStr = QStringLiteral("No scratch folder for the background package in\r\n") + Base;
        return false;
    }
    QByteArray Buffer(64 * 1024, Qt::Uninitialized);
    int Done = 0;
    for (const TEntry &E : Entries) {
        ++Done;
        if (E.Folder)
            continue;
        const QString Target = Staging.path() + QLatin1Char('/') + QString::number(E.Index);
        QFile Out(Target);
        std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> In(
            zip_fopen_index(Zip.get(), E.Index, 0), zip_fclose);
        if (!In || !Out.open(QIODevice::WriteOnly)) {
            ErrStr = Refused + E.Relative + QStringLiteral(" cannot be read.");
            return false;
        }
        zip_uint64_t Written = 0;
        for (;;) {
            const zip_int64_t Got = zip_fread(In.get(), Buffer.data(), zip_uint64_t(Buffer.size()));
            if (Got < 0) {
                ErrStr = Refused + E.Relative + QStringLiteral(" is corrupted.");
                return false;
            }
            if (Got == 0)
                break;
            Written += zip_uint64_t(Got);
            if (Written > E.Size || Out.write(Buffer.constData(), Got) != Got) {
                ErrStr = Refused + E.Relative + QStringLiteral(" cannot be unpacked.");
                return false;
            }
        }
        if (Written != E.Size) {
            ErrStr = Refused + E.Relative + QStringLiteral(" is incomplete.");
            return false;
        }
        Out.close();
        Progress::FileBar(Progress, Done * 100 / int(Entries.size()), 100);
        Progress::Yield(Progress);
    }
    // All entries arrived intact: move them into place.
    for (const TEntry &E : Entries) {
        const QString Target = ResolvePathNoCase(Base + QLatin1Char('/') + E.Relative);
        if (E.Folder) {
            QDir().mkpath(Target);
            continue;
        }
        QDir().mkpath(QFileInfo(Target).path());
        QFile::remove(Target);
        if (!QFile::rename(Staging.path() + QLatin1Char('/') + QString::number(E.Index), Target)) {
            ErrStr = Target + QStringLiteral("\r\ncannot be written!");
            return false;
        }
        ++FileCount;
    }
    return true;
}
