#pragma once
// The graphical PI card: its layout, volume labels, the images chosen for each screen folder,
// the background package of a custom background, and the engines that write a card and read
// one back. The window and the plv tool drive the same engines.
#include "common/Progress.h"
#include "gpi/GPIRecords.h"

#include <QString>
#include <QStringList>

class TCardVolume;

namespace GPICard {
inline const QString ZR35Label = QStringLiteral("ZR-35___PLV");
inline const QString KP73Label = QStringLiteral("KP-73___WQZ");

inline const QString NotValidCard = QStringLiteral("This is NOT a valid\r\nGraphical PI SD card!");
inline const QString SaveFailed = QStringLiteral("Error saving some files, aborted!");
inline const QString CopyProfileFailed = QStringLiteral("Error loading the profile!");
inline const QString WriteDone =
    QStringLiteral("Write Process Completed!\r\nSafely Eject the drive BEFORE removing it!");
inline const QString KP73FAT32Note = QStringLiteral(
    "NOTE: The SD card MUST\r\nbe an WQZ 2G card when\r\nUPGRADING firmware\r\nbelow v4.00!");
QString FormatFailed(const QString &Drive);

// Cards from 2 GiB up are formatted FAT32; an unknown size (0 or less) counts as large.
constexpr qint64 FAT32From = 2147483648LL;
bool UseFAT32(qint64 CardSize);

QString VolumeLabel(const TGPISetup4 &Setup);
bool IsGPILabel(const QString &Label);

// A background is custom unless its name is an integer below 29 (the standard "00"-"28").
bool IsCustomBackground(const QString &Name);
QString PackageName(const QString &Background);

// Firmware files of the model, in GPIFirmwareDir.
QStringList FirmwareFiles(bool KP73);

// The background (ADs) and system screens (Sys) folders of a model and orientation.
void GraphicsFolders(bool KP73, bool Horizontal, QString &Ads, QString &Sys);

// The masks copied into one screen folder: Arrows = travelling arrows shown, Symbol = the
// symbol shown on that screen, Service = one of the four service screens.
QStringList SelectionMasks(bool Arrows, bool Symbol, bool Service);

// One group of the transport copy: the source mask and the destination folder.
struct TCopyGroup {
    QString Source;
    QString Dest;
};
// The transport list of a profile: base files, firmware, the system screens and the PIS folder
// with the chosen background, all below Xport.
QList<TCopyGroup> TransportGroups(const TGPISetup4 &Setup, const QString &Background,
                                  const QString &Xport);

// Files of a background package, relative to GPICustomDir, in package order.
QStringList PackageFiles(const QString &Background);

// What a card write would miss, found before the card is touched: Missing names the profile
// files, pictures and screens without a source (the card is written without them and the
// write reports failure); Firmware names missing firmware files (a warning: a unit keeps its
// firmware when the card has none). False with ErrStr when the card cannot be made at all (the
// background has no device images on this computer).
bool CheckSources(const TGPISetup4 &Setup, const QString &Background, QStringList &Missing,
                  QStringList &Firmware, QString &ErrStr);
// The bytes the card's files take (sources of the transport list and the background package),
// each file rounded up to whole 4 KiB clusters.
qint64 ContentBytes(const TGPISetup4 &Setup, const QString &Background);
// A card image made for this content when no size was asked for: at least 256 MiB.
qint64 ImageSizeFor(qint64 ContentBytes);
} // namespace GPICard

// Writes a complete card for the profile in GPICurrentDir: makes the device images the computer
// has only as pictures (GPIImages::MakeMissingCardImages), formats Card with the model's label,
// builds the transport folder and copies it to the card, adds the background package for a
// custom background and commits the card. Setup is the saved profile, Background the name in
// stop row 0 (the stop table must be closed while the card is written). KnownSize stands in
// for the card's size when it cannot be read yet (a card image about to be created). Log gets
// the panel's log lines. Everything that can be checked (sources, the card's size) is checked
// before the card is formatted; only the files the layout names reach the card. False with the
// message to show in ErrStr, also when files of the profile were missing (all named; the rest
// is on the card). Warning receives a note that still counts as success (no firmware).
bool WriteGPICard(TCardVolume &Card, const TGPISetup4 &Setup, const QString &Background,
                  IProgress *Progress, QStringList &Log, QString &ErrStr, qint64 KnownSize = -1,
                  QString *Warning = nullptr);

// The first part of reading a card: checks the label and SETUP.CFG (NotValidCard otherwise),
// restores the background package into GPICustomDir and copies the root files into TempDir.
// Returns 0 when all went well; 1 when the card is not a graphical PI card (nothing changed);
// 2 when the card's record files or its background package are damaged (nothing changed); 3 when
// copying the profile into TempDir failed (what was copied is there). ErrStr holds the message.
int ReadGPICardFiles(TCardVolume &Card, IProgress *Progress, QStringList &Log, QString &ErrStr);
