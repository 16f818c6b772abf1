// Picture conversion benchmarks: the SZZ pixel kernels against a plain memory copy of the same
// bytes, and the picture operations on files of the sizes the devices use.
#include "bench/BenchPictures.h"
#include "bench/StbResize.h"
#include "common/MemoryReuse.h"
#include "imaging/PNGDecode.h"
#include "imaging/PictureOps.h"
#include "imaging/SZZ.h"
#include "imaging/SZZPixels.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {

constexpr int PanelWidth = 800, PanelHeight = 480;

// Created on first use and removed with its files when the program exits. The benchmarks share it,
// so each one uses file names of its own.
QTemporaryDir &Scratch() {
    static QTemporaryDir Dir;
    return Dir;
}
QString ScratchFile(const char *Name) {
    return Scratch().filePath(QLatin1String(Name));
}

// The picture the SZZ writer converts: 24-bit colour held one word per pixel.
const QImage &Panel() {
    // Built once, on the first call; the benchmarks make that call before their timed loops.
    static const QImage Picture =
        BenchPicture(PanelWidth, PanelHeight).convertToFormat(QImage::Format_RGB32);
    return Picture;
}

// The baseline for the pixel kernels. The library may call a benchmark function several times
// while it settles the number of iterations, so code before the loop can run again but is not
// timed.
void BM_Memcpy_Panel(benchmark::State &State) {
    const QImage &In = Panel();
    const size_t Bytes = size_t(In.sizeInBytes());
    std::vector<uchar> Out(Bytes);
    for (auto _ : State) {
        std::memcpy(Out.data(), In.constBits(), Bytes);
        // Together these two calls make the compiler treat the output as read, so the copy cannot
        // be dropped as unused.
        benchmark::DoNotOptimize(Out.data());
        benchmark::ClobberMemory();
    }
    // One pass counts 800 * 480 * 4 = 1,536,000 bytes.
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Bytes));
}
BENCHMARK(BM_Memcpy_Panel);

void BM_SZZEncode_Panel(benchmark::State &State) {
    const QImage &In = Panel();
    // The encoded form takes two bytes per pixel, 768,000 for the panel.
    std::vector<uchar> Out(size_t(2 * In.width() * In.height()));
    const int Count = In.width() * In.height(); // the rows of an RGB32 picture are contiguous
    for (auto _ : State) {
        int NonBlack =
            SZZPixels::Encode(reinterpret_cast<const quint32 *>(In.constBits()), Out.data(), Count);
        benchmark::DoNotOptimize(NonBlack);
        benchmark::ClobberMemory();
    }
    // Input bytes, so the rate compares with the memory copy above.
    State.SetBytesProcessed(int64_t(State.iterations()) * In.sizeInBytes());
}
BENCHMARK(BM_SZZEncode_Panel);

void BM_SZZDecode_Panel(benchmark::State &State) {
    const int Count = PanelWidth * PanelHeight;
    std::vector<uchar> In(size_t(2 * Count));
    // Encodes the panel once, outside the timing, so the decoder gets real encoded data.
    SZZPixels::Encode(reinterpret_cast<const quint32 *>(Panel().constBits()), In.data(), Count);
    std::vector<quint32> Out(static_cast<size_t>(Count));
    for (auto _ : State) {
        int NonBlack = SZZPixels::Decode(In.data(), Out.data(), Count);
        benchmark::DoNotOptimize(NonBlack);
        benchmark::ClobberMemory();
    }
    // Counts the encoded input, 768,000 bytes a pass. That is half of what the encoder counts for
    // the same pixels, so at equal rates decoding takes half the time.
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(In.size()));
}
BENCHMARK(BM_SZZDecode_Panel);

// Whole-file operations, including decoding and encoding of the files.

void BM_BMPToSZZ_Panel(benchmark::State &State) {
    const QString Bmp = ScratchFile("panel.bmp"), Szz = ScratchFile("panel.SZZ");
    // The source is written once before the loop; each pass then converts the file again.
    Panel().save(Bmp, "BMP");
    TSZZResult R;
    QString Message;
    for (auto _ : State)
        benchmark::DoNotOptimize(BMPToSZZ(Bmp, Szz, 0, 0, R, Message));
}
BENCHMARK(BM_BMPToSZZ_Panel)->Unit(benchmark::kMillisecond);

void BM_SZZToBMP_Panel(benchmark::State &State) {
    const QString Bmp = ScratchFile("panel2.bmp"), Szz = ScratchFile("panel2.SZZ");
    Panel().save(Bmp, "BMP");
    TSZZResult R;
    QString Message;
    // Produces the SZZ file that the loop reads. The loop writes its result over the BMP, which is
    // no longer needed as input.
    BMPToSZZ(Bmp, Szz, 0, 0, R, Message);
    for (auto _ : State)
        benchmark::DoNotOptimize(SZZToBMP(Szz, Bmp, 0, 0, R, Message));
}
BENCHMARK(BM_SZZToBMP_Panel)->Unit(benchmark::kMillisecond);

void BM_ResizePNG_960x800_to_490x384(benchmark::State &State) {
    const QString Src = ScratchFile("big.png"), Dst = ScratchFile("big-resized.png");
    // Making and saving the source stays outside the timing, as in the other file benchmarks.
    SaveBenchPNG(BenchPicture(960, 800), Src);
    int W = 0, H = 0;
    QString Message;
    for (auto _ : State)
        benchmark::DoNotOptimize(ResizePNG(Src, Dst, 490, 384, W, H, Message));
}
BENCHMARK(BM_ResizePNG_960x800_to_490x384)->Unit(benchmark::kMillisecond);

// The device picture chain on one file: read, decode, resize, flatten, write the SZZ.
void BM_PNGToSZZ_960x800_to_490x384(benchmark::State &State) {
    const QString Src = ScratchFile("chain.png"), Dst = ScratchFile("CHAIN.SZZ");
    // Same source size and target size as the resize benchmark above, so the two times can be set
    // side by side.
    SaveBenchPNG(BenchPicture(960, 800), Src);
    TSZZResult R;
    QString Message;
    for (auto _ : State)
        benchmark::DoNotOptimize(PNGToSZZ(Src, Dst, 490, 384, 0x102030, R, Message));
}
BENCHMARK(BM_PNGToSZZ_960x800_to_490x384)->Unit(benchmark::kMillisecond);

void BM_DecodePNG_960x800(benchmark::State &State) {
    const QString Src = ScratchFile("decode.png");
    SaveBenchPNG(BenchPicture(960, 800), Src);
    QFile F(Src);
    F.open(QIODevice::ReadOnly);
    // The file is read into memory beforehand, so the loop times decoding without file access.
    const QByteArray Bytes = F.readAll();
    for (auto _ : State)
        benchmark::DoNotOptimize(PNGDecode::Decode(Bytes));
}
BENCHMARK(BM_DecodePNG_960x800)->Unit(benchmark::kMillisecond);

void BM_ResampleCubic_960x800_to_490x384(benchmark::State &State) {
    // Works on a picture in memory, so the time is that of resampling alone, without PNG decoding
    // or encoding.
    const QImage In = BenchPicture(960, 800);
    for (auto _ : State)
        benchmark::DoNotOptimize(PictureKernels::ResampleCubic(In, 490, 384));
}
BENCHMARK(BM_ResampleCubic_960x800_to_490x384)->Unit(benchmark::kMillisecond);

void BM_StbResampleCubic_960x800_to_490x384(benchmark::State &State) {
    // The same input and target size as in the benchmark above, so the two resamplers compare
    // directly.
    const QImage In = BenchPicture(960, 800);
    for (auto _ : State)
        benchmark::DoNotOptimize(StbResampleCubic(In, 490, 384));
}
BENCHMARK(BM_StbResampleCubic_960x800_to_490x384)->Unit(benchmark::kMillisecond);

void BM_FlattenPNG_490x384(benchmark::State &State) {
    const QString Src = ScratchFile("flat.png"), Dst = ScratchFile("flat.bmp");
    SaveBenchPNG(BenchPicture(490, 384), Src);
    int W = 0, H = 0;
    QString Message;
    for (auto _ : State)
        benchmark::DoNotOptimize(FlattenPNG(Src, Dst, 0x102030, H, W, Message));
}
BENCHMARK(BM_FlattenPNG_490x384)->Unit(benchmark::kMillisecond);

void BM_MergePNG_800x480(benchmark::State &State) {
    const QString Src = ScratchFile("base.png"), Over = ScratchFile("overlay.png"),
                  Dst = ScratchFile("merged.png");
    // Different seeds give the two layers different colours: red is shifted by 37 in one and 74 in
    // the other.
    SaveBenchPNG(BenchPicture(PanelWidth, PanelHeight, 1), Src);
    SaveBenchPNG(BenchPicture(PanelWidth, PanelHeight, 2), Over);
    int W = 0, H = 0;
    QString Message;
    for (auto _ : State)
        benchmark::DoNotOptimize(MergePNG(Src, Over, Dst, 0, 0, H, W, Message));
}
BENCHMARK(BM_MergePNG_800x480)->Unit(benchmark::kMillisecond);

void BM_ResizeBMP_800x480_to_480x272(benchmark::State &State) {
    const QString Src = ScratchFile("resize.bmp"), Dst = ScratchFile("resized.bmp");
    // The target has another shape than the source: the width shrinks to 0.6 and the height to
    // about 0.57.
    Panel().save(Src, "BMP");
    int W = 0, H = 0;
    QString Message;
    for (auto _ : State)
        benchmark::DoNotOptimize(ResizeBMP(Src, Dst, 480, 272, W, H, Message));
}
BENCHMARK(BM_ResizeBMP_800x480_to_480x272)->Unit(benchmark::kMillisecond);

} // namespace

// Runs the benchmarks that the BENCHMARK lines registered before main began.
int main(int argc, char **argv) {
    SetUpProcessMemory(); // as the program and plv do
    // Qt removes the arguments it recognises from argc and argv, and the benchmark library then
    // parses the rest. The application object lives until the benchmarks are done.
    QGuiApplication App(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
