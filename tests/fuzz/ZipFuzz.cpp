// ZIP archives from outside: checked, then extracted (small bounds) into a fresh folder. Nothing
// may land outside it.
#include "common/ZipArchive.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QDir>
#include <QDirIterator>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    Fuzz::Init();
    const QString Zip = Fuzz::WriteInput(QStringLiteral("in.zip"), Fuzz::Bytes(Data, Size));
    const QString Base = Fuzz::ScratchDir() + QStringLiteral("/base");
    QDir(Base).removeRecursively();
    QDir().mkpath(Base);
    TZipLimits Limits;
    Limits.MaxTotalBytes = 1 << 20;
    Limits.MaxEntries = 64;
    QList<TZipEntryInfo> Entries;
    QString ErrStr;
    if (!CheckZipArchive(Zip, Limits, Entries, ErrStr))
        return 0;
    QStringList Files;
    if (ExtractZipArchive(Zip, Base, Limits, nullptr, ErrStr, &Files)) {
        const QString Root = QDir(Base).canonicalPath() + QLatin1Char('/');
        for (const QString &File : Files)
            Fuzz::Check(QFileInfo(File).canonicalFilePath().startsWith(Root) ||
                            !QFileInfo::exists(File),
                        "extracted files stay below the base folder");
    }
    // Nothing but the base folder and the archive in the scratch folder.
    Fuzz::Check(
        QDir(Fuzz::ScratchDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() <= 2,
        "nothing is written beside the base folder");
    return 0;
}
