/*
 * Builds the input files that the graphical PI tests work on and offers two helpers for checking
 * what came out. Pictures that get decoded are drawn as real PNG files, while device images and
 * firmware are short texts that tell where a file came from. MakeGPIWindowSources combines the
 * makers for the window tests and sets two program globals. The makers write into the program's
 * own data folders, so those must point at the test folders first.
 */
#include "GPITestSupport.h"

#include "common/PCommon.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPainter>
#include <QtEndian>

void MakePNG(const QString &Path, int Width, int Height, QRgb Colour, bool Alpha) {
    QDir().mkpath(QFileInfo(Path).path());
    QImage Image(Width, Height, Alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    Image.fill(Colour);
    // A gradient band so resizes and rotations have something to move.
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < qMin(Width, 16); ++X)
            Image.setPixel(X, Y, qRgba(X * 16, Y % 256, 255 - X * 8, Alpha ? 200 : 255));
    Image.save(Path, "PNG");
}

// The M overlays are made only when FirstExtra is 1; a higher value adds just the extras from that
// number on. Arrow 2 of symbol 7 becomes M207.PNG. The target folders must exist, since
// QImage::save creates none.
void MakeOverlays(int Extra, int FirstExtra) {
    auto One = [](const QString &Stem, int Number) {
        for (int Arrow = 0; Arrow <= 2; ++Arrow)
            for (const QString &Folder : {GPIPIsH, GPIPIsV}) {
                QImage Image(120, 90, QImage::Format_ARGB32);
                Image.fill(Qt::transparent);
                QPainter P(&Image);
                P.fillRect(10 + Arrow * 10, 10, 40 + Number % 30, 50,
                           QColor(255, Number * 4 % 256, 40, 180));
                // The painter has to let go of the image before it is saved.
                P.end();
                Image.save(Folder + QLatin1Char('/') + Stem + QString::number(Arrow) +
                               QStringLiteral("%1.PNG").arg(Number, 2, 10, QLatin1Char('0')),
                           "PNG");
            }
    };
    if (FirstExtra == 1)
        for (int I = 1; I <= 50; ++I)
            One(QStringLiteral("M"), I);
    for (int K = FirstExtra; K <= Extra; ++K)
        One(QStringLiteral("X"), K);
}

void MakeDeviceImages(const QString &Background, int Extra) {
    QStringList Names{QStringLiteral("M200.SZZ")};
    for (int Arrow = 0; Arrow <= 2; ++Arrow) {
        for (int I = 0; I <= 3; ++I)
            Names.append(QStringLiteral("M%1%2.SZZ").arg(Arrow).arg(I, 2, 10, QLatin1Char('0')));
        for (int K = 1; K <= Extra; ++K)
            Names.append(QStringLiteral("X%1%2.SZZ").arg(Arrow).arg(K, 2, 10, QLatin1Char('0')));
    }
    for (const QString &Sys : {KP73SysH, KP73SysV, ZR35SysH, ZR35SysV}) {
        WriteTestFile(Sys + QStringLiteral("/JNCM.SZZ"), "jncm");
        for (const char *Screen : {"JFSR", "JINS", "JOOS", "JEMS", "JLND"})
            for (const QString &Name : Names)
                WriteTestFile(Sys + QLatin1Char('/') + QLatin1String(Screen) + QLatin1Char('/') +
                                  Name,
                              Name.toLatin1());
    }
    // The content includes the folder path, so equal names from different models or orientations
    // can be told apart on a card.
    for (const QString &Ads : {KP73AdsH, KP73AdsV, ZR35AdsH, ZR35AdsV})
        for (const QString &Name : Names)
            WriteTestFile(Ads + QLatin1Char('/') + Background + QLatin1Char('/') + Name,
                          (Ads + Name).toLatin1());
    for (const QString &Ads : {GPIAdsH, GPIAdsV})
        WriteTestFile(Ads + QLatin1Char('/') + Background + QStringLiteral(".PNG"), "png");
}

void MakeFirmware() {
    for (const char *Name : {"KP73.ROM", "ZR35BOOT.ROM", "ZR35HIGH.ROM"})
        WriteTestFile(GPIFirmwareDir + QLatin1Char('/') + QLatin1String(Name), Name);
}

QSize SZZSize(const QString &Path) {
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        return {};
    // Width and height are two little-endian words: the bytes 20 03 E0 01 give 800 x 480.
    const QByteArray Head = File.read(4);
    if (Head.size() < 4)
        return {};
    return {qFromLittleEndian<quint16>(Head.constData()),
            qFromLittleEndian<quint16>(Head.constData() + 2)};
}

QStringList RelativeFilesBelow(const QString &Folder) {
    QStringList Files;
    QDirIterator It(Folder, QDir::Files, QDirIterator::Subdirectories);
    const QDir Base(Folder);
    while (It.hasNext())
        Files.append(Base.relativeFilePath(It.next()));
    // QDirIterator promises no order, so two listings can be compared only once sorted.
    Files.sort();
    return Files;
}

void MakeGPIWindowSources() {
    MakeFirmware();
    // This must come before the two MakePNG calls, because it writes a placeholder text to the
    // same 00.PNG files.
    MakeDeviceImages(QStringLiteral("00"), 1);
    // Real pictures for the previews.
    MakePNG(GPIAdsH + QStringLiteral("/00.PNG"), 800, 480, qRgba(30, 60, 140, 255));
    MakePNG(GPIAdsV + QStringLiteral("/00.PNG"), 480, 800, qRgba(30, 120, 60, 255));
    MakeOverlays(1);
    // Both globals outlive the call, so a test that needs another value sets it after SetUp.
    NewGraphics = false;
    PIListExtra = 99;
}
