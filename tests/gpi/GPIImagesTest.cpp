// Graphical PI background images: the import and the symbol refresh.
#include "GPITestSupport.h"
#include "common/ACommon.h"
#include "common/PCommon.h"
#include "gpi/BackgroundImages.h"
#include "imaging/PictureOps.h"
#include "imaging/SZZ.h"
#include "imaging/SZZPixels.h"
#include "tests/support/AppTestFolders.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTransform>
#include <QtEndian>
#include <atomic>
#include <gtest/gtest.h>

namespace {

class GPIImagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString Err;
        ASSERT_TRUE(PrepareTestFolders(Err)) << Err.toStdString();
        ClearFolder(GPICustomDir);
        ASSERT_TRUE(PrepareTestFolders(Err)) << Err.toStdString();
        ASSERT_TRUE(Work.isValid());
        HSource = Work.path() + QStringLiteral("/h.png");
        VSource = Work.path() + QStringLiteral("/v.png");
        MakePNG(HSource, 801, 480, qRgba(20, 90, 160, 255)); // one pixel too wide
        MakePNG(VSource, 480, 800, qRgba(120, 30, 60, 230));
    }

    // The one-by-one chain of the picture operations for one overlay.
    QByteArray ChainSZZ(const QString &Back, const QString &Overlay, int SmallW, int SmallH,
                        int Rotation, bool Small) {
        const QString Temp = Work.path() + QStringLiteral("/Temp.PNG");
        const QString Bmp1 = Work.path() + QStringLiteral("/Temp1.BMP");
        const QString Bmp2 = Work.path() + QStringLiteral("/Temp2.BMP");
        const QString Out = Work.path() + QStringLiteral("/out.SZZ");
        int W = 0, H = 0;
        QString Msg;
        EXPECT_TRUE(MergePNG(Back, Overlay, Temp, 0, 0, H, W, Msg)) << Msg.toStdString();
        EXPECT_TRUE(FlattenPNG(Temp, Bmp1, 0x000000, H, W, Msg)) << Msg.toStdString();
        TSZZResult R;
        if (Small) {
            EXPECT_TRUE(ResizeBMP(Bmp1, Bmp2, SmallW, SmallH, W, H, Msg));
            EXPECT_EQ(BMPToSZZ(Bmp2, Out, 0, Rotation, R, Msg), 0);
        } else {
            EXPECT_EQ(BMPToSZZ(Bmp1, Out, 0, 0, R, Msg), 0);
        }
        return ReadTestFile(Out);
    }

    QTemporaryDir Work;
    QString HSource, VSource;
};

TEST_F(GPIImagesTest, ImportMakesEveryImageWithTheRightSizesAndBytes) {
    MakeOverlays(2);
    int Images = 0;
    QString Err;
    ASSERT_TRUE(GPIImages::ImportBackground(QStringLiteral("Lobby 01"), HSource, VSource, 2,
                                            nullptr, Err, &Images))
        << Err.toStdString();
    const int PerTarget = 3 * (50 + 2) + 1;
    EXPECT_EQ(Images, 4 * PerTarget);

    // The sources were resized into the source folders under the background's name.
    const QImage H(GPIAdsH + QStringLiteral("/Lobby 01.PNG"));
    EXPECT_EQ(H.size(), QSize(800, 480));
    EXPECT_EQ(QImage(GPIAdsV + QStringLiteral("/Lobby 01.PNG")).size(), QSize(480, 800));

    struct Target {
        QString Folder;
        QSize Size; // as stored, after the rotation
    };
    const Target Targets[] = {{KP73AdsH, {800, 480}},
                              {KP73AdsV, {480, 800}},
                              {ZR35AdsH, {480, 272}},  // half turn
                              {ZR35AdsV, {480, 272}}}; // 272 x 480 turned a quarter
    QStringList Expected{QStringLiteral("M200.SZZ")};
    for (int Arrow = 0; Arrow <= 2; ++Arrow) {
        for (int I = 1; I <= 50; ++I)
            Expected.append(QStringLiteral("M%1%2.SZZ").arg(Arrow).arg(I, 2, 10, QLatin1Char('0')));
        for (int K = 1; K <= 2; ++K)
            Expected.append(QStringLiteral("X%1%2.SZZ").arg(Arrow).arg(K, 2, 10, QLatin1Char('0')));
    }
    Expected.sort();
    for (const Target &T : Targets) {
        const QString Folder = T.Folder + QStringLiteral("/Lobby 01");
        EXPECT_EQ(RelativeFilesBelow(Folder), Expected) << T.Folder.toStdString();
        for (const char *Name : {"M200.SZZ", "M001.SZZ", "X102.SZZ"}) {
            const QString File = Folder + QLatin1Char('/') + QLatin1String(Name);
            EXPECT_EQ(SZZSize(File), T.Size) << File.toStdString();
            EXPECT_EQ(QFileInfo(File).size(), 4 + 2 * T.Size.width() * T.Size.height());
        }
    }

    // Byte for byte what the one-by-one chain of picture operations writes.
    const QString HBack = GPIAdsH + QStringLiteral("/Lobby 01.PNG");
    const QString VBack = GPIAdsV + QStringLiteral("/Lobby 01.PNG");
    const QString Sub = QStringLiteral("/Lobby 01/X102.SZZ");
    EXPECT_EQ(ReadTestFile(KP73AdsH + Sub),
              ChainSZZ(HBack, GPIPIsH + QStringLiteral("/X102.PNG"), 0, 0, 0, false));
    EXPECT_EQ(ReadTestFile(ZR35AdsH + Sub),
              ChainSZZ(HBack, GPIPIsH + QStringLiteral("/X102.PNG"), 480, 272, 2, true));
    EXPECT_EQ(ReadTestFile(KP73AdsV + Sub),
              ChainSZZ(VBack, GPIPIsV + QStringLiteral("/X102.PNG"), 0, 0, 0, false));
    EXPECT_EQ(ReadTestFile(ZR35AdsV + Sub),
              ChainSZZ(VBack, GPIPIsV + QStringLiteral("/X102.PNG"), 272, 480, 3, true));
    EXPECT_TRUE(RelativeFilesBelow(GPITempDir).isEmpty());
}

// The device file a picture is written as: turned as the folder's model mounts its screen, then
// the size header and one RGB565 word per pixel.
QByteArray DeviceFileOf(const QImage &Picture, const QString &File) {
    int Turn = 0;
    if (File.startsWith(ZR35AdsH + QLatin1Char('/')))
        Turn = 180;
    else if (File.startsWith(ZR35AdsV + QLatin1Char('/')))
        Turn = 90; // a quarter turn clockwise
    const QImage Turned =
        Picture.transformed(QTransform().rotate(Turn)).convertToFormat(QImage::Format_RGB32);
    QByteArray Bytes(SZZ::HeaderSize + 2 * Turned.width() * Turned.height(), '\0');
    auto *Out = reinterpret_cast<uchar *>(Bytes.data());
    qToLittleEndian<quint16>(quint16(Turned.width()), Out);
    qToLittleEndian<quint16>(quint16(Turned.height()), Out + 2);
    Out += SZZ::HeaderSize;
    for (int Y = 0; Y < Turned.height(); ++Y)
        for (int X = 0; X < Turned.width(); ++X, Out += 2)
            qToLittleEndian<quint16>(SZZPixels::ToRGB565(Turned.pixel(X, Y)), Out);
    return Bytes;
}

TEST_F(GPIImagesTest, ImportShowsThePicturesAsTheyAreWritten) {
    MakeOverlays(1);
    struct Shown {
        QImage Picture;
        QString File;
        bool OnCallingThread;
    };
    QList<Shown> Previews;
    const QThread *Caller = QThread::currentThread();
    QString Err;
    int Images = 0;
    ASSERT_TRUE(GPIImages::ImportBackground(
        QStringLiteral("Shown"), HSource, VSource, 1, nullptr, Err, &Images, nullptr,
        [&](const QImage &Picture, const QString &File) {
            Previews.append({Picture, File, QThread::currentThread() == Caller});
        }))
        << Err.toStdString();
    // At least the bare background at the start and the last picture at the end; never more
    // previews than pictures written.
    ASSERT_GE(Previews.size(), 2);
    EXPECT_LE(Previews.size(), Images);
    const QStringList Folders{KP73AdsH, KP73AdsV, ZR35AdsH, ZR35AdsV};
    for (const Shown &P : Previews) {
        SCOPED_TRACE(P.File.toStdString());
        EXPECT_TRUE(P.OnCallingThread);
        // Named by the file it ended up in, and that file holds exactly the picture shown.
        const QFileInfo Info(P.File);
        EXPECT_EQ(QFileInfo(Info.path()).fileName(), QStringLiteral("Shown"));
        EXPECT_TRUE(Folders.contains(QFileInfo(Info.path()).path()));
        ASSERT_TRUE(Info.isFile());
        EXPECT_TRUE(ReadTestFile(P.File) == DeviceFileOf(P.Picture, P.File));
    }
    // The last picture shown is one of the symbol images made last (the work runs from the
    // last symbol down to M01), not a bare background.
    EXPECT_NE(QFileInfo(Previews.last().File).fileName(), GPIImages::BareImage);
}

TEST_F(GPIImagesTest, RefusedSourcesLeaveNothingBehind) {
    MakeOverlays(0);
    const QString Flat = Work.path() + QStringLiteral("/flat.png");
    MakePNG(Flat, 800, 480, qRgb(1, 2, 3), false);
    const QString NotPicture = Work.path() + QStringLiteral("/text.png");
    WriteTestFile(NotPicture, "hello");
    struct Case {
        QString Name, H, V, Message;
    };
    const Case Cases[] = {
        {QStringLiteral("Flat"), Flat, VSource, QStringLiteral("The Source MUST be 32bpp!")},
        {QStringLiteral("Flat"), HSource, Flat, QStringLiteral("The Source MUST be 32bpp!")},
        {QStringLiteral("Text"), HSource, NotPicture, QStringLiteral("is not a valid PNG")},
        {QStringLiteral("Gone"), HSource, Work.path() + QStringLiteral("/none.png"),
         QStringLiteral("does NOT exist")},
        {QStringLiteral("Too long 9"), HSource, VSource, QStringLiteral("1 to 8")},
        {QStringLiteral("../up"), HSource, VSource, QStringLiteral("1 to 8")}};
    for (const Case &C : Cases) {
        QString Err;
        EXPECT_FALSE(GPIImages::ImportBackground(C.Name, C.H, C.V, 0, nullptr, Err))
            << C.Name.toStdString();
        EXPECT_TRUE(Err.contains(C.Message)) << Err.toStdString();
        EXPECT_FALSE(QFile::exists(GPIAdsH + QLatin1Char('/') + C.Name + QStringLiteral(".PNG")));
        EXPECT_FALSE(QDir(KP73AdsH + QLatin1Char('/') + C.Name).exists());
    }
    EXPECT_TRUE(RelativeFilesBelow(KP73AdsH).isEmpty());
}

TEST_F(GPIImagesTest, OverlayFailureStopsLikeTheOneByOneRun) {
    MakeOverlays(3);
    // Overlay X2 (arrow 0) is not a 32-bit picture: entries above it are made, none below.
    MakePNG(GPIPIsV + QStringLiteral("/X002.PNG"), 50, 50, qRgb(9, 9, 9), false);
    QString Err;
    int Images = 0;
    EXPECT_FALSE(GPIImages::ImportBackground(QStringLiteral("Half"), HSource, VSource, 3, nullptr,
                                             Err, &Images));
    EXPECT_EQ(Err, QStringLiteral("The Merge MUST be 32bpp!"));
    const QString Folder = KP73AdsH + QStringLiteral("/Half");
    for (const char *Made : {"M200.SZZ", "X003.SZZ", "X102.SZZ", "X203.SZZ"})
        EXPECT_TRUE(QFile::exists(Folder + QLatin1Char('/') + QLatin1String(Made))) << Made;
    for (const char *Missing : {"X002.SZZ", "X201.SZZ", "M250.SZZ", "M001.SZZ"})
        EXPECT_FALSE(QFile::exists(Folder + QLatin1Char('/') + QLatin1String(Missing))) << Missing;
}

TEST_F(GPIImagesTest, RefreshAddsOnlyNewSymbolsToCustomBackgrounds) {
    MakeOverlays(1);
    QString Err;
    ASSERT_TRUE(
        GPIImages::ImportBackground(QStringLiteral("29"), HSource, VSource, 1, nullptr, Err))
        << Err.toStdString();
    // A standard background is never refreshed.
    MakePNG(GPIAdsH + QStringLiteral("/12.PNG"), 800, 480, qRgb(0, 0, 0));
    MakePNG(GPIAdsV + QStringLiteral("/12.PNG"), 480, 800, qRgb(0, 0, 0));
    const QByteArray Before = ReadTestFile(KP73AdsH + QStringLiteral("/29/X001.SZZ"));
    QFile::remove(KP73AdsH + QStringLiteral("/29/X101.SZZ"));

    // Two new symbols arrive; X05 is beyond a gap and not part of the run.
    MakeOverlays(3, 2);
    MakeOverlays(5, 5);
    PIListExtra = 1;
    NewGraphics = true;
    int Found = 0;
    ASSERT_TRUE(GPIImages::RefreshSymbols(nullptr, Found, Err)) << Err.toStdString();
    EXPECT_EQ(Found, 2);
    EXPECT_EQ(PIListExtra, 3);
    EXPECT_FALSE(NewGraphics);
    for (const QString &Folder : {KP73AdsH, KP73AdsV, ZR35AdsH, ZR35AdsV})
        for (const char *Name : {"X002.SZZ", "X102.SZZ", "X203.SZZ"})
            EXPECT_TRUE(QFile::exists(Folder + QStringLiteral("/29/") + QLatin1String(Name)))
                << Name;
    EXPECT_FALSE(QFile::exists(KP73AdsH + QStringLiteral("/29/X005.SZZ")));
    EXPECT_FALSE(QFile::exists(KP73AdsH + QStringLiteral("/29/X101.SZZ"))) << "old symbols stay";
    EXPECT_EQ(ReadTestFile(KP73AdsH + QStringLiteral("/29/X001.SZZ")), Before);
    EXPECT_FALSE(QDir(KP73AdsH + QStringLiteral("/12")).exists());

    // Nothing new the second time.
    ASSERT_TRUE(GPIImages::RefreshSymbols(nullptr, Found, Err));
    EXPECT_EQ(Found, 0);
    EXPECT_EQ(PIListExtra, 3);
}

// Aborts the work once a few images were made, as the panel's "Abort" does.
class AbortingProgress : public IProgress {
public:
    std::atomic_bool Abort = false;
    void FileBar(int Position, int) override {
        if (Position >= 8)
            Abort = true;
    }
};

// Aborts as a symbol refresh starts on a background: with only a few images to make, a fast
// machine finishes them before the first progress poll, so the file bar cannot be relied on.
class RefreshAbortingProgress : public IProgress {
public:
    std::atomic_bool Abort = false;
    void Status(const QString &Text) override {
        if (Text.startsWith(QStringLiteral("Updating Graphics . . . ")))
            Abort = true;
    }
};

// Every file below the four device image folders and the two source folders, with its bytes.
QMap<QString, QByteArray> CustomTree() {
    QMap<QString, QByteArray> Tree;
    for (const QString &Folder : {KP73AdsH, KP73AdsV, ZR35AdsH, ZR35AdsV, GPIAdsH, GPIAdsV}) {
        QDirIterator It(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (It.hasNext()) {
            const QString File = It.next();
            Tree.insert(File, ReadTestFile(File));
        }
    }
    return Tree;
}

TEST_F(GPIImagesTest, AbortedImportKeepsNoHalfMadeBackground) {
    MakeOverlays(1);
    QString Err;
    EXPECT_FALSE(
        GPIImages::ImportBackground(QStringLiteral("07"), HSource, VSource, 1, nullptr, Err));
    EXPECT_TRUE(Err.contains(QStringLiteral("standard background"))) << Err.toStdString();

    // A first import of "Lobby", then a new one aborted half-way: the first stays as it was.
    ASSERT_TRUE(
        GPIImages::ImportBackground(QStringLiteral("Lobby"), HSource, VSource, 1, nullptr, Err))
        << Err.toStdString();
    const QMap<QString, QByteArray> Before = CustomTree();
    MakePNG(HSource, 800, 480, qRgba(200, 10, 10, 255));
    AbortingProgress Progress;
    int Images = 0;
    EXPECT_FALSE(GPIImages::ImportBackground(QStringLiteral("Lobby"), HSource, VSource, 1,
                                             &Progress, Err, &Images, &Progress.Abort));
    EXPECT_EQ(Err, GPIImages::Aborted);
    EXPECT_EQ(CustomTree(), Before);

    // An aborted import of a new name leaves nothing of it.
    EXPECT_FALSE(GPIImages::ImportBackground(QStringLiteral("Garage"), HSource, VSource, 1,
                                             &Progress, Err, &Images, &Progress.Abort));
    EXPECT_EQ(CustomTree(), Before);
}

TEST_F(GPIImagesTest, AbortedRefreshIsFinishedByTheNextOne) {
    MakeOverlays(1);
    QString Err;
    ASSERT_TRUE(
        GPIImages::ImportBackground(QStringLiteral("29"), HSource, VSource, 1, nullptr, Err));
    MakeOverlays(3, 2);
    PIListExtra = 1;
    NewGraphics = true;
    const QMap<QString, QByteArray> Before = CustomTree();
    RefreshAbortingProgress Progress;
    int Found = 0;
    EXPECT_FALSE(GPIImages::RefreshSymbols(&Progress, Found, Err, &Progress.Abort));
    EXPECT_EQ(Err, GPIImages::Aborted);
    EXPECT_EQ(PIListExtra, 1);
    EXPECT_TRUE(NewGraphics);
    EXPECT_EQ(CustomTree(), Before);

    ASSERT_TRUE(GPIImages::RefreshSymbols(nullptr, Found, Err)) << Err.toStdString();
    EXPECT_EQ(Found, 2);
    EXPECT_EQ(PIListExtra, 3);
    for (const QString &Folder : {KP73AdsH, KP73AdsV, ZR35AdsH, ZR35AdsV})
        EXPECT_TRUE(QFile::exists(Folder + QStringLiteral("/29/X103.SZZ")));
}

TEST_F(GPIImagesTest, StandardBackgroundIsMadeFromItsPicturesOnFirstUseOnly) {
    // A standard background shipped as its two pictures only.
    MakeOverlays(2);
    PIListExtra = 2;
    MakePNG(GPIAdsH + QStringLiteral("/05.PNG"), 800, 480, qRgba(20, 90, 160, 255));
    MakePNG(GPIAdsV + QStringLiteral("/05.PNG"), 480, 800, qRgba(120, 30, 60, 255));
    const QMap<QString, QByteArray> Pictures = CustomTree();
    EXPECT_FALSE(GPIImages::HasDeviceImages(QStringLiteral("05"), false, false));
    QString Err;
    int Images = 0;
    ASSERT_TRUE(
        GPIImages::MakeMissingBackground(QStringLiteral("05"), false, false, nullptr, Err, &Images))
        << Err.toStdString();
    // Every target, as an import leaves it; the pictures stay as they were.
    const int PerTarget = 3 * (50 + 2) + 1;
    EXPECT_EQ(Images, 4 * PerTarget);
    for (const QString &Folder : {KP73AdsH, KP73AdsV, ZR35AdsH, ZR35AdsV})
        EXPECT_EQ(QDir(Folder + QStringLiteral("/05")).entryList(QDir::Files).size(), PerTarget)
            << Folder.toStdString();
    EXPECT_EQ(SZZSize(ZR35AdsV + QStringLiteral("/05/M200.SZZ")), QSize(480, 272));
    for (const QString &Folder : {GPIAdsH, GPIAdsV})
        EXPECT_EQ(ReadTestFile(Folder + QStringLiteral("/05.PNG")),
                  Pictures.value(Folder + QStringLiteral("/05.PNG")));
    EXPECT_TRUE(GPIImages::HasDeviceImages(QStringLiteral("05"), true, true));

    // What a graphics update brought in their place is used as it stands.
    WriteTestFile(KP73AdsH + QStringLiteral("/05/M200.SZZ"), "from the update");
    ASSERT_TRUE(
        GPIImages::MakeMissingBackground(QStringLiteral("05"), true, true, nullptr, Err, &Images));
    EXPECT_EQ(Images, 0);
    EXPECT_EQ(ReadTestFile(KP73AdsH + QStringLiteral("/05/M200.SZZ")), "from the update");

    // Neither images nor pictures: nothing is made (the card check refuses it).
    ASSERT_TRUE(
        GPIImages::MakeMissingBackground(QStringLiteral("07"), true, true, nullptr, Err, &Images));
    EXPECT_EQ(Images, 0);
    EXPECT_FALSE(QFileInfo::exists(KP73AdsH + QStringLiteral("/07")));

    // Pictures that are refused (no alpha channel) are named and nothing of them is kept.
    MakePNG(GPIAdsH + QStringLiteral("/08.PNG"), 800, 480, qRgb(1, 2, 3), false);
    MakePNG(GPIAdsV + QStringLiteral("/08.PNG"), 480, 800, qRgb(1, 2, 3), false);
    EXPECT_FALSE(GPIImages::MakeMissingBackground(QStringLiteral("08"), true, true, nullptr, Err));
    EXPECT_TRUE(Err.contains(QStringLiteral("\"08\" could not be made"))) << Err.toStdString();
    EXPECT_TRUE(Err.contains(QStringLiteral("The card was not touched."))) << Err.toStdString();
    for (const QString &Folder : {KP73AdsH, KP73AdsV, ZR35AdsH, ZR35AdsV})
        EXPECT_TRUE(RelativeFilesBelow(Folder + QStringLiteral("/08")).isEmpty());
}

// While a background's images are made, Qt's global thread pool stays free: a window's paint
// hands pieces of its image work to that pool and must not wait behind the whole background.
// A task started there a quarter of the way runs at once, not once the images are nearly all made.
TEST_F(GPIImagesTest, MakingImagesLeavesQtsGlobalPoolFree) {
    MakeOverlays(2);
    PIListExtra = 2;
    MakePNG(GPIAdsH + QStringLiteral("/05.PNG"), 800, 480, qRgba(20, 90, 160, 255));
    MakePNG(GPIAdsV + QStringLiteral("/05.PNG"), 480, 800, qRgba(120, 30, 60, 255));
    class TPoolProbe : public IProgress {
    public:
        std::atomic_int Reported = 0, AtRun = -1;
        int Max = 0;
        void FileBar(int Position, int Maximum) override {
            Reported = Position;
            Max = Maximum;
            if (Position * 4 >= Maximum && !std::exchange(Started, true))
                QThreadPool::globalInstance()->start([this] { AtRun = Reported.load(); });
        }

    private:
        bool Started = false;
    } Probe;
    QString Err;
    int Images = 0;
    ASSERT_TRUE(
        GPIImages::MakeMissingBackground(QStringLiteral("05"), false, false, &Probe, Err, &Images))
        << Err.toStdString();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_GT(Images, 0);
    ASSERT_GE(Probe.AtRun, 0);
    EXPECT_LE(Probe.AtRun * 4, Probe.Max * 3) << Probe.AtRun << " of " << Probe.Max;
}

TEST_F(GPIImagesTest, SystemScreensAreMadeOnlyWhereTheUpdateBroughtNone) {
    for (const QString &Screen : GPIImages::SystemScreens) {
        MakePNG(GPISysH + QLatin1Char('/') + Screen + QStringLiteral(".PNG"), 800, 480,
                qRgba(200, 20, 20, 255));
        MakePNG(GPISysV + QLatin1Char('/') + Screen + QStringLiteral(".PNG"), 480, 800,
                qRgba(20, 200, 20, 255));
    }
    WriteTestFile(ZR35SysH + QStringLiteral("/JFSR/M200.SZZ"), "from the update");
    QString Err;
    int Images = 0;
    ASSERT_TRUE(GPIImages::MakeMissingSystemScreens(false, true, nullptr, Err, &Images))
        << Err.toStdString();
    EXPECT_EQ(Images, 5);
    EXPECT_EQ(ReadTestFile(ZR35SysH + QStringLiteral("/JFSR/M200.SZZ")), "from the update");
    EXPECT_EQ(SZZSize(ZR35SysH + QStringLiteral("/JNCM.SZZ")), QSize(480, 272));
    EXPECT_EQ(SZZSize(ZR35SysH + QStringLiteral("/JLND/M200.SZZ")), QSize(480, 272));
    // Only the model and orientation asked for.
    EXPECT_TRUE(RelativeFilesBelow(KP73SysH).isEmpty());
    ASSERT_TRUE(GPIImages::MakeMissingSystemScreens(true, false, nullptr, Err, &Images));
    EXPECT_EQ(Images, 6);
    EXPECT_EQ(SZZSize(KP73SysV + QStringLiteral("/JEMS/M200.SZZ")), QSize(480, 800));
    ASSERT_TRUE(GPIImages::MakeMissingSystemScreens(true, false, nullptr, Err, &Images));
    EXPECT_EQ(Images, 0) << "made once";
}

} // namespace
