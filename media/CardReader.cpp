// The two card readers: a folder on disk (a mounted card) and a FAT card image read in place.
#include "media/CardReader.h"

#include "common/ACommon.h"
#include "media/FatImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <algorithm>

namespace {

// No file the card engines read comes near this; a larger one is a damaged entry.
constexpr qint64 MaxReadBytes = qint64(1) << 30;

QString TooLarge(const QString &Path) {
    return QStringLiteral("The card file %1 is too large to be read.").arg(Path);
}

class TFolderCardReader : public TCardReader {
public:
    // Dropping the trailing separator keeps the two path helpers in step: Absolute adds one '/'
    // after FRoot and Find cuts FRoot.size() + 1 characters off again. With FRoot "/media/card",
    // "/media/card/SETUP.DAT" comes back as "SETUP.DAT".
    explicit TFolderCardReader(const QString &Root) : FRoot(ExcludeTrailingSeparator(Root)) {}

    QString FindFile(const QString &RelativePath) const override {
        const QString Found = Find(RelativePath);
        const QFileInfo Info(Absolute(Found));
        return !Found.isEmpty() && Info.isFile() && !Info.isSymLink() ? Found : QString();
    }
    QString FindFolder(const QString &RelativePath) const override {
        // The root also answers with an empty string, just like a missing folder, so a caller has
        // to tell the two apart by what it asked for, as FileNames does.
        if (RelativePath.isEmpty())
            return {};
        const QString Found = Find(RelativePath);
        const QFileInfo Info(Absolute(Found));
        return !Found.isEmpty() && Info.isDir() && !Info.isSymLink() ? Found : QString();
    }
    QStringList FileNames(const QString &Folder) const override {
        const QString Found = FindFolder(Folder);
        // Without this test a missing folder would be listed as the root, because Absolute turns
        // an empty Found into FRoot.
        if (!Folder.isEmpty() && Found.isEmpty())
            return {};
        return QDir(Absolute(Found))
            .entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::Name);
    }
    bool ReadFile(const QString &RelativePath, QByteArray &Bytes, QString &ErrStr) const override {
        Bytes.clear();
        const QString Found = FindFile(RelativePath);
        if (Found.isEmpty()) {
            ErrStr = QStringLiteral("The card holds no file %1.").arg(RelativePath);
            return false;
        }
        QFile F(Absolute(Found));
        if (!F.open(QIODevice::ReadOnly)) {
            ErrStr = QStringLiteral("The card file %1 could not be read: %2")
                         .arg(Found, F.errorString());
            return false;
        }
        // Checked before readAll, which would otherwise take memory for the whole file. Exactly 1
        // GiB still passes.
        if (F.size() > MaxReadBytes) {
            ErrStr = TooLarge(Found);
            return false;
        }
        Bytes = F.readAll();
        // readAll has no error result of its own and returns what it got, so a short count is the
        // sign of a failed read. Bytes may then hold part of the file; only the return value
        // tells.
        if (Bytes.size() != F.size()) {
            ErrStr = QStringLiteral("The card file %1 could not be read: %2")
                         .arg(Found, F.errorString());
            return false;
        }
        return true;
    }

private:
    QString Absolute(const QString &Relative) const {
        return Relative.isEmpty() ? FRoot : FRoot + QLatin1Char('/') + Relative;
    }
    // Each part looked up ignoring case; every part but the last must be a folder of its own.
    QString Find(const QString &RelativePath) const {
        // Walks down from the root one part at a time, letting Path take the spelling found on
        // disk: "video.sys/setup.dat" may become FRoot + "/VIDEO.SYS/SETUP.DAT", and the cut at
        // the end leaves the part below the root.
        QString Path = FRoot;
        const QStringList Parts = RelativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (qsizetype I = 0; I < Parts.size(); ++I) {
            const QString &Part = Parts[I];
            // A ".." would step out of the card's root, so such a path counts as not found.
            if (Part == QLatin1String(".") || Part == QLatin1String(".."))
                return {};
            Path = FindEntryNoCase(Path, Part);
            if (Path.isEmpty())
                return {};
            // The last part is left unchecked here because FindFile and FindFolder each want a
            // different kind of entry. A link in the middle has to be caught now, since the
            // callers test only the final entry.
            if (I + 1 < Parts.size()) {
                const QFileInfo Info(Path);
                if (!Info.isDir() || Info.isSymLink())
                    return {};
            }
        }
        return Parts.isEmpty() ? QString() : Path.mid(FRoot.size() + 1);
    }

    QString FRoot;
};

// Serves lookups from an index built once in Open, which must succeed before any other method is
// used. The index holds positions in FImage.Files(), so that list must stay as it was for the
// reader's life; file contents are fetched from FImage only when ReadFile asks.
class TImageCardReader : public TCardReader {
public:
    bool Open(const QString &Image, QString &ErrStr) {
        if (!FImage.Open(Image, ErrStr))
            return false;
        // Sorted first, so that of two names differing in case alone the first is kept.
        QStringList Folders = FImage.Folders();
        Folders.sort();
        for (const QString &Folder : Folders)
            FFolders.insert(Folder.toLower(), Folder);
        // Indexes are sorted instead of the files themselves because FFiles has to store positions
        // in the unsorted FImage.Files(). The name lists in FNames are filled in this same order.
        QList<qsizetype> Order;
        for (qsizetype I = 0; I < FImage.Files().size(); ++I)
            Order.append(I);
        std::sort(Order.begin(), Order.end(), [this](qsizetype A, qsizetype B) {
            return FImage.Files()[A].Path < FImage.Files()[B].Path;
        });
        for (const qsizetype I : Order) {
            const TFatImage::TFile &F = FImage.Files()[I];
            const QString Key = F.Path.toLower();
            // The first path in sorted order wins, and a file whose key is also a folder's is
            // dropped. Skipping before both inserts keeps the maps in step, so a name in FNames
            // has its entry in FFiles.
            if (FFiles.contains(Key) || FFolders.contains(Key))
                continue;
            FFiles.insert(Key, I);
            const qsizetype Slash = F.Path.lastIndexOf(QLatin1Char('/'));
            // For "VIDEO.SYS/SETUP.DAT" Slash is 9, so "SETUP.DAT" goes under "video.sys". A file
            // in the root has Slash -1: it goes under the empty key, and mid(0) takes the whole
            // path as its name.
            FNames[Slash < 0 ? QString() : Key.left(Slash)].append(F.Path.mid(Slash + 1));
        }
        return true;
    }

    QString FindFile(const QString &RelativePath) const override {
        const auto It = FFiles.constFind(Key(RelativePath));
        return It == FFiles.cend() ? QString() : FImage.Files()[*It].Path;
    }
    QString FindFolder(const QString &RelativePath) const override {
        return FFolders.value(Key(RelativePath));
    }
    QStringList FileNames(const QString &Folder) const override {
        const QString K = Key(Folder);
        if (!K.isEmpty() && !FFolders.contains(K))
            return {};
        return FNames.value(K);
    }
    bool ReadFile(const QString &RelativePath, QByteArray &Bytes, QString &ErrStr) const override {
        Bytes.clear();
        const auto It = FFiles.constFind(Key(RelativePath));
        if (It == FFiles.cend()) {
            ErrStr = QStringLiteral("The card holds no file %1.").arg(RelativePath);
            return false;
        }
        const TFatImage::TFile &F = FImage.Files()[*It];
        // The size comes from the image's directory data, so it is checked before reserve asks for
        // that much memory.
        if (F.Size > MaxReadBytes) {
            ErrStr = TooLarge(F.Path);
            return false;
        }
        Bytes.reserve(F.Size);
        // The callback appends each piece as it is delivered, so after a failure Bytes may hold
        // the beginning of the file.
        return FImage.Read(
            F, [&Bytes](const char *Data, qint64 Size) { Bytes.append(Data, Size); }, ErrStr);
    }

private:
    // The lookup key of a path: its parts in lower case, without empty parts.
    static QString Key(const QString &RelativePath) {
        // "/Video.sys//Setup.dat" becomes "video.sys/setup.dat". Open builds its keys with toLower
        // alone, so a change to the folding here must be made there too or lookups will miss.
        return RelativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts)
            .join(QLatin1Char('/'))
            .toLower();
    }

    TFatImage FImage;
    QHash<QString, qsizetype> FFiles;  // key -> index in FImage.Files()
    QHash<QString, QString> FFolders;  // key -> the card's spelling
    QMap<QString, QStringList> FNames; // folder key -> its files' names, sorted
};

} // namespace

// Does not check that Root exists, hence no ErrStr; a wrong folder shows only when files are
// looked up.
std::unique_ptr<TCardReader> OpenFolderCardReader(const QString &Root) {
    return std::make_unique<TFolderCardReader>(Root);
}

std::unique_ptr<TCardReader> OpenImageCardReader(const QString &Image, QString &ErrStr) {
    auto Reader = std::make_unique<TImageCardReader>();
    // A reader whose Open failed is destroyed here, so callers never get one with a missing or
    // partial index.
    if (!Reader->Open(Image, ErrStr))
        return nullptr;
    return Reader;
}
