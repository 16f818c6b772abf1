#pragma once
// Which firmware each device family has locally: every firmware image comes with a release-note
// text file whose name carries its version ("C_V04_12.TXT" is 4.12). The versions live in the
// shared variables below (0 = no firmware present); the update check compares server versions
// with them and the setup windows show them.
#include "app/UpdateRules.h"
#include "common/PCommon.h"

#include <QList>
#include <QString>
#include <QStringList>

// One device family: where its text file lies, how its name begins, and where the firmware
// window shows it.
struct TFirmwareFamily {
    double *Version;
    bool InGPIFolder;  // GPIFirmwareDir instead of FirmwareDir
    QString Prefix;    // file name begins with it, ignoring case
    QString Caption;   // text of its caption in the firmware window
    QString LabelName; // version label
    QString MemoName;  // release-note memo
};

// The seven families in the order QV-64, WQZ-2, WQZ-3, TQN, RFG-H, ZR-35, KP-73.
const QList<TFirmwareFamily> &FirmwareFamilies();

// The version in a release-note file name: characters 4-5 and 7-8 of the name joined with a
// decimal point, read with "." whatever the locale; 0 when they do not form a number. When
// Lines is given it is cleared and then receives the file's lines.
double FirmwareFileVersion(const QString &FilePath, QStringList *Lines = nullptr);

// Release notes per family, in the order of FirmwareFamilies().
struct TFirmwareNotes {
    QList<QStringList> Lines = QList<QStringList>(7);
};

// Sets the seven versions to 0, then reads every "*.TXT" file of FirmwareDir and GPIFirmwareDir
// whose name begins with a family's prefix; the last file listed of a family wins. Notes, when
// given, receive each family's release-note lines.
void DisplayFirmwareVer(TFirmwareNotes *Notes = nullptr);

// A version as the labels show it: "0" within 0.01 of zero, else two decimals with ".".
QString FirmwareVersionText(double Version);

// The current versions for the update check.
TFirmwareVersions CurrentFirmwareVersions();
