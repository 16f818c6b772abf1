#pragma once
// Pictures read back from a card: an SZZ device bitmap or the opaque PNG of the QV-64-TQN, found
// by a case-insensitive name below the card root as the devices' FAT file systems do. Damaged
// files are refused with a reason, never half drawn, and a screen area whose file is missing or
// damaged gets a visible marker with the file's name.
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>

namespace CardPicture {
// What a card file could not give.
enum TState { Good = 0, Missing = 1, Damaged = 2 };

// Decodes the bytes of an SZZ file into a QImage::Format_RGB32 picture; null with Reason when
// the header is unusable or the file is shorter or longer than its picture.
QImage DecodeSZZ(const QByteArray &Bytes, QString &Reason);

// The path of Relative ("VIDEO.FLR/L005.SZZ", or a folder) below Root with each part matched
// ignoring case; empty when there is no such entry.
QString FindCardFile(const QString &Root, const QString &Relative);

struct TRead {
    QImage Picture; // RGB32; null unless State is Good
    TState State = Missing;
    QString Reason; // "missing", or why the file is damaged
};
// Reads Relative below Root: ".SZZ" as a device bitmap, ".PNG" as a picture file.
TRead Read(const QString &Root, const QString &Relative);

// The problem line of a file that could not be read: "VIDEO.FLR/L005.SZZ is missing" or
// "VIDEO.FLR/L005.SZZ is damaged: <reason>".
QString ProblemText(const QString &Relative, const TRead &Read);

// Draws the marker of a missing or damaged file over Area: a hatched red field, a frame, the
// word MISSING or DAMAGED and the file's name, fitted to the area.
void DrawMarker(QPainter &Painter, const QRect &Area, const QString &FileName, TState State);
} // namespace CardPicture
