#pragma once
// The program's icon, drawn rather than shipped: a lantern face with the up and down arrows and
// the floor number, in the sizes a desktop's menus and launchers ask for.
#include <QImage>
#include <QList>
#include <QString>

// The icon drawn at Size × Size pixels (transparent outside the rounded face).
QImage DrawProgramIcon(int Size);

// The sizes installed under hicolor/<size>x<size>/apps.
const QList<int> &ProgramIconSizes();

// Writes <Folder>/<size>x<size>/apps/<Name>.png for every size.
bool WriteProgramIcons(const QString &Folder, const QString &Name, QString &ErrStr);
