/*
 * Builds repeatable test pictures by computing each pixel from its position and Seed, and writes
 * them as PNG files.
 */
#include "bench/BenchPictures.h"

#include <QImageWriter>
#include <cmath>

QImage BenchPicture(int Width, int Height, int Seed) {
    QImage Out(Width, Height, QImage::Format_ARGB32);
    const double CX = Width / 2.0, CY = Height / 2.0, Radius = std::min(Width, Height) * 0.4;
    for (int Y = 0; Y < Height; ++Y) {
        auto *Row = reinterpret_cast<QRgb *>(Out.scanLine(Y));
        for (int X = 0; X < Width; ++X) {
            const double D = std::hypot(X - CX, Y - CY);
            // Opaque inside the circle, a 12-pixel soft edge, a faint ground outside.
            const double Coverage = std::clamp((Radius - D) / 12.0 + 0.5, 0.0, 1.0);
            // Alpha runs from 20 outside to 255 inside. On the circle itself D equals Radius, so
            // Coverage is 0.5 and Alpha 137.
            const int Alpha = int(20 + 235 * Coverage);
            // Each step of Seed shifts red by 37 and blue by 11, wrapping at 256.
            Row[X] = qRgba((X * 255 / Width + Seed * 37) & 0xFF, (Y * 255 / Height) & 0xFF,
                           ((X ^ Y) + Seed * 11) & 0xFF, Alpha);
        }
    }
    return Out;
}

bool SaveBenchPNG(const QImage &Picture, const QString &Path) {
    QImageWriter Writer(Path, "PNG");
    return Writer.write(Picture);
}
