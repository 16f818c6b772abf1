#pragma once
// The update server's file rules: which listed file is what, the firmware version carried in a
// file name, and where each kind is fetched, erased and moved.
#include <QString>
#include <QStringList>

enum class TUpdateKind {
    QV64,     // QV-64 line firmware archive ("QV64V..." any case)
    Driver,   // USB driver firmware archive, exactly "QV64ROM.ZIP"
    QV64WQZ2, // "QV64WQZ2V..."
    QV64WQZ3, // "QV64WQZ3V..."
    QV64TQN,  // "QV64TQNV..."
    RFG,      // "QV64RFGV..."
    ZR35,     // "ZR35V..."
    KP73,     // "KP73V..."
    Graphics, // any other ".zip": the stock graphics set, named by its stamp
    None
};

// The firmware archive kinds in the order the check handles them.
inline constexpr TUpdateKind FirmwareKinds[] = {
    TUpdateKind::QV64,    TUpdateKind::Driver, TUpdateKind::QV64WQZ2, TUpdateKind::QV64WQZ3,
    TUpdateKind::QV64TQN, TUpdateKind::RFG,    TUpdateKind::ZR35,     TUpdateKind::KP73};

// Local firmware versions per family (0 = none present).
struct TFirmwareVersions {
    double QV64 = 0, QV64WQZ2 = 0, QV64WQZ3 = 0, QV64TQN = 0, RFG = 0, ZR35 = 0, KP73 = 0;
    // The local version an archive kind is compared with; 0 for kinds without one.
    double For(TUpdateKind Kind) const;
};

// Classifies a listed file name by the rules, tested in the order of the enum.
TUpdateKind ClassifyUpdateFile(const QString &Name);

// The version in an archive name: the five characters before the four-character extension,
// "NN_NN", read as NN.NN whatever the locale. 0 when they are not of that form.
double ServerFirmwareVersion(const QString &Name);

// True when the server version differs from the local one by more than 0.001 (either way).
bool FirmwareVersionDiffers(double Server, double Local);

// The program's own installer name, "PLVMTQNV02_09.exe" for version 2.09.
QString InstallerFileName(const QString &Version);

// A name from the server that may be used as a local file name.
bool IsUsableRemoteName(const QString &Name);

// The folder an archive kind is fetched into and unpacked in (a temporary folder).
QString FetchFolder(TUpdateKind Kind);
// The old files of a kind, erased before the new ones are moved in (full masks).
QStringList OldFileMasks(TUpdateKind Kind);
// True for the kinds whose firmware counts as "firmware downloaded" (all but the driver).
bool IsFamilyFirmware(TUpdateKind Kind);

// The folders a graphics set from the server may write into, relative to DataDir: the custom
// picture folders (VIDEO.ADS, VIDEO.FLR, VIDEO.SYS, VIDEO.3DT below CUSTOM) and the graphical PI
// picture tree (GPI/CUSTOM).
QStringList GraphicsSetFolders();
// True when an archive entry (relative, '/' separated, folders ending in '/') lies inside one of
// Folders, ignoring case; a folder entry may also be one on the way to them. Every other entry
// makes the whole set refused.
bool IsGraphicsSetEntry(const QString &Name, const QStringList &Folders);

// The fixed-name copies of the images the card writers use.
struct TFixedNameCopy {
    QString Folder;
    QString Prefix;
    QString FixedName;
};
QList<TFixedNameCopy> FixedNameCopies();
// Makes the fixed-name copies (verified); failures are skipped.
void MakeFixedNameCopies();
