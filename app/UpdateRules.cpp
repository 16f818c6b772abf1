/*
 * Sorts the file names on the update server's list and answers what an update needs to know about
 * each one. A name is classified into a kind, and the kind then selects the local version to
 * compare with, the temporary folder and the masks of the old files. The functions keep no state
 * between calls; they work from their arguments and the shared folder paths. MakeFixedNameCopies
 * belongs after new images are in place, since it copies whatever the firmware folders then hold.
 */
#include "app/UpdateRules.h"

#include "common/ACommon.h"
#include "common/PCommon.h"

#include <QDir>
#include <QLocale>
#include <algorithm>
#include <cmath>

// Driver, Graphics and None fall to 0, which is also the value of a family with no local firmware,
// so the result alone cannot tell the two apart.
double TFirmwareVersions::For(TUpdateKind Kind) const {
    switch (Kind) {
    case TUpdateKind::QV64:
        return QV64;
    case TUpdateKind::QV64WQZ2:
        return QV64WQZ2;
    case TUpdateKind::QV64WQZ3:
        return QV64WQZ3;
    case TUpdateKind::QV64TQN:
        return QV64TQN;
    case TUpdateKind::RFG:
        return RFG;
    case TUpdateKind::ZR35:
        return ZR35;
    case TUpdateKind::KP73:
        return KP73;
    default:
        return 0;
    }
}

TUpdateKind ClassifyUpdateFile(const QString &Name) {
    if (Name.startsWith(QLatin1String("QV64V"), Qt::CaseInsensitive))
        return TUpdateKind::QV64;
    if (Name == QLatin1String("QV64ROM.ZIP"))
        return TUpdateKind::Driver;
    // Each prefix ends in its "V" and none begins another, so the order of the rows does not
    // matter. Case does: "zr35v01_02.zip" matches no row and ends up as Graphics.
    static const std::pair<const char *, TUpdateKind> Prefixes[] = {
        {"QV64WQZ2V", TUpdateKind::QV64WQZ2}, {"QV64WQZ3V", TUpdateKind::QV64WQZ3},
        {"QV64TQNV", TUpdateKind::QV64TQN},   {"QV64RFGV", TUpdateKind::RFG},
        {"ZR35V", TUpdateKind::ZR35},         {"KP73V", TUpdateKind::KP73}};
    for (const auto &[Prefix, Kind] : Prefixes)
        if (Name.startsWith(QLatin1String(Prefix)))
            return Kind;
    // This has to stay the last test, because firmware archives named ".zip" would otherwise be
    // taken for graphics sets.
    if (Name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        return TUpdateKind::Graphics;
    return TUpdateKind::None;
}

// For "QV64V02_09.ZIP", 14 characters long, the five taken from position 5 are "02_09", which are
// read as 2.09.
double ServerFirmwareVersion(const QString &Name) {
    // Five version characters and four of extension make nine; from here on Digits holds exactly
    // five, so the indexing below stays in range.
    if (Name.size() < 9)
        return 0;
    const QString Digits = Name.mid(Name.size() - 9, 5);
    auto IsDigit = [](QChar C) { return C >= QLatin1Char('0') && C <= QLatin1Char('9'); };
    if (!IsDigit(Digits[0]) || !IsDigit(Digits[1]) || Digits[2] != QLatin1Char('_') ||
        !IsDigit(Digits[3]) || !IsDigit(Digits[4]))
        return 0;
    bool Ok = false;
    const double Value =
        QLocale::c().toDouble(Digits.left(2) + QLatin1Char('.') + Digits.mid(3), &Ok);
    return Ok ? Value : 0;
}

// Versions step by 0.01, so 2.09 and 2.10 differ while a rounding error between two doubles does
// not count.
bool FirmwareVersionDiffers(double Server, double Local) {
    return std::fabs(Server - Local) > 0.001;
}

// A missing part counts as 0 and parts after the second are ignored: "3" gives
// "PLVMTQNV03_00.exe", and "2.9.1" gives "PLVMTQNV02_09.exe".
QString InstallerFileName(const QString &Version) {
    const QStringList Parts = Version.split(QLatin1Char('.'));
    const int Major = Parts.value(0).toInt();
    const int Minor = Parts.value(1).toInt();
    return QStringLiteral("PLVMTQNV%1_%2.exe")
        .arg(Major, 2, 10, QLatin1Char('0'))
        .arg(Minor, 2, 10, QLatin1Char('0'));
}

bool IsUsableRemoteName(const QString &Name) {
    return IsValidFileName(Name) && Name != QLatin1String(".") && Name != QLatin1String("..");
}

QString FetchFolder(TUpdateKind Kind) {
    switch (Kind) {
    case TUpdateKind::Driver:
        return FTPTemp2Dir;
    case TUpdateKind::ZR35:
    case TUpdateKind::KP73:
    case TUpdateKind::Graphics:
        return FTPTemp3Dir;
    case TUpdateKind::None:
        return QString();
    // The QV64 line and RFG share this folder; a kind added to the enum would land here too unless
    // it gets its own case.
    default:
        return FTPTempDir;
    }
}

// The leading letter separates families sharing a folder, but its meaning depends on the folder:
// "H_" is QV64TQN in FirmwareDir and KP73 in GPIFirmwareDir. The fixed-name copies are listed
// separately because the letter masks do not match them.
QStringList OldFileMasks(TUpdateKind Kind) {
    auto In = [](const QString &Folder, std::initializer_list<const char *> Names) {
        QStringList Out;
        for (const char *Name : Names)
            Out.append(Folder + QLatin1Char('/') + QLatin1String(Name));
        return Out;
    };
    switch (Kind) {
    case TUpdateKind::QV64:
        return In(FirmwareDir, {"A_*.*", "B_*.*", "C_*.*", "QV64BOOT.ROM", "QV64HIGH.ROM"});
    case TUpdateKind::Driver:
        return In(USBDir, {"VDAP.ROM", "V2DAP.ROM"});
    case TUpdateKind::QV64WQZ2:
        return In(FirmwareDir, {"2_*.*", "QV64WQZ2.ROM"});
    case TUpdateKind::QV64WQZ3:
        return In(FirmwareDir, {"3_*.*", "QV64WQZ3.ROM"});
    case TUpdateKind::QV64TQN:
        return In(FirmwareDir, {"H_*.*", "QV64TQN.ROM"});
    case TUpdateKind::RFG:
        return In(FirmwareDir, {"R_*.*", "QV64RFG.ROM"});
    case TUpdateKind::ZR35:
        return In(GPIFirmwareDir, {"A_*.*", "B_*.*", "C_*.*", "ZR35BOOT.ROM", "ZR35HIGH.ROM"});
    case TUpdateKind::KP73:
        return In(GPIFirmwareDir, {"H_*.*", "KP73.ROM"});
    default:
        return {};
    }
}

bool IsFamilyFirmware(TUpdateKind Kind) {
    return Kind != TUpdateKind::Driver && Kind != TUpdateKind::Graphics &&
           Kind != TUpdateKind::None;
}

QStringList GraphicsSetFolders() {
    const QDir Data(DataDir);
    QStringList Folders;
    for (const QString *Folder :
         {&AdsSrcDir, &FloorsSrcDir, &SysSrcDir, &DateTimeSrcDir, &GPICustomDir})
        Folders.append(Data.relativeFilePath(*Folder));
    return Folders;
}

bool IsGraphicsSetEntry(const QString &Name, const QStringList &Folders) {
    QStringList Parts;
    for (const QString &Part : QString(Name)
                                   .replace(QLatin1Char('\\'), QLatin1Char('/'))
                                   .split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (Part != QLatin1String("."))
            Parts.append(Part);
    // The parts are compared as plain text, so "CUSTOM/VIDEO.ADS/../x" would match its first two
    // parts and still lead elsewhere.
    if (Parts.isEmpty() || Parts.contains(QStringLiteral("..")))
        return false;
    const bool IsFolder = Name.endsWith(QLatin1Char('/'));
    for (const QString &Folder : Folders) {
        const QStringList Allowed = Folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // An empty folder would leave nothing to compare, and Same would stay true for every
        // entry.
        if (Allowed.isEmpty() || Allowed.contains(QStringLiteral("..")))
            continue;
        // Only the shared length is compared. With "CUSTOM/VIDEO.ADS" allowed,
        // "custom/video.ads/1.bmp" is inside and "CUSTOM/" is on the way, but a plain file named
        // "CUSTOM" is refused.
        const qsizetype Common = std::min(Parts.size(), Allowed.size());
        bool Same = true;
        for (qsizetype I = 0; I < Common && Same; ++I)
            Same = Parts[I].compare(Allowed[I], Qt::CaseInsensitive) == 0;
        if (!Same)
            continue;
        if (Parts.size() > Allowed.size())
            return true; // inside the folder
        if (IsFolder)
            return true; // the folder itself or one on the way to it
    }
    return false;
}

// No fixed name starts with a prefix used here, so a finished copy is never picked as the source
// of another row.
QList<TFixedNameCopy> FixedNameCopies() {
    return {
        {FirmwareDir, QStringLiteral("A_"), QStringLiteral("QV64BOOT.ROM")},
        {FirmwareDir, QStringLiteral("B_"), QStringLiteral("QV64HIGH.ROM")},
        {FirmwareDir, QStringLiteral("2_"), QStringLiteral("QV64WQZ2.ROM")},
        {FirmwareDir, QStringLiteral("3_"), QStringLiteral("QV64WQZ3.ROM")},
        {FirmwareDir, QStringLiteral("H_"), QStringLiteral("QV64TQN.ROM")},
        {FirmwareDir, QStringLiteral("R_"), QStringLiteral("QV64RFG.ROM")},
        {GPIFirmwareDir, QStringLiteral("A_"), QStringLiteral("ZR35BOOT.ROM")},
        {GPIFirmwareDir, QStringLiteral("B_"), QStringLiteral("ZR35HIGH.ROM")},
        {GPIFirmwareDir, QStringLiteral("H_"), QStringLiteral("KP73.ROM")},
    };
}

void MakeFixedNameCopies() {
    for (const TFixedNameCopy &Copy : FixedNameCopies()) {
        // Sorting by name makes the last match the highest in text order, so A_0209.ROM is
        // preferred to A_0208.ROM. A folder with no match leaves Source empty and the row is
        // skipped.
        const QStringList Files =
            QDir(Copy.Folder).entryList(QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
        QString Source;
        for (const QString &Name : Files)
            if (MatchesMask(Name, QStringLiteral("*.ROM")) &&
                Name.startsWith(Copy.Prefix, Qt::CaseInsensitive))
                Source = Name; // the last one listed wins
        if (Source.isEmpty())
            continue;
        QString ErrStr;
        CopyOneFile(Copy.Folder + QLatin1Char('/') + Source,
                    Copy.Folder + QLatin1Char('/') + Copy.FixedName, false, false, true, true,
                    ErrStr);
    }
}
