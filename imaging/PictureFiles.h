#pragma once
// File checks and size rules shared by the picture operations.
#include "imaging/ScratchMemory.h"

#include <QByteArray>
#include <QString>

namespace PictureFiles {

// True when the folder that would hold FileName exists.
bool FolderOfExists(const QString &FileName);
// The checks every operation starts with: the source file exists and so does the destination's
// folder; false with the operation's message otherwise.
bool CheckPaths(const QString &Source, const QString &Dest, QString &Message);
// True when both names are the same text or name the same existing file (another spelling of
// the path, a link): writing one would destroy the other.
bool SameFile(const QString &First, const QString &Second);
bool ReadAll(const QString &FileName, QByteArray &Bytes);
// The same into Memory: Bytes then refers to Memory's block, so it is valid only while Memory
// is kept and not reserved again.
bool ReadAll(const QString &FileName, PictureMemory::TScratch &Memory, QByteArray &Bytes);
// Removes an existing file; true when none is left.
bool RemoveExisting(const QString &FileName);

// The colour type of PNG file bytes (0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA); -1 when
// the bytes do not start like a PNG picture.
int PNGColourType(const QByteArray &Bytes);
inline bool PNGHasAlpha(int ColourType) {
    return ColourType == 4 || ColourType == 6;
}

// The requested size of a resize with its -1 sides worked out from the source proportions
// (width first), rounding halves to even.
void ProportionalSize(int SourceWidth, int SourceHeight, int &Width, int &Height);
// Largest side a resize may produce.
constexpr int MaxSide = 32767;
bool ValidSize(int Width, int Height);
QString InvalidSizeText(int Width, int Height);

} // namespace PictureFiles
