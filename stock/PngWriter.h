#pragma once
// Writes pictures as 8-bit RGBA PNG (colour type 6, the "32-bit" PNG the devices' picture chain
// demands) with one fixed row filter and a light compression level: the stock tree holds over a
// thousand pictures and is made at every build, and QImage's writer spends most of its time
// trying every filter on every row.
#include <QImage>
#include <QString>

bool WritePngRgba(const QString &FileName, const QImage &Image, QString &ErrStr);
