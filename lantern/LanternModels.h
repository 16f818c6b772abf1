#pragma once
// The lantern-line models with their card labels, the controller makes, the glow colours and the
// picture sizes of each model's screen areas.
#include <QRgb>
#include <QSize>
#include <QString>
#include <QStringList>

// Model selector index 0-5; HardwareVer is index + 1.
enum TLanternModel { lmAC = 0, lmDC = 1, lmWQZ = 2, lmWQZ2 = 3, lmWQZ3 = 4, lmTQN = 5 };
inline constexpr int LanternModelCount = 6;

struct TLanternModelInfo {
    QString Item;        // text of the model selector
    QString ShortName;   // "QV-64-AC" ...
    int LineModelNo;     // board family 1-6
    QString VolumeLabel; // label of a profile card
};
const TLanternModelInfo &LanternModelInfo(int Index); // index clamped to 0-5
// The model index of a HardwareVer word (1-6); out-of-range values give QV-64-WQZ-3.
int ModelIndexOfHardware(int HardwareVer);

// Label of cards written by the single-file exports.
inline const QString UpdateVolumeLabel = QStringLiteral("UPDATE__WQZ");
// True for every label a lantern-line or refuge card may carry.
bool IsLanternCardLabel(const QString &Label);

// The confirmation asked before a profile card is formatted for this model.
QString ProfileWriteConfirmation(int ModelIndex);

// Controller makes: item index + 1 is the Controller word.
QStringList ControllerNames();

// Background glow colours 0-15.
struct TGlowColour {
    QString Name;
    QRgb Colour;
};
const TGlowColour &GlowColour(int Index); // index clamped to 0-15

// Picture sizes of the screen areas for one model and display.
struct TPictureSizes {
    QSize PI, Ad, Logo, LargeIcon, SmallIcon, AdBackground, ClockStrip;
};
// ModelIndex 5 is the TQN; Use10 its 10-inch display; Clock the clock strip under the ads.
TPictureSizes PictureSizes(int ModelIndex, bool Use10, bool Clock);
