#pragma once
// Taking over a unit's configuration from its card into one car of a site: the records, the
// logo, the advertisement and PI lists and the location message. The kind of card is decided by
// what it holds: a new-format card (ID.DAT with its records and lists, written by a profile
// write, with or without the site archive a Quick Import leaves out) or an older unit's card
// (ID.TXT, SETUP.DAT, SETUP2.DAT and the two ".adt" tables).
//
// The card is only read, where it is (a mounted card's folder, or a card image through the FAT
// reader): the few files the conversion needs go into a private scratch folder first. The car's
// new contents are made in a copy of the car beside the site store and swapped in whole at the
// end, so a failed or killed import leaves the car as it was (RecoverCardImports finishes or
// rolls back a killed one at the next start, lantern/CarSwap.h). Numbers from the card (the car
// number, list indexes) are read as numbers and checked; names from the card become file names only
// after the valid-name test. A list the card lacks, or one that cannot be read (damaged, or an
// older unit's table the reader refuses), is rebuilt from the card's folders with a message;
// nothing from the card ends the program.
//
//     TSiteConverter Converter(Data);                // the run's data module
//     auto Files = Card->Reader(Err);                 // Card: the TCardVolume
//     TConvertJob Job{QString(), Site, Group, Car, nullptr, Files.get()};
//                                                     // or {CardRoot, Site ...}: a folder
//     TLanternRecords Records;                        // receives the converted records
//     TConvertResult Result;
//     if (!Converter.ConvertSite(Job, Records, &Progress, Result, Err)) ...
//
// Questions (a stand-alone card into a group of several cars) go through the dialog service;
// the choices a window offers while converting (logo border, custom advertisement names) go
// through IConvertChoices, whose defaults are what an unattended import takes. Information on
// the way (the card's car number) is a notice (ShowNotice): it holds the conversion up only
// where the dialog service makes it wait.
//
// A window may run the conversion on a worker thread (common/ui/WorkerProgress.h): the data
// module's tables are then handled only through the progress object's OnOwnerThread, and the
// choices must reach the window's thread by themselves.
#include "common/Progress.h"
#include "lantern/LanternRecords.h"

#include <QString>
#include <QStringList>

class TDM;
class TCardReader;

enum class TCardKind { None, NewFormat, QuickImport, OldFormat };

// The kind of card under Root, decided by its files (looked up ignoring case).
TCardKind CardKindOf(const QString &Root);
TCardKind CardKindOf(const TCardReader &Card);
// The same from the names of the files in the card's root folder (TCardVolume::RootFileNames).
TCardKind CardKindOfNames(const QStringList &RootFiles);

class IConvertChoices {
public:
    virtual ~IConvertChoices() = default;
    // The logo of a new-format card as read from its device bitmap (a BMP): true cuts its
    // 10-pixel border, false scales the whole logo ("Remove Logo Border").
    virtual bool RemoveLogoBorder(const QString &LogoBmp) {
        (void)LogoBmp;
        return false;
    }
    // A custom advertisement of the card (Preview: its picture as a PNG; CardName: the name the
    // card's list gives it, may be empty): the name to save it under in the advertisement
    // library, or an empty text to leave the slot without a picture of its own.
    virtual QString AdName(const QString &Preview, const QString &Proposed,
                           const QString &CardName) {
        (void)Preview, (void)CardName;
        return Proposed;
    }
};

struct TConvertJob {
    QString CardRoot; // a readable folder holding the card's files (when Card is not given)
    QString Site;
    int Group = 1;
    int Car = 0; // the car chosen; the card's own car number may change it
    IConvertChoices *Choices = nullptr;
    const TCardReader *Card = nullptr; // the card's files where they are (TCardVolume::Reader)
};

struct TConvertResult {
    TCardKind Kind = TCardKind::None;
    int Car = 0;        // the car converted into
    QString CurPath;    // its folder
    int ADs = 0;        // rows of its advertisement list
    int Stops = 0;      // rows of its PI list
    QStringList NewAds; // names added to the advertisement library
    TOldCardInfo Info;  // identity texts of an older card
};

namespace ConvertText {
inline const QString AdListMissing =
    QStringLiteral("The AD list does not exist,\r\nrecreating list from files.");
inline const QString PIListMissing =
    QStringLiteral("The PI list does not exist,\r\nrecreating list from defaults.");
inline const QString AdTableProblem =
    QStringLiteral("There was a problem opening the AD table!\r\nThe error was:  ");
inline const QString PITableProblem =
    QStringLiteral("There was a problem opening the PI table!\r\nThe error was:  ");
inline const QString StandAloneQuestion =
    QStringLiteral("This card is from a stand-alone unit.\r\nThe other cars of this group\r\n"
                   "will be removed.\r\n\r\nDo you want to continue?");
inline const QString LoadError = QStringLiteral("Error loading the profile!");
} // namespace ConvertText

// The standard advertisement names of older cards ("One.bmp" ... "Twenty.bmp").
const QStringList &OldStandardAdNames();
// The NAME of an older card's advertisement row Row (from 1) whose file is FileName when it is a
// standard name: its number counted from 1, as two digits, or empty when it is the row's own.
// False for any other file name (a custom advertisement).
bool OldStandardAdName(const QString &FileName, int Row, QString &Name);
// The PI name text of an older card's Display text at stop StopNo (before the PI list lookup).
QString OldDisplayName(const QString &Display, int StopNo);
// Highest number nn >= 1 of the card files Prefix + nn (Prefix "C0", "F0", "L0" ...) in Folder,
// or among the file names FileNames of a card folder.
int HighestCardIndex(const QString &Folder, const QStringList &Prefixes);
int HighestCardIndex(const QStringList &FileNames, const QStringList &Prefixes);

// The scratch site "Quick Import" made afresh: group 1 "Generic" with its stand-alone car 0 and
// the car's defaults, ready for a conversion into (QuickImportSite, 1, 0).
bool PrepareQuickImport(TDM &Data, QString &ErrStr);

class TSiteConverter {
public:
    explicit TSiteConverter(TDM &Data) : FData(Data) {}

    // The conversion. False with the reason (already shown through the dialog service when it
    // is a message of the conversion); ErrStr empty when the user declined.
    bool ConvertSite(const TConvertJob &Job, TLanternRecords &Records, IProgress *Progress,
                     TConvertResult &Result, QString &ErrStr);

private:
    TDM &FData;
};
