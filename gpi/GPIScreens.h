#pragma once
// A graphical PI card read back for the card viewer. The card carries every screen whole: the
// PIS folder holds the chosen background with each symbol and arrow composed on it
// ("M" or "X" + arrow digit + nn + ".SZZ"), the J folders the system screens. A stop's screen
// is the image its CROSS.DAT code names, with the arrow of the direction when travelling arrows
// are shown (bit 5 of SU_Flags1) and without one otherwise.
#include "gpi/GPIRecords.h"
#include "imaging/CardPicture.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

class TGPICardScreens {
public:
    void Read(const QString &Root);

    QString Root;
    TGPISetup4 Setup;
    TCrossDat Cross;
    bool SetupGood = false, CrossGood = false;
    QList<int> Stops; // 1-50
    QStringList Problems;

    // The screen size of the card's model and orientation (KP-73 800 x 480, ZR-35 480 x 272;
    // turned for a vertical unit).
    QSize ScreenSize() const;
    // "PIS/M105.SZZ": the image of a stop in a direction (0 down, 1 up, 2 end of call).
    QString StopFile(int Stop, int Direction) const;
    // The system screens the card holds for its settings: JNCM.SZZ and the bare J screens.
    QStringList SystemFiles() const;
    // The screen drawn from File; a missing or damaged file gives a marked screen.
    QImage Render(const QString &File, QStringList &Files, QStringList &Problems) const;
};
