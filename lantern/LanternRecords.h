#pragma once
// The setup records of the car that is open, and the operations that read, write and default
// the four record files of its folder (ID.DAT, SETUP.CFG, SETUP.DAT, SETUP2.DAT), plus the
// conversion of an old card's records into the current layout.
#include "lantern/SetupRecords.h"

#include <QString>
#include <QStringList>

// The identity values an old card's ID.TXT carries besides the serial.
struct TOldCardInfo {
    QString StateID, Address, Dealer, ControllerName;
    int Stops = 10;
};

class TLanternRecords {
public:
    TLanternRecords();

    TIDRec IDR;
    TSetUp SU;
    TSetUp2 SU2;
    TSetUp2Old SU2O;
    TSetUp4 SU4;

    // Group and car whose serial and extension number the defaults carry.
    int CurGroup = 1;
    int CurCar = 0;

    // Reads ID.DAT and SETUP.CFG of a car folder. When LoadDefaults is set, or either file is
    // missing, the defaults are written instead (WriteDefFiles). A record file of the wrong size
    // is not overwritten: the result is false with a message naming it, the records hold the
    // defaults in memory and the folder is left as it was.
    bool ReadSUs(const QString &SourcePath, bool LoadDefaults, QString &ErrStr);

    // Writes the four record files, each replaced whole.
    bool WriteSUs(const QString &DestPath, QString &ErrStr);

    // Sets the defaults of a new car (CurGroup, CurCar), writes them and copies the template
    // files of CustomDir/SITE into the folder. False with "Error creating the profile!" when a
    // template is missing or cannot be copied.
    bool WriteDefFiles(const QString &DestPath, QString &ErrStr);
    void SetDefaults();

    // Converts the records of an old card (SETUP.DAT, SETUP2.DAT, the lines of ID.TXT) into the
    // current layout for group Group, car Car. Line 0 of IDLines becomes the new serial.
    bool ConvertOldCard(const QByteArray &SetupDat, const QByteArray &Setup2Dat,
                        QStringList &IDLines, int Group, int Car, TOldCardInfo &Info,
                        QString &ErrStr);
};

inline const QStringList LanternRecordFiles{QStringLiteral("ID.DAT"), QStringLiteral("SETUP.CFG"),
                                            QStringLiteral("SETUP.DAT"),
                                            QStringLiteral("SETUP2.DAT")};
// Files every new car folder receives from CustomDir/SITE.
inline const QStringList CarTemplateFiles{QStringLiteral("ads1.abs"), QStringLiteral("pis1.abs"),
                                          QStringLiteral("S033.WAV"), QStringLiteral("I001.PNG")};
inline const QString ProfileCreateError = QStringLiteral("Error creating the profile!");

// The controller word of an old card's controller name (see ConvertOldCard).
int OldCardController(const QString &Name, bool NumberedWithoutAlpha);
