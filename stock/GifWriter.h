#pragma once
// A small GIF89a writer for the shipped animations: one global 256-colour palette, one full-size
// frame per picture, a fixed delay, optional endless looping. The output depends only on the
// frames and the palette, so the same frames always give the same bytes.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRgb>
#include <QString>

struct TGifAnimation {
    QList<QImage> Frames; // all of one size; any format
    QList<QRgb> Palette;  // up to 256 colours; pixels map to the nearest one
    int DelayCentiseconds = 10;
    bool Loop = true; // false: the animation plays once and rests on its last frame
};

// Encodes the animation; empty on bad input (no frames, mixed sizes, empty or oversized palette).
QByteArray EncodeGif(const TGifAnimation &Animation, QString &ErrStr);
bool WriteGif(const QString &FileName, const TGifAnimation &Animation, QString &ErrStr);
