#pragma once
// Writing a refuge unit's card: the card is formatted with the unit's label (FAT32 from 2 GiB
// up), then receives the site archive ("PROFILE_RFG_" + site + ".ZIP"), the group's profile
// (ID.DAT, SETUP.CFG, pis1.abs), the firmware QV64RFG.ROM, the system prompts (PROMPTS.SYS) and
// the floor prompt of the unit's stop (PROMPTS.FLR/F0nn.WAV). Every file that could not be put
// on the card is named in the final message; a card without firmware says so.
//
//     TRefugeCardWriter Writer;
//     auto Card = TCardVolume::Open(CardDrive, Err);
//     TRefugeJob Job{Site, Group, GroupName, Stop, &Records};
//     Writer.WriteProfile(*Card, Job, Data, &Progress, Err);   // Writer.Missing: what is not there
#include "common/Progress.h"
#include "data/DataMod.h"
#include "lantern/CardWriter.h"
#include "media/CardVolume.h"
#include "refuge/RefugeRecords.h"

#include <QString>
#include <QStringList>

struct TRefugeJob {
    QString Site;
    int Group = 1;
    QString GroupName;
    int Stop = 1;
    TRefugeRecords *Records = nullptr; // the open group's records, set to the stop
};

namespace RefugeText {
inline const QString FormatQuestion =
    QStringLiteral("This will Format the destination drive!\r\nDo you still want to proceed?");
inline const QString Done =
    QStringLiteral("Write Process Completed!\r\nSafely Eject the SD\r\nBEFORE removing it!");
inline const QString NoFirmware =
    QStringLiteral("No firmware (QV64RFG.ROM) was written:\r\nthe unit keeps the firmware it has.");
inline const QString NotWritten = QStringLiteral("These files could NOT be written:");
} // namespace RefugeText

// "PROFILE_RFG_" + site + ".ZIP".
QString RefugeArchiveName(const QString &Site);
// The folder of a refuge group: RFGSitesDir/site/group.
QString RefugeGroupFolder(const QString &Site, int Group);

class TRefugeCardWriter {
public:
    // Size to assume when the card's size cannot be read yet (a card image about to be made).
    qint64 SizeHint = 0;
    // What the error panel lists: sources, destinations and the copy log.
    TCardCopyErrors Errors;
    bool ShowErrors = false;
    // Files of the profile that are not on the card, and whether the firmware is missing.
    QStringList Missing;
    bool FirmwareMissing = false;

    // False when the user declined, the format failed or the card could not be completed
    // (ErrStr holds the message already shown). True once the card is committed, also when
    // Missing names files that could not be written (the final message names them). Data's
    // tables are handled through Progress's OnOwnerThread (the caller's thread).
    bool WriteProfile(TCardVolume &Card, const TRefugeJob &Job, TDM &Data, IProgress *Progress,
                      QString &ErrStr);

    // The final message for what was written.
    QString CompletionText() const;

private:
    bool FormatCard(TCardVolume &Card, IProgress *Progress, QString &ErrStr);
    bool WriteArchive(const QString &Root, const QString &Site, IProgress *Progress,
                      QString &ErrStr);
    void TransferProfile(const QString &Root, const QString &CurPath, IProgress *Progress);
    void CopyListed(const QString &Source, const QString &Target, const QString &Shown);
};
