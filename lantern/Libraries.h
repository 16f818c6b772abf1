#pragma once
// The car's PI and advertisement lists as the "ADs/PIs" tab edits them, and the picture
// libraries the technician fills: custom advertisements imported into AdsSrcDir and the car's
// logo (I001.PNG in the car folder). Everything here works on files and tables only, so the
// window and the tests call the same rules.
//
// Count changes: SetStopCount / SetAdCount delete rows from the end or append empty rows
// (IDX = count + 1) until the list has the asked number; SetAdCount also keeps SU_AD_MAX equal
// to the advertisement rows. Imports write the new picture beside the old one and replace it
// only once the new file is complete, so a failed import leaves the library as it was.
#include "lantern/SetupRecords.h"

#include <QList>
#include <QString>

class TTable;

inline constexpr int MinStops = 2, MaxStops = 50, MinAds = 1, MaxAds = 50;
// The size of a library advertisement and of the car's logo picture.
inline constexpr int LibAdWidth = 960, LibAdHeight = 800, LogoWidth = 320, LogoHeight = 232;

// Brings the slot list (IDX, NAME) to Count rows (clamped to Min..Max).
bool SetSlotCount(TTable &Table, int Count, int Min, int Max, QString &ErrStr);
bool SetStopCount(TTable &PIs, int Count, QString &ErrStr);
// As SetSlotCount for the advertisements; SU_AD_MAX takes the resulting row count.
bool SetAdCount(TTable &Ads, TSetUp4 &SU4, int Count, QString &ErrStr);
// The IDX of the rows that bringing the list down to Count rows would delete and that hold a
// choice (a NAME): what the technician is asked about before they go.
QList<int> AssignedRowsLost(const TTable &Table, int Count);

// Whether the import name edit's text may be saved as a library advertisement: a plain file
// name of at most 20 characters that is not a number 1-28 (the standard advertisements).
bool AdNameSavable(const QString &Name);
// Imports one PNG or BMP as AdsSrcDir/<Name>.PNG at 960 x 800. An existing picture of that name
// is replaced only when the new one is complete.
bool ImportAdPicture(const QString &Source, const QString &Name, QString &ErrStr);

// The car's logo from a PNG: CurPath/I001.PNG at 320 x 232.
bool ImportLogoPNG(const QString &Source, const QString &CurPath, QString &ErrStr);
// The car's logo from an older card's VIDEO.SYS/I001.SZZ: decoded, the 10-pixel border cut away
// when RemoveBorder, resized to 288 x 200 and placed at (16, 16) on
// CustomDir/TEMPLATES/LOGO-BLANK.PNG, giving CurPath/I001.PNG.
bool ImportLogoSZZ(const QString &SZZ, const QString &CurPath, bool RemoveBorder, QString &ErrStr);
// Removes the car's own logo so the template logo applies again.
bool RestoreDefaultLogo(const QString &CurPath, QString &ErrStr);
