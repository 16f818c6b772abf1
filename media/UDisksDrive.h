#pragma once
// Mounting, unmounting, formatting and safe removal of a card drive through the desktop's disk
// service (UDisks2), so a normal user can do them: the service asks for authorisation where its
// policy wants it. Each call looks the drive up afresh, refuses system and non-removable drives
// itself (no call ever reaches one), and turns the service's errors into messages for the user:
// authorisation refused, card removed, write-protected card, drive busy.
//     QString Err, Point;
//     if (!UDisks::Mount(QStringLiteral("sdb1"), Point, Err)) ... report Err
// Yield, when given, keeps a window alive while the service works.
#include "common/Progress.h"

#include <QString>
#include <QStringList>

namespace UDisks {

// Mounts the volume Id (where the service chooses); MountPoint gets the folder. A volume already
// mounted is left as it is.
bool Mount(const QString &Id, QString &MountPoint, QString &ErrStr, IProgress *Yield = nullptr);
// Unmounts the volume Id; true when it was not mounted.
bool Unmount(const QString &Id, QString &ErrStr, IProgress *Yield = nullptr);
// Formats the volume Id as FAT32 or FAT (FAT16) with Label (checked by the caller). A volume on a
// write-protected card is refused.
bool Format(const QString &Id, bool FAT32, const QString &Label, QString &ErrStr,
            IProgress *Yield = nullptr);
// Safe removal of the card that holds the volume Id: flushes and unmounts every volume of the
// card, then powers the card off (or ejects it where it cannot be powered off). Results gets one
// line per step and, last, "The card ... may now be removed safely.".
bool Eject(const QString &Id, QStringList &Results, QString &ErrStr, IProgress *Yield = nullptr);

} // namespace UDisks

// Safe removal of a card drive from a window's "Eject" button or plv card eject: through the disk
// service; where it is missing, flush and unmount with the system tools. Card images need nothing.
bool EjectCardDrive(const QString &Id, QStringList &Results, QString &ErrStr,
                    IProgress *Yield = nullptr);
