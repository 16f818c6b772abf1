#include "app/Startup.h"

#include "common/PCommon.h"
#include "common/ACommon.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

int RepairSiteExtensions() {
    if (SitesDir.isEmpty() || !QFileInfo(SitesDir).isDir())
        return 0;
    TMemDataSet Files1(FileListingFields());
    ListFolder(Files1, SitesDir + QStringLiteral("/*.*"), true);
    int Renamed = 0;
    for (int I = 0; I < Files1.RecordCount(); ++I) {
        if (Files1.Value(I, 1).toBool())
            continue; // "NOT PATH": files only
        const QString Path = Files1.Value(I, 0).toString();
        if (QFileInfo(Path).fileName().contains(QLatin1Char('.')))
            continue;
        if (QFile::rename(Path, Path + QStringLiteral(".png")))
            ++Renamed;
    }
    CloseDataSet(Files1);
    return Renamed;
}

bool NeedsLayoutMigration(const QString &Version) {
    return Version == QLatin1String("1.00") || Version == QLatin1String("1.01") ||
           Version == QLatin1String("1.02") || Version == QLatin1String("1.03");
}

bool MigrateOldLayout(IProgress *Progress) {
    ClearFolder(SitesDir);
    ClearFolder(FirmwareDir);
    ClearFolder(USBDir);
    const QString Current = DataDir + QStringLiteral("/CURRENT");
    if (QFileInfo(Current).isDir()) {
        ClearFolder(Current);
        QDir().rmdir(Current);
    }
    QStringList From, To, Log;
    return CopyFileGroups({ProgDir + QStringLiteral("/USB/*.*")}, {USBDir}, From, To, Log, Progress,
                          false, false, true, true, true);
}

bool NeedsGraphicsRefresh() {
    if (!QFileInfo::exists(CustomDir + QLatin1Char('/') + GraphicsMarkerName))
        return true;
    return SetupVersion != ProgramVersion && GraphicsStamp != QLatin1String("00000000");
}

bool RefreshStockGraphics(IProgress *Progress) {
    ClearFolder(FloorsSrcDir);
    ClearFolder(FloorPromptsDir);
    Progress::FileBar(Progress, 0);
    Progress::GroupBar(Progress, 0);
    Progress::Yield(Progress);
    const QString Stock = ProgDir + QStringLiteral("/WQZ DATA");
    QStringList From, To, Log;
    const bool Copied = CopyFileGroups(
        {Stock + QStringLiteral("/CUSTOM/*.*"), Stock + QStringLiteral("/GPI/*.*"),
         Stock + QStringLiteral("/pilist1.abs")},
        {CustomDir, GPIDir, DataDir}, From, To, Log, Progress, false, false, true, true, true);
    // The marker records a complete copy only: after a failed copy the next start tries again.
    if (Copied) {
        QFile Marker(CustomDir + QLatin1Char('/') + GraphicsMarkerName);
        if (Marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
            Marker.write("GLOAD.DAT\r\n");
        NewGraphics = true;
        GraphicsStamp = QStringLiteral("00000000");
    }
    for (int Digit = 0; Digit <= 9; ++Digit)
        if (const QString Found =
                FindEntryNoCase(AdsSrcDir, QString::number(Digit) + QStringLiteral(".png"));
            !Found.isEmpty())
            QFile::remove(Found);
    return Copied;
}

bool ExportTemplates(IProgress *Progress) {
    const QString Source = CustomDir + QStringLiteral("/Templates");
    if (!QFileInfo(Source).isDir())
        return true;
    const QString Target = GetSpecialFolder(0) + QStringLiteral("/Templates");
    QDir().mkpath(Target);
    QStringList From, To, Log;
    return CopyFileGroups({Source + QStringLiteral("/*.*")}, {Target}, From, To, Log, Progress,
                          false, false, true, true, true);
}
