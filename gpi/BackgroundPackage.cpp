// Background packages on the shared archive routines: the writer for the card, the checked,
// all-or-nothing extraction for reading it back.
#include "gpi/BackgroundPackage.h"

#include "common/ZipArchive.h"
#include "common/ZipWriter.h"

#include <QFile>
#include <QFileInfo>

// Adds the files in list order, each stored under its relative path, which is where extraction
// puts it back below its own Base. Archive is not touched until Close has succeeded.
bool CreateBackgroundPackage(const QString &Archive, const QString &Base,
                             const QStringList &RelativeFiles, IProgress *Progress,
                             QString &ErrStr) {
    ErrStr.clear();
    // Built beside the archive and renamed over it only when complete.
    const QString Building = Archive + QStringLiteral(".part");
    TZipWriter Zip;
    if (!Zip.Open(Building, true, ErrStr))
        return false;
    for (const QString &Relative : RelativeFiles)
        if (!Zip.AddFile(Base + QLatin1Char('/') + Relative, Relative, ErrStr))
            return false;
    const bool Closed = Zip.Close(ErrStr, [Progress](int Done, int Total) {
        // The bar gets a percentage: 3 of 4 files gives 75. A Total of 0 gives 100, which also
        // avoids dividing by zero.
        Progress::FileBar(Progress, Total > 0 ? Done * 100 / Total : 100, 100);
        Progress::Yield(Progress);
    });
    if (!Closed) {
        QFile::remove(Building);
        return false;
    }
    // QFile::rename does not overwrite an existing file, so the old archive has to go first.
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
    FileCount = 0;
    TZipLimits Limits;
    Limits.MaxTotalBytes = MaxBytes;
    QStringList Files;
    if (!ExtractZipArchive(Archive, Base, Limits, Progress, ErrStr, &Files)) {
        // The reason already in ErrStr is kept as the last line below the package's name, so
        // ErrStr is read here before it is assigned.
        ErrStr = QStringLiteral("The background package\r\n") + QFileInfo(Archive).fileName() +
                 QStringLiteral("\r\nis damaged and was not used:\r\n") + ErrStr;
        return false;
    }
    // Set only on success; after a refusal FileCount stays 0.
    FileCount = int(Files.size());
    return true;
}
