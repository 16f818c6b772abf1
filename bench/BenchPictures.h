#pragma once
// Deterministic sample pictures for the benchmarks: colour gradients with a soft-edged shape on
// a transparent ground, the kind of picture a PI symbol or an advertisement is.
#include <QImage>
#include <QString>

QImage BenchPicture(int Width, int Height, int Seed = 0);
// Saves the picture as an RGBA PNG at Path; false on failure.
bool SaveBenchPNG(const QImage &Picture, const QString &Path);
