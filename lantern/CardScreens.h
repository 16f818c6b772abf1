#pragma once
// A lantern card read back for the card viewer: the car's settings from its SETUP.CFG, the stops
// whose PI pictures VIDEO.FLR holds, the advertisements of VIDEO.ADS in their rotation, and the
// screen of any stop and direction drawn from the card's own files through the composition the
// setup window's preview uses (ComposeLanternScreen).
//
//     TLanternCardScreens Card;
//     Card.Read(Root);                       // Card.Problems: what the whole card lacks
//     QStringList Files, Problems;
//     QImage Screen = Card.Render(5, pdUp, 0, Files, Problems);
//
// A file the screen needs that is missing or damaged is drawn as a marker naming it and listed
// in Problems; a damaged settings record is written across the top of every screen. Render may
// be called from several threads at once.
#include "lantern/Preview.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

class TLanternCardScreens {
public:
    // Reads what every screen shares; a card that cannot give its settings is still read (its
    // model and clock are then taken from the files it holds).
    void Read(const QString &Root);

    QString Root;
    TCardContext Context;
    TSetUp4 SU4;
    bool SetupGood = false;
    int GlowIndex = 0;
    QList<int> Stops;          // nn of L0nn/L1nn/L2nn or F0nn.WAV, ascending
    QList<int> Ads;            // nn of the advertisements C0nn in rotation order
    int AdMilliseconds = 5000; // how long each advertisement stays
    QStringList Problems;      // card-wide: the settings record, no stops

    // "VIDEO.FLR/L105.SZZ": the card file of a stop's PI picture (PNG for the TQN).
    QString PIFile(int Stop, int Direction) const;
    QString AdFile(int AdTurn) const;
    // Draws the screen; Files receives the card files it was drawn from, Problems those that
    // were missing or damaged (each line names the file).
    QImage Render(int Stop, int Direction, int AdTurn, QStringList &Files,
                  QStringList &Problems) const;

private:
    QString Ext() const;
    TScreenArea Area(const QString &File, QStringList &Files, QStringList &Problems) const;
    TScreenArea SharedArea(const QString &File, QStringList &Files, QStringList &Problems) const;
    QString FBanner;
    mutable QMutex FLock;
    mutable QHash<QString, CardPicture::TRead> FShared; // logo, ads, strip, glyphs
};

// The word of a direction in screen names: "down", "up", "eoc".
QString DirectionWord(int Direction);
