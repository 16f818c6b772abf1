/*
 * Encodes an image as an 8-bit RGBA PNG with libpng, collecting the bytes in memory before writing
 * them out. AppendToBuffer receives the output and finds the QByteArray of WritePngRgba through
 * the io pointer. The file is opened after encoding succeeds, so a failed encode leaves an
 * existing file as it was.
 */
#include "stock/PngWriter.h"

#include <QFile>
#include <cstdio>
#include <png.h>
#include <vector>
#include <zlib.h>

namespace {
void AppendToBuffer(png_structp Png, png_bytep Data, png_size_t Length) {
    auto *Out = static_cast<QByteArray *>(png_get_io_ptr(Png));
    Out->append(reinterpret_cast<const char *>(Data), qsizetype(Length));
}
// Passed explicitly because libpng's default flush treats the io pointer as a FILE.
void NoFlush(png_structp) {}
} // namespace

bool WritePngRgba(const QString &FileName, const QImage &Image, QString &ErrStr) {
    const QImage Rgba = Image.convertToFormat(QImage::Format_RGBA8888); // straight alpha
    QByteArray Out;
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop Info = Png ? png_create_info_struct(Png) : nullptr;
    if (!Png || !Info) {
        png_destroy_write_struct(&Png, nullptr);
        ErrStr = QStringLiteral("Out of memory writing ") + FileName;
        return false;
    }
    std::vector<png_const_bytep> Rows(size_t(Rgba.height()));
    for (int Y = 0; Y < Rgba.height(); ++Y)
        Rows[size_t(Y)] = Rgba.constScanLine(Y);
    // libpng errors jump back here. Rows and Out exist before this point, so the jump doesn't skip
    // their destructors.
    if (setjmp(png_jmpbuf(Png))) {
        png_destroy_write_struct(&Png, &Info);
        ErrStr = QStringLiteral("Could not encode ") + FileName;
        return false;
    }
    png_set_write_fn(Png, &Out, AppendToBuffer, NoFlush);
    png_set_IHDR(Png, Info, png_uint_32(Rgba.width()), png_uint_32(Rgba.height()), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // With the up filter, a row equal to the one above becomes zeros, which Z_RLE packs as runs.
    png_set_filter(Png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_level(Png, 6);
    png_set_compression_strategy(Png, Z_RLE);
    png_write_info(Png, Info);
    png_write_image(Png, const_cast<png_bytepp>(Rows.data()));
    png_write_end(Png, nullptr);
    png_destroy_write_struct(&Png, &Info);

    QFile F(FileName);
    if (!F.open(QIODevice::WriteOnly | QIODevice::Truncate) || F.write(Out) != Out.size()) {
        ErrStr = QStringLiteral("Could not write ") + FileName;
        return false;
    }
    return true;
}
