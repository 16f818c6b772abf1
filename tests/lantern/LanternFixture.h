#pragma once
// A small, complete source tree for lantern-line cars: the program's folders in the test's
// private HOME, with tiny pictures, prompts, templates and firmware in the places the card
// engines read them from. Every Prepare starts from empty folders.
#include <QString>
#include <QTemporaryDir>

class TLanternFixture {
public:
    bool Prepare();
    QString Error;
    QTemporaryDir Root; // scratch space of the test
};

// Writes a small 32-bit PNG with an alpha channel.
bool WriteSourcePng(const QString &Path, int Width, int Height, unsigned Colour);
