// Graphical PI background images on all cores.
#include "gpi/BackgroundImages.h"

#include "common/ACommon.h"
#include "common/PCommon.h"
#include "common/SetupFile.h"
#include "common/WorkPool.h"
#include "gpi/GPICard.h"
#include "imaging/Bitmap.h"
#include "imaging/PNGDecode.h"
#include "imaging/PictureFiles.h"
#include "imaging/PictureOps.h"
#include "imaging/SZZ.h"
#include "imaging/SZZPixels.h"

#include <QAtomicInt>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <QtConcurrent>
#include <QtEndian>
#include <utility>

namespace GPIImages {
namespace {

// Pads with a leading zero to two places, so 7 gives "07". A value of 100 or more is not cut and
// would give three digits, which breaks the fixed file name pattern.
QString TwoDigits(int Value) {
    return QStringLiteral("%1").arg(Value, 2, 10, QLatin1Char('0'));
}

// Adds three entries, one for each arrow digit. Letter M and Number 5 give the stems M005, M105
// and M205, read as PNG overlays and written as SZZ targets. Name is only a folder name here, so a
// staging name works as well as the final one.
void AddSymbol(QList<TEntry> &Entries, const QString &Name, QChar Letter, int Number) {
    for (int Arrow = 0; Arrow <= 2; ++Arrow) {
        const QString Stem = Letter + QString::number(Arrow) + TwoDigits(Number);
        const QString Png = Stem + QStringLiteral(".PNG"), Szz = Stem + QStringLiteral(".SZZ");
        auto Target = [&](const QString &Folder) {
            return Folder + QLatin1Char('/') + Name + QLatin1Char('/') + Szz;
        };
        // The values must follow the field order of TEntry. All six are strings, so two swapped
        // ones would still compile and send pictures to the wrong folder.
        Entries.append({GPIPIsH + QLatin1Char('/') + Png, GPIPIsV + QLatin1Char('/') + Png,
                        Target(KP73AdsH), Target(KP73AdsV), Target(ZR35AdsH), Target(ZR35AdsV)});
    }
}

// A PNG decoded for composing: ARGB32, refused unless it carries an alpha channel.
bool LoadPNG32(const QString &FileName, bool IsMerge, QImage &Image, QString &Message) {
    QByteArray Bytes;
    if (!QFileInfo(FileName).isFile()) {
        Message = IsMerge ? ImagingText::NoMerge : ImagingText::NoSource;
        return false;
    }
    const QString NotPNG = FileName + QStringLiteral("\r\nis not a valid PNG image!");
    // The colour type is taken from the raw bytes, so a file that is no PNG or has no alpha is
    // refused before the costly decoding.
    if (!PictureFiles::ReadAll(FileName, Bytes) || PictureFiles::PNGColourType(Bytes) < 0) {
        Message = NotPNG;
        return false;
    }
    if (!PictureFiles::PNGHasAlpha(PictureFiles::PNGColourType(Bytes))) {
        Message = IsMerge ? ImagingText::MergeNot32 : ImagingText::SourceNot32;
        return false;
    }
    Image = PNGDecode::Decode(Bytes);
    if (Image.isNull()) {
        Message = NotPNG;
        return false;
    }
    return true;
}

// Writes a 24-bit picture as an SZZ file after the rotation, as BMPToSZZ does with mirror 0.
bool WriteSZZ(const QImage &Picture, int Rotation, const QString &Dest) {
    TBitmap Source = TBitmap::FromImage(Picture), Turned;
    QString Message;
    // The rotation can exchange width and height, so the size for the header is read from the
    // turned pixels further down and not from Picture.
    if (!RotateBitmap(Rotation, &Source, Turned, Message))
        return false;
    QImage Pixels;
    if (!To24Bit(Turned, Pixels, Message))
        return false;
    const int W = Pixels.width(), H = Pixels.height();
    // Each pixel takes two bytes, so 800x480 needs 768000 bytes after the header. The leading
    // qsizetype makes the product wide before W and H are multiplied.
    QByteArray Bytes(SZZ::HeaderSize + qsizetype(2) * W * H, Qt::Uninitialized);
    uchar *Out = reinterpret_cast<uchar *>(Bytes.data());
    qToLittleEndian<quint16>(quint16(W), Out);
    qToLittleEndian<quint16>(quint16(H), Out + 2);
    // Each row is encoded straight into its place: with W = 800, row 1 starts 1600 bytes after the
    // header.
    for (int Y = 0; Y < H; ++Y)
        SZZPixels::Encode(reinterpret_cast<const quint32 *>(Pixels.constScanLine(Y)),
                          Out + SZZ::HeaderSize + qsizetype(2) * W * Y, W);
    QDir().mkpath(QFileInfo(Dest).path());
    QFile::remove(Dest);
    QFile File(Dest);
    // A short write or a failed flush counts as a failure, and the file is deleted so that no
    // partial image stays under the name Dest.
    if (!File.open(QIODevice::WriteOnly) || File.write(Bytes) != Bytes.size() || !File.flush()) {
        File.close();
        QFile::remove(Dest);
        return false;
    }
    return true;
}

// The device picture written last, handed over from the writing threads to the preview on the
// calling thread. A writer only swaps a shared picture under the lock; the scaling and drawing
// happen in the preview, at most once per interval.
class TLatestPicture {
public:
    // The clock starts here, so a call of Show without Now displays nothing until the first
    // interval has passed.
    explicit TLatestPicture(TShowPicture Preview) : FPreview(std::move(Preview)) { FSince.start(); }
    bool Wanted() const { return bool(FPreview); }
    // Called from the writing threads. Assigning a QImage only shares its pixel data, so the lock
    // is held briefly. A picture not yet shown is simply replaced by the newer one.
    void Put(const QImage &Picture, const QString &File) {
        QMutexLocker Locked(&FLock);
        FPicture = Picture;
        FFile = File;
        ++FWritten;
    }
    // Shows the latest picture when a new one was written and the interval has passed, or at
    // once when Now is set (the end of the work shows the last one written).
    void Show(bool Now) {
        // FSince is used without the lock because writers never touch it. Show must therefore stay
        // on one thread, the one that owns the preview.
        if (!FPreview || (!Now && FSince.elapsed() < PreviewInterval))
            return;
        QImage Picture;
        QString File;
        {
            QMutexLocker Locked(&FLock);
            // Returning here leaves the clock running, so the next picture written is shown at the
            // next call and does not wait for another interval.
            if (FWritten == FShown)
                return;
            // Catching up with the counter skips the pictures in between: if FWritten went from 5
            // to 9, only the ninth is shown.
            FShown = FWritten;
            Picture = FPicture;
            File = FFile;
        }
        // The lock is already released at this point, so a slow preview does not hold up the
        // threads that write images.
        FPreview(Picture, File);
        // Restarted after the drawing, so the interval counts from the end of one preview to the
        // start of the next.
        FSince.restart();
    }

private:
    TShowPicture FPreview;
    QMutex FLock;
    QImage FPicture;
    QString FFile;
    quint64 FWritten = 0, FShown = 0;
    QElapsedTimer FSince;
};

// A flattened picture as the device image of one model and orientation: resized to the
// device's size and turned as that model's screen is mounted. A picture written is handed to
// Latest for the preview.
bool WriteModelImage(const QImage &Flat, bool KP73, bool Horizontal, const QString &Target,
                     TLatestPicture *Latest = nullptr) {
    // KP-73 images are 800x480 or 480x800, ZR-35 images 480x272 or 272x480. These are the sizes
    // before the rotation that WriteSZZ applies.
    const int W = KP73 ? (Horizontal ? FullLong : FullShort) : (Horizontal ? ZRLong : ZRShort);
    const int H = KP73 ? (Horizontal ? FullShort : FullLong) : (Horizontal ? ZRShort : ZRLong);
    const int Rotation = KP73 ? 0 : (Horizontal ? 2 : 3);
    QImage Sized = Flat;
    if (Flat.width() != W || Flat.height() != H)
        Sized = PictureKernels::ResampleBilinear(Flat, W, H);
    if (Sized.isNull() || !WriteSZZ(Sized, Rotation, Target))
        return false;
    // Handed over only after the file was written, and unturned, so the preview shows it upright.
    // Wanted avoids taking the lock when there is no preview.
    if (Latest && Latest->Wanted())
        Latest->Put(Sized, Target);
    return true;
}

// The full-size picture to the KP-73 target and, resized, to the ZR-35 target.
int WritePair(const QImage &Flat, bool Horizontal, const QString &KP73Target,
              const QString &ZR35Target, TLatestPicture *Latest = nullptr) {
    // The sum evaluates both calls, so a failure for one model does not keep the other from being
    // written. The result is 0, 1 or 2.
    return int(WriteModelImage(Flat, true, Horizontal, KP73Target, Latest)) +
           int(WriteModelImage(Flat, false, Horizontal, ZR35Target, Latest));
}

// Lays the overlay over the top left corner of the background and flattens the result on black. An
// overlay smaller than the background is accepted, a larger one in either direction is refused.
// Flat is set only on success.
bool Compose(const QImage &Back, const QString &Overlay, QImage &Flat, QString &Message) {
    QImage Over;
    if (!LoadPNG32(Overlay, true, Over, Message))
        return false;
    if (Back.width() < Over.width() || Back.height() < Over.height()) {
        Message = ImagingText::MergeTooBig;
        return false;
    }
    // Merge draws into this copy. Back is shared by the threads of MakeImages and has to stay as
    // it was loaded for the next symbol.
    QImage Picture = Back;
    PictureKernels::Merge(Picture, Over, 0, 0);
    Flat = PictureKernels::Flatten(Picture, 0x000000);
    return true;
}

// Reads only what a one-by-one run checks before composing: the overlay exists, is a PNG with
// alpha and fits the background.
bool OverlayUsable(const QString &Overlay, const QSize &Back, QString &Message) {
    if (!QFileInfo(Overlay).isFile()) {
        Message = ImagingText::NoMerge;
        return false;
    }
    QFile File(Overlay);
    // Stays empty when the file cannot be opened, which then ends in the message for an invalid
    // PNG. The 33 bytes read cover the PNG signature and the whole IHDR chunk. Pixel data is not
    // looked at, so damage there shows up only in Compose.
    QByteArray Head;
    if (File.open(QIODevice::ReadOnly))
        Head = File.read(33);
    const int Type = PictureFiles::PNGColourType(Head);
    // The width and height below lie in bytes 16 to 23, so a head shorter than 24 bytes must not
    // get that far.
    if (Type < 0 || Head.size() < 24) {
        Message = Overlay + QStringLiteral("\r\nis not a valid PNG image!");
        return false;
    }
    if (!PictureFiles::PNGHasAlpha(Type)) {
        Message = ImagingText::MergeNot32;
        return false;
    }
    const QSize Size(int(qFromBigEndian<quint32>(Head.constData() + 16)),
                     int(qFromBigEndian<quint32>(Head.constData() + 20)));
    if (Back.width() < Size.width() || Back.height() < Size.height()) {
        Message = ImagingText::MergeTooBig;
        return false;
    }
    return true;
}

// A null Abort means that the caller offers no way to stop the work.
bool IsAborted(const std::atomic_bool *Abort) {
    return Abort && Abort->load();
}

// The staging name of a background's images while they are made.
QString StageName(const QString &Name) {
    // Background WINTER is staged as ".WINTER.part". IsValidBackgroundName refuses dots, so a
    // staging folder cannot carry the name of a valid background.
    return QStringLiteral(".") + Name + QStringLiteral(".part");
}

const QStringList &TargetFolders() {
    static const QStringList Folders{KP73AdsH, KP73AdsV, ZR35AdsH, ZR35AdsV};
    return Folders;
}

// Used before the work, so that leftovers of an interrupted run are not placed with the new
// images, and after it to throw the work away. A folder that does not exist is no problem.
void RemoveStage(const QString &Name) {
    for (const QString &Folder : TargetFolders())
        QDir(Folder + QLatin1Char('/') + StageName(Name)).removeRecursively();
}

// Moves every staged image into the background's folders (replacing files of the same name).
bool PlaceStage(const QString &Name) {
    bool Ok = true;
    for (const QString &Folder : TargetFolders()) {
        const QString Stage = Folder + QLatin1Char('/') + StageName(Name);
        const QString Target = ResolvePathNoCase(Folder + QLatin1Char('/') + Name);
        QDir().mkpath(Target);
        // The bare background goes last: a folder that has it holds all the others.
        QFileInfoList Files = QDir(Stage).entryInfoList(QDir::Files);
        // The predicate is true for everything except the bare background, which puts that one at
        // the end and keeps the order of the others.
        std::stable_partition(Files.begin(), Files.end(), [](const QFileInfo &File) {
            return File.fileName().compare(BareImage, Qt::CaseInsensitive) != 0;
        });
        for (const QFileInfo &File : Files) {
            const QString To = Target + QLatin1Char('/') + File.fileName();
            // QFile::rename does not overwrite an existing file, so the old image has to go first.
            QFile::remove(To);
            // The rename stands before Ok, so the remaining files are still moved after one has
            // failed.
            Ok = QFile::rename(File.filePath(), To) && Ok;
        }
        QDir(Stage).removeRecursively();
    }
    return Ok;
}

// The two sources at the device sizes in the scratch folder (resized when they differ).
bool SourcesToDeviceSize(const QString &HSource, const QString &VSource, QString &HTemp,
                         QString &VTemp, QString &ErrStr) {
    // The scratch names are fixed, so only one import or first-time making may use GPITempDir at a
    // time. The callers clear the folder before and after.
    HTemp = GPITempDir + QStringLiteral("/H.PNG");
    VTemp = GPITempDir + QStringLiteral("/V.PNG");
    int W = 0, H = 0;
    return ResizePNG(HSource, HTemp, FullLong, FullShort, W, H, ErrStr) &&
           ResizePNG(VSource, VTemp, FullShort, FullLong, W, H, ErrStr);
}

// What MakeBackground reports. Images counts the files written to staging, even if they are thrown
// away afterwards. Placed is true only when every staged file was moved.
struct TMade {
    int Images = 0;
    bool Placed = false;
    bool Aborted = false;
};

// The file a staged image of background Name takes once placed.
QString PlacedFile(const QString &Staged, const QString &Name) {
    // Goes up from the staging folder and down into the final one: ".WINTER.part/M105.SZZ" becomes
    // "WINTER/M105.SZZ" in the same target folder.
    const QFileInfo Info(Staged);
    return ResolvePathNoCase(QFileInfo(Info.path()).path() + QLatin1Char('/') + Name) +
           QLatin1Char('/') + Info.fileName();
}

// Makes every device image of background Name from two sources of the device sizes: the bare
// backgrounds and every symbol of the work list, all under the staging name, then placed
// together. Failure receives the first refused source or overlay; KeepOnFailure places what
// was made before it (as a one-by-one run leaves it), otherwise nothing is kept. An abort keeps
// nothing. Preview is shown the pictures with the files they are placed in.
TMade MakeBackground(const QString &Name, const QString &HFull, const QString &VFull, int Extra,
                     bool KeepOnFailure, IProgress *Progress, QString &Failure,
                     const std::atomic_bool *Abort = nullptr,
                     const TShowPicture &Preview = TShowPicture()) {
    TMade Made;
    const QString Stage = StageName(Name);
    RemoveStage(Name);
    TShowPicture Placed;
    // Placed stays empty without a Preview, so the writers see that no picture is wanted. It holds
    // references to Preview and Name, which both outlive the work in this method.
    if (Preview)
        Placed = [&Preview, &Name](const QImage &Picture, const QString &File) {
            Preview(Picture, PlacedFile(File, Name));
        };
    TLatestPicture Bare(Placed);
    QImage Back;
    for (bool Horizontal : {true, false}) {
        if (!LoadPNG32(Horizontal ? HFull : VFull, false, Back, Failure)) {
            RemoveStage(Name);
            return Made;
        }
        const QImage Flat = PictureKernels::Flatten(Back, 0x000000);
        const QString Stem = QLatin1Char('/') + Stage + QLatin1Char('/') + BareImage;
        // The bare images are counted with the symbols. With 64 extra symbols each target folder
        // gets 1 + 3 * (50 + 64) = 343 images.
        Made.Images += Horizontal ? WritePair(Flat, true, KP73AdsH + Stem, ZR35AdsH + Stem, &Bare)
                                  : WritePair(Flat, false, KP73AdsV + Stem, ZR35AdsV + Stem, &Bare);
    }
    Bare.Show(true);
    // MakeImages clears Failure first and works down from the last entry. It returns only when its
    // threads are done, so the stage can then be removed or placed without anyone still writing to
    // it.
    Made.Images +=
        MakeImages(WorkList(Stage, Extra), HFull, VFull, true, Progress, Failure, Abort, Placed);
    Made.Aborted = IsAborted(Abort);
    // An abort discards the stage whatever KeepOnFailure says. A refused overlay discards it only
    // when the caller wants all or nothing.
    if (Made.Aborted || (!Failure.isEmpty() && !KeepOnFailure)) {
        RemoveStage(Name);
        return Made;
    }
    Made.Placed = PlaceStage(Name);
    return Made;
}

bool SaveSettings() {
    TMemDataSet Strings(SetupStringsFields());
    return SaveSetup(Strings);
}

} // namespace

// Gives 3 * (50 + ExtraSymbols) entries, so 10 extra symbols make 180. With zero or a negative
// number only the M symbols remain.
QList<TEntry> WorkList(const QString &Name, int ExtraSymbols) {
    QList<TEntry> Entries;
    // Counting starts at 1, so no symbol produces M200.SZZ, the name reserved for the bare
    // background.
    for (int I = 1; I <= 50; ++I)
        AddSymbol(Entries, Name, QLatin1Char('M'), I);
    for (int K = 1; K <= ExtraSymbols; ++K)
        AddSymbol(Entries, Name, QLatin1Char('X'), K);
    return Entries;
}

// Only the given numbers, in their order and in three arrow variants each. An empty list gives no
// entries.
QList<TEntry> WorkList(const QString &Name, const QList<int> &ExtraNumbers) {
    QList<TEntry> Entries;
    for (int K : ExtraNumbers)
        AddSymbol(Entries, Name, QLatin1Char('X'), K);
    return Entries;
}

bool IsValidBackgroundName(const QString &Name) {
    if (Name.isEmpty() || Name.size() > 8 || Name.trimmed().isEmpty())
        return false;
    // The limit of 128 keeps out accented and other non-ASCII letters, which isLetterOrNumber
    // alone would accept. Dots and slashes fail too, so the name stays a single plain folder name.
    for (QChar C : Name)
        if (!(C.isLetterOrNumber() && C.unicode() < 128) && C != QLatin1Char(' ') &&
            C != QLatin1Char('_'))
            return false;
    return true;
}

// Loads both backgrounds once, checks the overlays in advance, then lets the pool compose and
// write while the calling thread polls the counters. Progress and Preview are used only on the
// calling thread. The workers report through the two counters, the guarded Failure and Latest.
int MakeImages(const QList<TEntry> &Entries, const QString &HBack, const QString &VBack,
               bool StopOnFailure, IProgress *Progress, QString &Failure,
               const std::atomic_bool *Abort, const TShowPicture &Preview) {
    Failure.clear();
    QImage H, V;
    if (!LoadPNG32(HBack, false, H, Failure) || !LoadPNG32(VBack, false, V, Failure))
        return 0;
    // A one-by-one run goes from the last entry down and stops at the first refused overlay;
    // the same entries are found here before the work is shared out.
    int Lowest = 0;
    QString Reason;
    // With 153 entries and a refused overlay at index 100, Lowest becomes 101 and entries 152 down
    // to 101 are made. Without StopOnFailure all entries stay in the work, and Failure keeps the
    // reason of the highest refused index.
    for (int K = int(Entries.size()) - 1; K >= 0; --K) {
        if (OverlayUsable(Entries[K].OverlayH, H.size(), Reason) &&
            OverlayUsable(Entries[K].OverlayV, V.size(), Reason))
            continue;
        if (Failure.isEmpty())
            Failure = Reason;
        if (StopOnFailure) {
            Lowest = K + 1;
            break;
        }
    }
    QList<int> Work;
    for (int K = int(Entries.size()) - 1; K >= Lowest; --K)
        Work.append(K);

    // Relaxed counting is enough, because during the work the numbers only feed the display and
    // the final ones are read after all threads have finished.
    QAtomicInt Written = 0, Done = 0;
    QMutex Lock;
    TLatestPicture Latest(Preview);
    // Runs on the pool threads and captures local variables by reference, so MakeImages must not
    // return before the future has finished.
    auto One = [&](int K) {
        if (IsAborted(Abort))
            return;
        const TEntry &E = Entries[K];
        QString Message;
        QImage Flat;
        int Made = 0;
        // The vertical pair is made only when the horizontal overlay was accepted, so an entry
        // yields at most four images, and two if only its vertical overlay is refused.
        if (Compose(H, E.OverlayH, Flat, Message)) {
            Made += WritePair(Flat, true, E.KP73H, E.ZR35H, &Latest);
            if (Compose(V, E.OverlayV, Flat, Message))
                Made += WritePair(Flat, false, E.KP73V, E.ZR35V, &Latest);
        }
        if (!Message.isEmpty()) {
            QMutexLocker Locked(&Lock);
            // Only the first reason is kept. One found by the check in advance therefore wins over
            // those met here.
            if (Failure.isEmpty())
                Failure = Message;
        }
        Written.fetchAndAddRelaxed(Made);
        Done.fetchAndAddRelaxed(1);
    };
    // Work is processed in place and has to live as long as the future. The list runs from the
    // last entry down, but the threads may finish in a different order.
    QFuture<void> Future = QtConcurrent::map(&WorkPool(), Work, One);
    const int Count = int(Entries.size());
    // Counts only the entries that will be tried, while the group bar uses the whole list. If 52
    // of 153 entries are tried, that bar ends at 33.
    const int Total = 4 * int(Work.size());
    // No count is negative, so the first report writes its status line even when nothing has been
    // made yet.
    int Shown = -1;
    auto Report = [&](bool Last) {
        // An empty list would divide by zero, so it is shown as 100 percent.
        Progress::GroupBar(Progress, Count ? Done.loadRelaxed() * 100 / Count : 100, 100);
        const int Made = Written.loadRelaxed();
        if (Made != Shown) {
            Shown = Made;
            Progress::FileBar(Progress, Made, qMax(1, Total));
            Progress::Status(Progress, QStringLiteral("Images made: ") + QString::number(Made) +
                                           QStringLiteral(" of ") + QString::number(Total));
        }
        Latest.Show(Last);
        Progress::Yield(Progress);
    };
    while (!Future.isFinished()) {
        Report(false);
        // Keeps the calling thread from spinning while the pool works, and is short enough for the
        // preview interval to be noticed in time.
        QThread::msleep(10);
    }
    // The final count and the last picture are shown too, and an abort asked for while the
    // last images were made still counts.
    Report(true);
    return Written.loadRelaxed();
}

// Goes from checks to changes: the name, both sources, the resizing in the scratch folder, the
// device images, and last the two pictures in GPIAdsH and GPIAdsV.
bool ImportBackground(const QString &Name, const QString &HSource, const QString &VSource,
                      int ExtraSymbols, IProgress *Progress, QString &ErrStr, int *Images,
                      const std::atomic_bool *Abort, const TShowPicture &Preview) {
    ErrStr.clear();
    if (Images)
        *Images = 0;
    if (!IsValidBackgroundName(Name)) {
        ErrStr = QStringLiteral("The background name must have 1 to 8 letters, digits,\r\n"
                                "blanks or underscores!");
        return false;
    }
    if (!GPICard::IsCustomBackground(Name)) {
        ErrStr = QStringLiteral("\"") + Name +
                 QStringLiteral("\" is the name of a standard background!\r\nPlease choose "
                                "another name.");
        return false;
    }
    // Both sources are checked before anything of the custom folders is replaced.
    for (const QString &Source : {HSource, VSource}) {
        QImage Checked;
        if (!LoadPNG32(Source, false, Checked, ErrStr))
            return false;
    }
    // The sources are read again after this, so they must not lie in the scratch folder
    // themselves.
    ClearFolder(GPITempDir);
    const QString HBack = GPIAdsH + QLatin1Char('/') + Name + QStringLiteral(".PNG");
    const QString VBack = GPIAdsV + QLatin1Char('/') + Name + QStringLiteral(".PNG");
    // Resized into the scratch folder first, so a refused source leaves the old pictures.
    QString HTemp, VTemp;
    if (!SourcesToDeviceSize(HSource, VSource, HTemp, VTemp, ErrStr))
        return false;
    Progress::Status(Progress, QStringLiteral("Importing background ") + Name);
    const TMade Made =
        MakeBackground(Name, HTemp, VTemp, ExtraSymbols, true, Progress, ErrStr, Abort, Preview);
    // MakeBackground has already removed the stage, and the pictures in GPIAdsH and GPIAdsV have
    // not been touched yet, so only the scratch folder is left to clear.
    if (Made.Aborted) {
        ClearFolder(GPITempDir);
        ErrStr = Aborted;
        return false;
    }
    bool Placed = Made.Placed;
    // Copies the resized pictures, not the originals, so a later RefreshSymbols can compose on
    // them at device size. QFile::copy does not overwrite, hence the removal first. Both copies
    // are tried even if the first fails.
    for (const auto &[From, To] : {std::pair{HTemp, HBack}, std::pair{VTemp, VBack}}) {
        QFile::remove(To);
        Placed = QFile::copy(From, To) && Placed;
    }
    ClearFolder(GPITempDir);
    // A reason that is already there, such as a refused overlay, says more than this general text
    // and is kept.
    if (!Placed && ErrStr.isEmpty())
        ErrStr = QStringLiteral("The images of background ") + Name +
                 QStringLiteral("\r\ncould not all be written!");
    if (Images)
        *Images = Made.Images;
    return ErrStr.isEmpty();
}

// Looks only for the bare background, which PlaceStage moves in last, instead of counting the
// symbols. An empty name is answered with false.
bool HasDeviceImages(const QString &Name, bool KP73, bool Horizontal) {
    QString Ads, Sys;
    GPICard::GraphicsFolders(KP73, Horizontal, Ads, Sys);
    return !Name.isEmpty() &&
           !FindEntryNoCase(ResolvePathNoCase(Ads + QLatin1Char('/') + Name), BareImage).isEmpty();
}

bool MakeMissingBackground(const QString &Name, bool KP73, bool Horizontal, IProgress *Progress,
                           QString &ErrStr, int *Images) {
    ErrStr.clear();
    if (Images)
        *Images = 0;
    // A name that is not valid counts as nothing to do, not as an error, so true here does not
    // prove that the images exist.
    if (HasDeviceImages(Name, KP73, Horizontal) || !IsValidBackgroundName(Name))
        return true;
    const QString HSource = FindEntryNoCase(GPIAdsH, Name + QStringLiteral(".PNG"));
    const QString VSource = FindEntryNoCase(GPIAdsV, Name + QStringLiteral(".PNG"));
    if (HSource.isEmpty() || VSource.isEmpty())
        return true; // nothing to make them from: the card check refuses the background
    // Puts the reason into the common message and returns false, so that each failing step can end
    // the method in one statement.
    auto Refused = [&](const QString &Reason) {
        ErrStr = QStringLiteral("The device images of background \"") + Name +
                 QStringLiteral("\" could not be made from its pictures:\r\n") + Reason +
                 QStringLiteral("\r\nThe card was not touched.");
        return false;
    };
    ClearFolder(GPITempDir);
    QString HTemp, VTemp, Failure;
    if (!SourcesToDeviceSize(HSource, VSource, HTemp, VTemp, Failure)) {
        ClearFolder(GPITempDir);
        return Refused(Failure);
    }
    Progress::Status(Progress, QStringLiteral("Making the images of background ") + Name +
                                   QStringLiteral(" . . ."));
    // KeepOnFailure is false here, so a refused overlay leaves none of the staged images behind. A
    // negative PIListExtra is taken as no extra symbols.
    const TMade Made =
        MakeBackground(Name, HTemp, VTemp, qMax(0, PIListExtra), false, Progress, Failure);
    ClearFolder(GPITempDir);
    // Tested before Placed, because a refusal also leaves Placed false and has the more exact
    // reason.
    if (!Failure.isEmpty())
        return Refused(Failure);
    if (!Made.Placed)
        return Refused(QStringLiteral("the images could not all be written"));
    if (Images)
        *Images = Made.Images;
    Progress::Log(Progress, QStringLiteral("Background ") + Name + QStringLiteral(": ") +
                                QString::number(Made.Images) + QStringLiteral(" images made."));
    return true;
}

// JNCM is a single file directly in the Sys folder, "JNCM.SZZ". The other screens are folders
// holding a bare background, for example "JFSR/M200.SZZ".
QString SystemScreenImage(const QString &Screen, bool KP73, bool Horizontal) {
    QString Ads, Sys;
    GPICard::GraphicsFolders(KP73, Horizontal, Ads, Sys);
    if (Screen.compare(QStringLiteral("JNCM"), Qt::CaseInsensitive) == 0)
        return Sys + QLatin1Char('/') + Screen + QStringLiteral(".SZZ");
    return ResolvePathNoCase(Sys + QLatin1Char('/') + Screen) + QLatin1Char('/') + BareImage;
}

bool MakeMissingSystemScreens(bool KP73, bool Horizontal, IProgress *Progress, QString &ErrStr,
                              int *Images) {
    ErrStr.clear();
    int Made = 0;
    for (const QString &Screen : SystemScreens) {
        const QString Target = SystemScreenImage(Screen, KP73, Horizontal);
        const QFileInfo Info(Target);
        if (!FindEntryNoCase(Info.path(), Info.fileName()).isEmpty())
            continue; // an update's screen, or one made before
        const QString Source =
            FindEntryNoCase(Horizontal ? GPISysH : GPISysV, Screen + QStringLiteral(".PNG"));
        if (Source.isEmpty())
            continue; // the card check names the screen as missing
        // Made under a temporary name: a screen that exists is always whole.
        const QString Part = Target + QStringLiteral(".part");
        QImage Picture;
        QString Reason;
        // The steps run in this order and stop at the first failure: load, write under the
        // temporary name, rename. Reason is filled only by the load.
        if (!LoadPNG32(Source, false, Picture, Reason) ||
            !WriteModelImage(PictureKernels::Flatten(Picture, 0x000000), KP73, Horizontal, Part) ||
            !QFile::rename(Part, Target)) {
            // Removes the temporary file whichever step failed. Screens finished earlier in the
            // loop stay, and the next call skips them.
            QFile::remove(Part);
            ErrStr = QStringLiteral("The system screen ") + Screen +
                     QStringLiteral(" could not be made from\r\n") + Source +
                     (Reason.isEmpty() ? QString() : QStringLiteral("\r\n") + Reason) +
                     QStringLiteral("\r\nThe card was not touched.");
            return false;
        }
        ++Made;
        Progress::Yield(Progress);
    }
    if (Images)
        *Images = Made;
    if (Made > 0)
        Progress::Log(Progress, QString::number(Made) + QStringLiteral(" system screens made."));
    return true;
}

bool MakeMissingCardImages(const TGPISetup4 &Setup, const QString &Background, IProgress *Progress,
                           QString &ErrStr) {
    const bool KP73 = GPI::IsKP73(Setup), Horizontal = GPI::IsHorizontal(Setup);
    // The system screens are made only when the background succeeded, so ErrStr holds the reason
    // of the step that failed.
    return MakeMissingBackground(Background, KP73, Horizontal, Progress, ErrStr) &&
           MakeMissingSystemScreens(KP73, Horizontal, Progress, ErrStr);
}

QList<int> NewExtraSymbols(int Known) {
    QList<int> Numbers;
    // With Known = 12 and overlays X013, X014 and X016 the result is 13 and 14, because the gap at
    // 15 ends the run. The numbers stop at 99, as the file names have two digits for them.
    for (int N = qMax(Known, 0) + 1; N <= 99; ++N) {
        if (FindEntryNoCase(GPIPIsH, QStringLiteral("X0") + TwoDigits(N) + QStringLiteral(".PNG"))
                .isEmpty())
            break;
        Numbers.append(N);
    }
    return Numbers;
}

// Only the horizontal folder is listed, sorted by name. A vertical picture may be missing, and
// RefreshSymbols checks for that itself.
QStringList CustomBackgrounds() {
    QStringList Names;
    for (const QFileInfo &File : QDir(GPIAdsH).entryInfoList(QDir::Files, QDir::Name))
        if (MatchesMask(File.fileName(), QStringLiteral("*.PNG")) &&
            GPICard::IsCustomBackground(File.completeBaseName()))
            Names.append(File.completeBaseName());
    return Names;
}

bool RefreshSymbols(IProgress *Progress, int &NewSymbols, QString &ErrStr,
                    const std::atomic_bool *Abort) {
    ErrStr.clear();
    const QList<int> Numbers = NewExtraSymbols(PIListExtra);
    NewSymbols = int(Numbers.size());
    // Kept so that an abort can put the old number back after PIListExtra has been raised.
    const int Known = PIListExtra;
    if (!Numbers.isEmpty()) {
        PIListExtra += NewSymbols;
        SaveSettings();
        const QStringList Backgrounds = CustomBackgrounds();
        if (!Backgrounds.isEmpty())
            Progress::Status(Progress, QStringLiteral("Updating Graphics . . ."));
        for (qsizetype B = Backgrounds.size() - 1; B >= 0; --B) {
            const QString &Name = Backgrounds[B];
            QList<int> Missing;
            // The KP-73 horizontal image with arrow digit 0 speaks for all twelve images of a
            // symbol, since they are staged and placed together.
            for (int N : Numbers)
                if (FindEntryNoCase(KP73AdsH + QLatin1Char('/') + Name,
                                    QStringLiteral("X0") + TwoDigits(N) + QStringLiteral(".SZZ"))
                        .isEmpty())
                    Missing.append(N);
            const QString HBack = FindEntryNoCase(GPIAdsH, Name + QStringLiteral(".PNG"));
            const QString VBack = FindEntryNoCase(GPIAdsV, Name + QStringLiteral(".PNG"));
            if (Missing.isEmpty() || HBack.isEmpty() || VBack.isEmpty())
                continue;
            QString Failure;
            Progress::Status(Progress, QStringLiteral("Updating Graphics . . . ") + Name);
            RemoveStage(Name);
            // StopOnFailure is false, so one refused overlay does not cost the background its
            // other new symbols. The work list names the staging folder, and PlaceStage adds the
            // files to those already there.
            MakeImages(WorkList(StageName(Name), Missing), HBack, VBack, false, Progress, Failure,
                       Abort);
            if (IsAborted(Abort)) {
                // The backgrounds done so far are complete; the next refresh does the rest.
                RemoveStage(Name);
                ClearFolder(GPITempDir);
                // With the old number back, the next refresh finds the same symbols again.
                // Backgrounds already completed then have nothing missing and are skipped.
                PIListExtra = Known;
                SaveSettings();
                ErrStr = Aborted;
                return false;
            }
            if (!PlaceStage(Name))
                Failure = QStringLiteral("the images could not all be placed");
            // Trouble with one background is only logged. The loop goes on with the next one, and
            // the result of the method does not change.
            if (!Failure.isEmpty())
                Progress::Log(Progress, Name + QStringLiteral(": ") + Failure);
        }
        ClearFolder(GPITempDir);
    }
    // Reached also when no new symbols were found, so the flag is cleared after every refresh that
    // was not aborted.
    NewGraphics = false;
    if (!SaveSettings())
        ErrStr = QStringLiteral("The settings could not be saved!");
    return ErrStr.isEmpty();
}

} // namespace GPIImages
