#include "common/ZipArchive.h"

#include "common/ACommon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <optional>
#include <zip.h>

namespace {

const QString Nl = QStringLiteral("\r\n");

struct TZipCloser {
    void operator()(zip_t *Zip) const { zip_discard(Zip); }
};
using TZipHandle = std::unique_ptr<zip_t, TZipCloser>;

struct TZipFileCloser {
    void operator()(zip_file_t *File) const { zip_fclose(File); }
};
using TZipFileHandle = std::unique_ptr<zip_file_t, TZipFileCloser>;

QString OpenErrorText(int Code) {
    zip_error_t Error;
    zip_error_init_with_code(&Error, Code);
    const QString Text = QString::fromUtf8(zip_error_strerror(&Error));
    zip_error_fini(&Error);
    return Text;
}

QString ArchiveErrorText(zip_t *Zip) {
    return QString::fromUtf8(zip_error_strerror(zip_get_error(Zip)));
}

TZipHandle OpenArchive(const QString &ZipPath, QString &ErrStr) {
    int Code = 0;
    zip_t *Zip =
        zip_open(QFile::encodeName(ZipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &Code);
    if (!Zip)
        ErrStr = QStringLiteral("The archive ") + QFileInfo(ZipPath).fileName() + Nl +
                 QStringLiteral("could not be opened: ") + OpenErrorText(Code);
    return TZipHandle(Zip);
}

QString Refused(const QString &ZipPath, const QString &Why) {
    return QStringLiteral("The archive ") + QFileInfo(ZipPath).fileName() + Nl +
           QStringLiteral("was refused: ") + Why;
}

// Reads the entry list and applies the name, count and size rules.
bool ReadEntries(zip_t *Zip, const QString &ZipPath, const TZipLimits &Limits,
                 QList<TZipEntryInfo> &Entries, QString &ErrStr) {
    Entries.clear();
    const zip_int64_t Count = zip_get_num_entries(Zip, 0);
    if (Count < 0 || Count > Limits.MaxEntries) {
        ErrStr = Refused(ZipPath, QStringLiteral("it holds too many entries."));
        return false;
    }
    qint64 Total = 0;
    for (zip_int64_t I = 0; I < Count; ++I) {
        zip_stat_t Stat;
        zip_stat_init(&Stat);
        if (zip_stat_index(Zip, zip_uint64_t(I), ZIP_FL_ENC_GUESS, &Stat) != 0 ||
            !(Stat.valid & ZIP_STAT_NAME) || !(Stat.valid & ZIP_STAT_SIZE)) {
            ErrStr = Refused(ZipPath, QStringLiteral("an entry cannot be read."));
            return false;
        }
        TZipEntryInfo Info;
        Info.Name = QString::fromUtf8(Stat.name).replace(QLatin1Char('\\'), QLatin1Char('/'));
        Info.IsFolder = Info.Name.endsWith(QLatin1Char('/'));
        Info.Size = qint64(Stat.size);
        // The stored bytes decide about control characters: the guessed decoding would turn
        // them into other glyphs (0x01 into a smiley of the old DOS code page).
        bool Control = false;
        if (const char *Raw = zip_get_name(Zip, zip_uint64_t(I), ZIP_FL_ENC_RAW))
            for (const char *C = Raw; *C; ++C)
                Control |= static_cast<unsigned char>(*C) < 0x20 || *C == 0x7F;
        if (Control) {
            ErrStr = Refused(ZipPath, QStringLiteral("an entry name holds a control character."));
            return false;
        }
        if (!IsSafeArchivePath(Info.Name)) {
            ErrStr = Refused(ZipPath, QStringLiteral("the entry \"") + Info.Name +
                                          QStringLiteral("\" points outside its folder."));
            return false;
        }
        if ((Stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && Stat.encryption_method != ZIP_EM_NONE) {
            ErrStr = Refused(ZipPath, QStringLiteral("the entry \"") + Info.Name +
                                          QStringLiteral("\" is encrypted."));
            return false;
        }
        if (Info.Size < 0 || Info.Size > Limits.MaxTotalBytes - Total) {
            ErrStr = Refused(ZipPath, QStringLiteral("its contents are larger than allowed."));
            return false;
        }
        Total += Info.Size;
        Entries.append(Info);
    }
    return true;
}

// Reads one entry into Sink (or only checks it when Sink is null). The entry may not yield more
// bytes than it declares; libzip checks the checksum at its end.
bool ReadEntry(zip_t *Zip, zip_uint64_t Index, const TZipEntryInfo &Info, const QString &ZipPath,
               QIODevice *Sink, QString &ErrStr) {
    TZipFileHandle File(zip_fopen_index(Zip, Index, 0));
    if (!File) {
        ErrStr =
            Refused(ZipPath, QStringLiteral("the entry \"") + Info.Name +
                                 QStringLiteral("\" cannot be read: ") + ArchiveErrorText(Zip));
        return false;
    }
    char Buffer[65536];
    qint64 Done = 0;
    for (;;) {
        const zip_int64_t Got = zip_fread(File.get(), Buffer, sizeof Buffer);
        if (Got < 0) {
            ErrStr = Refused(ZipPath, QStringLiteral("the entry \"") + Info.Name +
                                          QStringLiteral("\" is damaged: ") +
                                          QString::fromUtf8(zip_file_strerror(File.get())));
            return false;
        }
        if (Got == 0)
            break;
        Done += Got;
        if (Done > Info.Size) {
            ErrStr = Refused(ZipPath, QStringLiteral("the entry \"") + Info.Name +
                                          QStringLiteral("\" is larger than it declares."));
            return false;
        }
        if (Sink && Sink->write(Buffer, Got) != Got) {
            ErrStr = QStringLiteral("Could not write ") + Info.Name + Nl + Sink->errorString();
            return false;
        }
    }
    if (Done != Info.Size) {
        ErrStr = Refused(ZipPath, QStringLiteral("the entry \"") + Info.Name +
                                      QStringLiteral("\" is shorter than it declares."));
        return false;
    }
    return true;
}

// True when Path, once its existing part is resolved, lies inside Base.
bool InsideBase(const QString &CanonicalBase, const QString &Path) {
    QString Existing = Path;
    while (!QFileInfo::exists(Existing)) {
        const qsizetype Slash = Existing.lastIndexOf(QLatin1Char('/'));
        if (Slash <= 0)
            return false;
        Existing.truncate(Slash);
    }
    const QString Canonical = QFileInfo(Existing).canonicalFilePath();
    return Canonical == CanonicalBase || Canonical.startsWith(CanonicalBase + QLatin1Char('/'));
}

} // namespace

bool IsSafeArchivePath(const QString &Name) {
    QString Path = Name;
    Path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (Path.isEmpty() || Path.startsWith(QLatin1Char('/')))
        return false;
    static const QString Forbidden = QStringLiteral("<>:\"|?*");
    bool AnyName = false;
    for (const QString &Part : Path.split(QLatin1Char('/'))) {
        if (Part.isEmpty() || Part == QLatin1String("."))
            continue;
        if (Part == QLatin1String(".."))
            return false;
        for (QChar C : Part)
            if (C.unicode() < 0x20 || C.unicode() == 0x7F || Forbidden.contains(C))
                return false;
        AnyName = true;
    }
    return AnyName;
}

bool CheckZipArchive(const QString &ZipPath, const TZipLimits &Limits,
                     QList<TZipEntryInfo> &Entries, QString &ErrStr) {
    ErrStr.clear();
    Entries.clear();
    TZipHandle Zip = OpenArchive(ZipPath, ErrStr);
    return Zip && ReadEntries(Zip.get(), ZipPath, Limits, Entries, ErrStr);
}

namespace {

// The folder an archive is unpacked into before anything reaches its base: beside the base, so
// the final moves are renames on the same file system, and removed with everything in it when
// the extraction stops.
class TStagingFolder {
public:
    explicit TStagingFolder(const QString &Base) {
        const QFileInfo Info(Base);
        const QString Parent = Info.absolutePath();
        FDir.emplace(Parent + QStringLiteral("/.") + Info.fileName() +
                     QStringLiteral(".unpacking-XXXXXX"));
        if (!FDir->isValid()) // a parent we may not write into: stage inside the base itself
            FDir.emplace(Base + QStringLiteral("/.unpacking-XXXXXX"));
    }
    bool IsValid() const { return FDir->isValid(); }
    QString FilePath(int Index) const { return FDir->filePath(QString::number(Index)); }

private:
    std::optional<QTemporaryDir> FDir;
};

// Where one entry lands below Base; existing folders are matched ignoring case.
QString EntryTarget(const QString &Base, const TZipEntryInfo &Info) {
    QString Relative = Info.Name;
    while (Relative.endsWith(QLatin1Char('/')))
        Relative.chop(1);
    return ResolvePathNoCase(Base + QLatin1Char('/') + Relative, false);
}

// Checks every target before anything is written: inside the base, no file over a folder or a
// link, and no entry that is both a file and a folder within the archive.
bool CheckTargets(const QString &ZipPath, const QString &CanonicalBase,
                  const QList<TZipEntryInfo> &Entries, const QStringList &Targets,
                  QString &ErrStr) {
    QHash<QString, bool> Kinds; // lower-case target -> is a folder
    for (int I = 0; I < Entries.size(); ++I) {
        const TZipEntryInfo &Info = Entries[I];
        const QString &Target = Targets[I];
        if (!InsideBase(CanonicalBase, Target)) {
            ErrStr = Refused(ZipPath, QStringLiteral("the entry \"") + Info.Name +
                                          QStringLiteral("\" points outside its folder."));
            return false;
        }
        // Every folder on the way is a folder; the entry itself is what it says.
        QString Key = Target.toLower();
        for (bool Folder = Info.IsFolder;; Folder = true) {
            const auto Known = Kinds.constFind(Key);
            if (Known != Kinds.cend() && *Known != Folder) {
                ErrStr = Refused(ZipPath, QStringLiteral("the entry \"") + Info.Name +
                                              QStringLiteral("\" is both a file and a folder."));
                return false;
            }
            Kinds.insert(Key, Folder);
            const qsizetype Slash = Key.lastIndexOf(QLatin1Char('/'));
            if (Slash <= CanonicalBase.size())
                break;
            Key.truncate(Slash);
        }
        // Every existing folder on the way must be a folder, not a file standing in its place.
        for (QString Parent = QFileInfo(Target).path(); Parent.size() > CanonicalBase.size();
             Parent = QFileInfo(Parent).path()) {
            const QFileInfo Way(Parent);
            if (Way.exists() && !Way.isDir()) {
                ErrStr = QStringLiteral("Could not create the folder ") + Parent + Nl +
                         QStringLiteral("for the archive's entry \"") + Info.Name +
                         QStringLiteral("\": a file of that name is in the way.");
                return false;
            }
        }
        const QFileInfo Existing(Target);
        if (Existing.isSymLink() || (Existing.exists() && Existing.isDir() != Info.IsFolder)) {
            ErrStr = QStringLiteral("Could not replace ") + Target + Nl +
                     QStringLiteral("with the archive's entry: it is not a plain ") +
                     (Info.IsFolder ? QStringLiteral("folder.") : QStringLiteral("file."));
            return false;
        }
    }
    return true;
}

} // namespace

bool ExtractZipArchive(const QString &ZipPath, const QString &BaseFolder, const TZipLimits &Limits,
                       IProgress *Progress, QString &ErrStr, QStringList *Files) {
    ErrStr.clear();
    if (Files)
        Files->clear();
    TZipHandle Zip = OpenArchive(ZipPath, ErrStr);
    if (!Zip)
        return false;
    QList<TZipEntryInfo> Entries;
    if (!ReadEntries(Zip.get(), ZipPath, Limits, Entries, ErrStr))
        return false;

    const QString Base = ExcludeTrailingSeparator(BaseFolder);
    if (!QDir().mkpath(Base)) {
        ErrStr = QStringLiteral("Could not create the folder ") + Base;
        return false;
    }
    const QString CanonicalBase = QFileInfo(Base).canonicalFilePath();
    QStringList Targets;
    for (const TZipEntryInfo &Info : Entries)
        Targets.append(EntryTarget(CanonicalBase, Info));
    if (!CheckTargets(ZipPath, CanonicalBase, Entries, Targets, ErrStr))
        return false;

    // Every file is unpacked (and its checksum checked) into the staging folder first, so an
    // archive that fails midway leaves the base as it was.
    TStagingFolder Staging(Base);
    if (!Staging.IsValid()) {
        ErrStr = QStringLiteral("No scratch folder to unpack ") + QFileInfo(ZipPath).fileName() +
                 Nl + QStringLiteral("beside ") + Base;
        return false;
    }
    Progress::GroupBar(Progress, 0, 100);
    int LastYield = 0;
    for (int I = 0; I < Entries.size(); ++I) {
        if (!Entries[I].IsFolder) {
            QFile Out(Staging.FilePath(I));
            if (!Out.open(QIODevice::WriteOnly)) {
                ErrStr =
                    QStringLiteral("Could not write ") + Out.fileName() + Nl + Out.errorString();
                return false;
            }
            if (!ReadEntry(Zip.get(), zip_uint64_t(I), Entries[I], ZipPath, &Out, ErrStr))
                return false;
            if (!Out.flush()) {
                ErrStr =
                    QStringLiteral("Could not write ") + Out.fileName() + Nl + Out.errorString();
                return false;
            }
        }
        const int Percent = int((I + 1) * 100LL / Entries.size());
        Progress::GroupBar(Progress, Percent, 100);
        if (Percent - LastYield > 10) {
            LastYield = Percent;
            Progress::Yield(Progress);
        }
    }

    // The whole archive arrived intact: make its folders, then move the files into place (each
    // file replaced whole), so no file moves before every folder is there.
    for (int I = 0; I < Entries.size(); ++I) {
        const QString &Target = Targets[I];
        const QString Folder = Entries[I].IsFolder ? Target : QFileInfo(Target).path();
        if (!QDir().mkpath(Folder) || !InsideBase(CanonicalBase, Folder)) {
            ErrStr = QStringLiteral("Could not create the folder ") + Folder;
            return false;
        }
    }
    for (int I = 0; I < Entries.size(); ++I) {
        const QString &Target = Targets[I];
        if (Entries[I].IsFolder)
            continue;
        if (std::rename(QFile::encodeName(Staging.FilePath(I)).constData(),
                        QFile::encodeName(Target).constData()) != 0) {
            ErrStr = QStringLiteral("Could not write ") + Target;
            return false;
        }
        if (Files)
            Files->append(Target);
    }
    return true;
}
