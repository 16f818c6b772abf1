/*
 * Keeps the rules and texts for drives that other code shares: the selector's item text, messages
 * about unusable cards, and checks on mount points and labels. It also finds a drive by its id in
 * a given source. The default source joins the system's drives with the registered card images,
 * unless another source has been installed in its place.
 */
#include "media/DriveInfo.h"

#include "media/CardImages.h"
#include "media/LsblkSource.h"
#include "media/UDisksSource.h"

QString DriveItemText(const TDriveInfo &Drive) {
    return Drive.Id + QStringLiteral(": [") + Drive.Label + QStringLiteral("]");
}

// Undoes DriveItemText. In "sdb1: [MYCARD]" Sep is 4 and the size 14, so the label is the 14 - 4 -
// 4 = 6 characters from position 7. The first ": [" splits, so a label may contain that text but
// an id may not. Id and Label stay unchanged on false.
bool SplitDriveItemText(const QString &Text, QString &Id, QString &Label) {
    const qsizetype Sep = Text.indexOf(QStringLiteral(": ["));
    if (Sep <= 0 || !Text.endsWith(QLatin1Char(']')))
        return false;
    Id = Text.left(Sep);
    Label = Text.mid(Sep + 3, Text.size() - Sep - 4);
    return true;
}

QString DriveKindText(const TDriveInfo &Drive) {
    return Drive.NeedsFormat ? Drive.FatType + QStringLiteral(" - needs a format") : Drive.FatType;
}

QString WriteProtectedText(const QString &Id) {
    return QStringLiteral("The card %1 is write-protected.\r\nSlide the lock switch on its side "
                          "away from \"Lock\", insert it again and repeat.")
        .arg(Id);
}

QString NeedsFormatText(const TDriveInfo &Drive) {
    return QStringLiteral("The card %1 holds an %2 file system, which the units cannot read.\r\n"
                          "Format it (a card write formats it) before it is used as a card.")
        .arg(Drive.Id, Drive.FatType);
}

// Anything not below one of these folders counts as a system mount, an empty string included. The
// size test makes "/media/" itself a system mount too, while "/media/CARD" is not.
bool IsSystemMountPoint(const QString &Point) {
    for (const char *Safe : {"/media/", "/run/media/", "/mnt/"})
        if (Point.startsWith(QLatin1String(Safe)) && Point.size() > int(qstrlen(Safe)))
            return false;
    return true;
}

QString CleanDriveText(const QString &Text) {
    QString Out;
    Out.reserve(Text.size());
    for (QChar C : Text) {
        const QChar::Category Cat = C.category();
        if (Cat == QChar::Other_Control || Cat == QChar::Other_Format ||
            Cat == QChar::Other_NotAssigned || Cat == QChar::Separator_Line ||
            Cat == QChar::Separator_Paragraph)
            continue;
        Out.append(C);
    }
    // Runs after the filter, so spaces that stood before a dropped character go too: "CARD ",
    // followed by a line feed, becomes "CARD". Leading spaces stay.
    while (Out.endsWith(QLatin1Char(' ')))
        Out.chop(1);
    return Out;
}

// An empty label passes, and lower case is not refused.
bool CheckVolumeLabel(const QString &Label, QString &ErrStr) {
    if (Label.size() > 11) {
        ErrStr = QStringLiteral("The volume label \"%1\" is longer than 11 characters.").arg(Label);
        return false;
    }
    static const QString Forbidden = QStringLiteral("\"*+,./:;<=>?[\\]|");
    for (QChar C : Label) {
        if (C.unicode() < 0x20 || C.unicode() == 0x7F || Forbidden.contains(C) ||
            C.unicode() > 0xFF) {
            // The label is cleaned for the message because the refused character may itself be a
            // control character.
            ErrStr = QStringLiteral("The volume label \"%1\" holds a character a FAT label cannot "
                                    "hold.")
                         .arg(CleanDriveText(Label));
            return false;
        }
    }
    return true;
}

bool FindDriveInfo(IDriveSource &Source, const QString &Id, TDriveInfo &Drive, QString &ErrStr) {
    QList<TDriveInfo> Drives;
    QString ListErr;
    // The list is searched even when the source reports failure, because it may be partly filled:
    // TSystemDriveSource still adds the card images when listing the system's drives fails.
    // ListErr matters only if the id is not found.
    const bool Listed = Source.ListDrives(Drives, ListErr);
    for (const TDriveInfo &D : Drives) {
        if (D.Id.compare(Id, Qt::CaseInsensitive) == 0) {
            Drive = D;
            return true;
        }
    }
    ErrStr = Listed ? QStringLiteral("The drive %1 is not present.").arg(Id) : ListErr;
    return false;
}

namespace {

// The removable drives of the system and the registered card images, in that order.
class TSystemDriveSource : public IDriveSource {
public:
    bool ListDrives(QList<TDriveInfo> &Drives, QString &ErrStr) override {
        Drives.clear();
        // Only this result and its ErrStr reach the caller; trouble with the images must not make
        // the real drives look unavailable.
        const bool Ok = ListSystemDrives(Drives, ErrStr);
        QList<TDriveInfo> Images;
        QString ImageErr;
        TCardImageSource().ListDrives(Images, ImageErr);
        Drives += Images;
        return Ok;
    }
    // Images change only through the program itself, which lists them afresh when it adds one.
    bool AnnouncesChanges() override { return UDisks::ServiceAvailable(); }
};

TSystemDriveSource SystemSource;
IDriveSource *Installed = nullptr;

} // namespace

IDriveSource &DefaultDriveSource() {
    return Installed ? *Installed : SystemSource;
}

// Source is not owned and must outlive its use here. Null brings back SystemSource, and passing
// the returned pointer in again restores the earlier state.
IDriveSource *SetDefaultDriveSource(IDriveSource *Source) {
    IDriveSource *Previous = Installed;
    Installed = Source;
    return Previous;
}
