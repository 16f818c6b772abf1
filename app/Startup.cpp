/*
 * Prepares the data folders at program start: gives extensionless site files an ending, replaces
 * an old folder layout, and copies shipped graphics and templates. The functions beginning with
 * Needs just decide; the caller acts on the answer by calling the matching worker. The graphics
 * state lies in a marker file in CustomDir together with SetupVersion and GraphicsStamp: a
 * complete RefreshStockGraphics writes the marker and resets the stamp, after which
 * NeedsGraphicsRefresh answers false.
 */
#include "app/Startup.h"

#include "common/ACommon.h"
#include "common/PCommon.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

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
        // A dot anywhere in the name counts as an extension, so "logo.v2" is left alone.
        if (QFileInfo(Path).fileName().contains(QLatin1Char('.')))
            continue;
        // QFile::rename does not overwrite: when "A.png" already exists, "A" keeps its name and is
        // not counted.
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
        // rmdir removes a folder only when it is empty, so the contents have to go first.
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
    // The stamp "00000000" stands for the stock set, which a version change alone does not copy
    // again; with another stamp, differing versions are enough.
    return SetupVersion != ProgramVersion && GraphicsStamp != QLatin1String("00000000");
}

namespace {
// True when Folder holds at least one file somewhere below it.
bool HoldsFiles(const QString &Folder) {
    QDirIterator It(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    return It.hasNext();
}
} // namespace

bool RefreshStockGraphics(IProgress *Progress, QString &ErrStr) {
    ErrStr.clear();
    const QString Stock = ProgDir + QStringLiteral("/WQZ DATA");
    const QString Sources[] = {Stock + QStringLiteral("/CUSTOM"), Stock + QStringLiteral("/GPI")};
    // Without the shipped content nothing is touched and no marker is written, so the pictures
    // arrive at the first start that finds them.
    QStringList Missing;
    for (const QString &Source : Sources)
        if (!HoldsFiles(Source))
            Missing << Source;
    if (!QFileInfo(Stock + QStringLiteral("/pilist1.abs")).isFile())
        Missing << Stock + QStringLiteral("/pilist1.abs");
    if (!Missing.isEmpty()) {
        ErrStr = QStringLiteral("The stock graphics were not copied: missing\r\n") +
                 Missing.join(QStringLiteral("\r\n"));
        return false;
    }
    // Clearing starts only after the check for shipped content, so an incomplete installation does
    // not lose its present files.
    ClearFolder(FloorsSrcDir);
    ClearFolder(FloorPromptsDir);
    Progress::FileBar(Progress, 0);
    Progress::GroupBar(Progress, 0);
    Progress::Yield(Progress);
    QStringList From, To, Log;
    // Sources and targets pair up by position: CUSTOM goes to CustomDir, GPI to GPIDir and the PI
    // list to DataDir.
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
    } else {
        ErrStr = QStringLiteral("The stock graphics could not be copied.");
    }
    // This runs after a failed copy too. It covers "0.png" to "9.png" in any case; "10.png" stays.
    for (int Digit = 0; Digit <= 9; ++Digit)
        if (const QString Found =
                FindEntryNoCase(AdsSrcDir, QString::number(Digit) + QStringLiteral(".png"));
            !Found.isEmpty())
            QFile::remove(Found);
    return Copied;
}

bool ExportTemplates(IProgress *Progress, int *CopiedCount) {
    if (CopiedCount)
        *CopiedCount = 0;
    // The folder is found whatever the case of its name on disk.
    const QString Source = FindEntryNoCase(CustomDir, QStringLiteral("Templates"));
    // Having no Templates folder is not a failure: the result is true and the count stays 0.
    if (Source.isEmpty() || !QFileInfo(Source).isDir())
        return true;
    const QString Target = GetSpecialFolder(0) + QStringLiteral("/Templates");
    QDir().mkpath(Target);
    QStringList From, To, Log;
    const bool Ok = CopyFileGroups({Source + QStringLiteral("/*.*")}, {Target}, From, To, Log,
                                   Progress, false, false, true, true, true);
    // Log holds a "Path= " line per folder and one line per file copied.
    if (CopiedCount)
        *CopiedCount = int(std::count_if(Log.cbegin(), Log.cend(), [](const QString &Line) {
            return !Line.startsWith(QStringLiteral("Path= "));
        }));
    return Ok;
}
