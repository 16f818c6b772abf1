/*
 * Builds a site's card contents in a destination folder and works out which files have to be
 * transferred to it. CardContextOf condenses the setup record into a TCardContext, from which the
 * Prep functions take model, picture sizes and glow colour. They turn PNG sources into opaque PNGs
 * for TQN models and SZZ files for the others, and report failures in a TPrepResult instead of
 * throwing. Batches go through RunBySlot, which runs rows of one slot in sequence because they
 * write the same files. Scratch files in TempDir are named after the picture being made, so the
 * same picture must not be made by two jobs at once.
 */
#include "lantern/CardFiles.h"

#include "common/ACommon.h"
#include "common/FileLock.h"
#include "common/PCommon.h"
#include "common/WorkPool.h"
#include "data/DataMod.h"
#include "imaging/ConversionCache.h"
#include "imaging/PictureOps.h"
#include "imaging/SZZ.h"
#include "lantern/SetupParams.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSemaphore>
#include <QtConcurrent/QtConcurrentMap>
#include <QtEndian>
#include <algorithm>
#include <functional>
#include <iterator>
#include <unistd.h>

namespace {

QString DestRoot(const QString &Dest) {
    // Callers append paths that begin with a slash, so a trailing separator is dropped here to
    // keep it from doubling.
    return ExcludeTrailingSeparator(Dest);
}

// First step of the chain: the source at the area's size (or unchanged) in TempDir/<Base>.PNG.
bool ResizeStep(const QString &Source, QSize Size, bool Unchanged, const QString &Base,
                QString &Reason) {
    const QString Temp = TempDir + QLatin1Char('/') + Base + QStringLiteral(".PNG");
    if (Unchanged) {
        // The unchanged route checks for the source itself, so that a missing picture is reported
        // with the imaging code's own text.
        if (!QFileInfo(Source).isFile()) {
            Reason = ImagingText::NoSource;
            return false;
        }
        return CopyOneFile(Source, Temp, false, false, false, false, Reason) >= 0;
    }
    // The resulting size is not needed here: FinishStep gets W and H again from FlattenPNG.
    int W = 0, H = 0;
    return ResizePNG(Source, Temp, Size.width(), Size.height(), W, H, Reason);
}

// The rest of the chain: flattened onto the glow colour, then SZZ (or an opaque PNG) as Target.
bool FinishStep(const QString &Base, const QString &Target, bool Png, QRgb Colour,
                QString &Reason) {
    // Reads the <Base>.PNG that ResizeStep left in TempDir, so it has to run after that step and
    // with the same Base.
    const QString Temp = TempDir + QLatin1Char('/') + Base;
    int W = 0, H = 0;
    if (!FlattenPNG(Temp + QStringLiteral(".PNG"), Temp + QStringLiteral(".BMP"), Colour, H, W,
                    Reason))
        return false;
    if (Png) {
        // The _OUT suffix keeps the opaque picture apart from the input <Base>.PNG. It is
        // converted in TempDir and copied afterwards, so a failed conversion does not touch
        // Target.
        const QString Opaque = TempDir + QStringLiteral("/") + Base + QStringLiteral("_OUT.PNG");
        if (!BMPToPNG(Temp + QStringLiteral(".BMP"), Opaque, W, H, Reason))
            return false;
        return CopyOneFile(Opaque, Target, false, false, false, false, Reason) >= 0;
    }
    TSZZResult R;
    return BMPToSZZ(Temp + QStringLiteral(".BMP"), Target, 0, 0, R, Reason) == szzOK;
}

// The opaque PNG picture of the TQN model as Target, through the user's picture cache: the
// chain runs (with Base naming its scratch files) only when no entry holds the same source
// made the same way.
bool OpaquePNGCached(const QString &Source, QSize Size, bool Unchanged, const QString &Base,
                     const QString &Target, QRgb Colour, QString &Reason) {
    // The recipe has to name whatever changes the resulting bytes, or a picture made with other
    // settings would be taken from the cache. For 640 by 480 on colour 0xFF000000 it reads
    // "resize-flatten-png 640 480 4278190080"; an unchanged picture leaves the size out because
    // Size is not used then.
    const QString Recipe = Unchanged ? QStringLiteral("flatten-png %1").arg(Colour)
                                     : QStringLiteral("resize-flatten-png %1 %2 %3")
                                           .arg(Size.width())
                                           .arg(Size.height())
                                           .arg(Colour);
    // CachedFile can carry extra data with an entry; an opaque PNG has none, so the maker leaves
    // its argument alone.
    QByteArray Extra;
    return CachedFile(&TConversionCache::Shared(), Source, Recipe, Target, Extra,
                      [&](QByteArray &) {
                          return ResizeStep(Source, Size, Unchanged, Base, Reason) &&
                                 FinishStep(Base, Target, true, Colour, Reason);
                      });
}

bool PictureChain(const QString &Source, QSize Size, bool Unchanged, const QString &Base,
                  const QString &Folder, bool Png, QRgb Colour, QString &Reason) {
    // A device bitmap from a resized source is made in one pass in memory; it is byte for byte
    // the file the three steps write through their scratch files. Both kinds of picture are
    // kept in the user's picture cache for the next card of the site.
    const QString Target =
        Folder + QLatin1Char('/') + Base + (Png ? QStringLiteral(".PNG") : QStringLiteral(".SZZ"));
    // Three routes follow: an opaque PNG through the cache, a resized SZZ through the cache in one
    // pass, and an SZZ at the source's own size through the scratch files.
    if (Png)
        return OpaquePNGCached(Source, Size, Unchanged, Base, Target, Colour, Reason);
    if (!Unchanged) {
        TSZZResult R;
        // The mask drops the alpha byte of the QRgb: 0xFF102030 is passed as 0x102030.
        return PNGToSZZCached(&TConversionCache::Shared(), Source, Target, Size.width(),
                              Size.height(), Colour & 0xFFFFFFu, R, Reason) == szzOK;
    }
    // Reached only with Png false and Unchanged true, so ResizeStep copies the source instead of
    // scaling it.
    return ResizeStep(Source, Size, Unchanged, Base, Reason) &&
           FinishStep(Base, Target, Png, Colour, Reason);
}

// Names from the site's tables are used only as plain file names.
bool UsableName(const QString &Name) {
    return !Name.isEmpty() && IsValidFileName(Name);
}

// The files a transfer source names: one file, or every file a mask matches (case ignored).
QStringList SourceFiles(const QString &Source) {
    const QFileInfo Info(Source);
    const QString Pattern = Info.fileName();
    // A plain name that is not a file gives an empty list, just as a mask without matches does;
    // MissingTransferFiles relies on this to recognise an absent source.
    if (!Pattern.contains(QLatin1Char('*')) && !Pattern.contains(QLatin1Char('?')))
        return Info.isFile() ? QStringList{Source} : QStringList{};
    QStringList Files;
    const QDir Folder(Info.path());
    // QDir ignores case in masks unless QDir::CaseSensitive is set, so *.DAT also finds setup.dat.
    // Hidden files are included.
    for (const QString &Name : Folder.entryList({Pattern}, QDir::Files | QDir::Hidden))
        Files << Folder.filePath(Name);
    return Files;
}

// Runs one job per row; the jobs of rows with the same key run one after another in row order
// (on one pool thread when Parallel), different keys side by side. Results in row order.
QList<TPrepResult> RunBySlot(const QList<int> &Keys, const std::function<TPrepResult(int Row)> &Job,
                             bool Parallel, IProgress *Progress) {
    // Groups are kept in order of first appearance, each holding row numbers: keys 3, 5, 3 give
    // {0, 2} and {1}. Rows 0 and 2 then run in that order, so the later row's files are the ones
    // that remain.
    QList<QList<int>> Groups;
    QHash<int, qsizetype> GroupOfKey;
    for (int Row = 0; Row < Keys.size(); ++Row) {
        const auto It = GroupOfKey.constFind(Keys[Row]);
        if (It == GroupOfKey.constEnd()) {
            GroupOfKey.insert(Keys[Row], Groups.size());
            Groups.append(QList<int>{Row});
        } else {
            Groups[*It].append(Row);
        }
    }
    // Sized before a job starts and not copied while jobs run, so threads can write to their own
    // elements without a reallocation or a detach moving the list under them.
    QList<TPrepResult> Results(Keys.size());
    const auto RunGroup = [&Job, &Results](const QList<int> &Rows) {
        for (int Row : Rows)
            Results[Row] = Job(Row); // each row's result has its own place
        return 0;
    };
    // A single group gains nothing from the pool. Empty input also ends here: the loop does not
    // run, so nothing is divided by zero, and an empty list is returned.
    if (!Parallel || Groups.size() < 2) {
        for (int G = 0; G < Groups.size(); ++G) {
            RunGroup(Groups[G]);
            // The bar moves per group, not per row: three groups show 33, 66 and 100, however many
            // rows each one holds.
            Progress::FileBar(Progress, int((G + 1) * 100 / Groups.size()));
            Progress::Yield(Progress);
        }
        return Results;
    }
    // Each finished group wakes the waiting thread at once (a fixed sleep lost up to its length
    // at the end of every batch); the window still repaints at least every 50 ms meanwhile.
    QSemaphore Finished;
    QFuture<int> Future =
        QtConcurrent::mapped(&WorkPool(), Groups, [&RunGroup, &Finished](const QList<int> &Rows) {
            const int Result = RunGroup(Rows);
            // Released after the whole group has run, so one permit stands for one finished group.
            // A job must therefore return normally; if it threw, its permit would be lost and the
            // loop below would not end.
            Finished.release();
            return Result;
        });
    // The calling thread stays here to drive the progress display, which the pool threads do not
    // touch. When tryAcquire times out, Done stays as it is and only the display is refreshed.
    for (qsizetype Done = 0; Done < Groups.size();) {
        if (Finished.tryAcquire(1, 50))
            ++Done;
        Progress::FileBar(Progress, int(Done * 100 / Groups.size()));
        Progress::Yield(Progress);
    }
    // The last permit is released before its task has fully returned, and the tasks refer to
    // Results, RunGroup and Finished on this stack, so the function must not return before the
    // future has finished.
    Future.waitForFinished();
    Progress::FileBar(Progress, 100);
    return Results;
}

QList<int> SlotsOf(const QList<TSlotRow> &Rows) {
    QList<int> Keys;
    for (const TSlotRow &Row : Rows)
        Keys << Row.Idx;
    return Keys;
}

} // namespace

TCardContext CardContextOf(const TSetUp4 &SU4, const QString &CurPath) {
    TCardContext C;
    C.CurPath = ExcludeTrailingSeparator(CurPath);
    // Set before TQN() is asked below, so that the answer is for this hardware.
    C.ModelIndex = ModelIndexOfHardware(SU4.HardwareVer);
    // Counts for TQN models only; for others it stays false whatever AltFlags holds. It is later
    // passed as Unchanged for advertisements, the logo and system pictures, which then keep their
    // source size. Floor pictures are resized regardless.
    C.Use10 = C.TQN() && FlagBit(SU4, &TSetUp4::AltFlags, SetupBits::Use10Inch);
    C.Clock = FlagBit(SU4, &TSetUp4::SU_Flag1, SetupBits::ShowClock);
    C.BColor = GlowColour(SU4.BackColorIdx).Colour;
    C.Controller = SU4.Controller;
    return C;
}

bool TPINames::Find(const QString &Name, QString &Code) const {
    // The lookup folds case, so names differing only in case are one name. Code is left untouched
    // when the name is not found.
    const auto It = FMap.constFind(Name.toCaseFolded());
    if (It == FMap.constEnd())
        return false;
    Code = *It;
    return true;
}

TPINames PINamesFromDataModule() {
    // Without a data module the list is empty, and PrepPI then treats each non-empty name as
    // unknown and uses the slot's own number.
    return DM ? PINamesOf(*DM) : TPINames();
}

TPINames PINamesOf(const TDM &Data) {
    TPINames Names;
    if (!Data.PIList1.Active())
        return Names;
    const int PI = Data.PIList1.FieldIndex(QStringLiteral("PI"));
    const int Name = Data.PIList1.FieldIndex(QStringLiteral("NAME"));
    // The first row of a name wins, as a locate would find it.
    for (int Row = Data.PIList1.RecordCount() - 1; Row >= 0; --Row)
        Names.Add(Data.PIList1.RowValue(Row, Name).toString(),
                  Data.PIList1.RowValue(Row, PI).toString());
    return Names;
}

QString TwoDigits(int Number) {
    // Two is a minimum width, not a limit: 7 gives 07 and 100 gives 100.
    return QStringLiteral("%1").arg(Number, 2, 10, QLatin1Char('0'));
}

QString GreetingPrompt(int Controller) {
    // Controller 3 has a greeting of its own; TransferList puts either file on the card under the
    // one name S001.WAV.
    return CustomDir +
           (Controller == 3 ? QStringLiteral("/S001MCE.WAV") : QStringLiteral("/S001.WAV"));
}

QString AlarmPromptsFolder(int Controller) {
    // Controllers 1 to 5 have their own folder and any other number shares the sixth: 4 gives
    // PROMPTS.ALM_04, while 0 and 9 both give PROMPTS.ALM_06.
    const int Folder = Controller >= 1 && Controller <= 5 ? Controller : 6;
    return CustomDir + QStringLiteral("/PROMPTS.ALM_0") + QString::number(Folder);
}

TTransferList TransferList(const TCardContext &C, const QString &Dest) {
    const QString X = DestRoot(Dest) + QLatin1Char('/');
    // Sources, Dests and Firmware run in parallel and are filled only through Add, which keeps
    // their indexes matched. A destination ending in a slash is a folder where files keep their
    // names; any other is the full name of the target file, which is how a prompt gets renamed.
    TTransferList L;
    auto Add = [&L](const QString &Source, const QString &Target, bool Firmware = false) {
        L.Sources << Source;
        L.Dests << Target;
        L.Firmware << Firmware;
    };
    Add(C.CurPath + QStringLiteral("/*.DAT"), X);
    Add(C.CurPath + QStringLiteral("/SETUP.CFG"), X);
    Add(C.CurPath + QStringLiteral("/pis1.abs"), X);
    Add(C.CurPath + QStringLiteral("/ads1.abs"), X);
    Add(FirmwareDir + QStringLiteral("/QV*.ROM"), X, true);
    // Listed only when present, since a plain file name, unlike a mask, stands for exactly one
    // file.
    if (QFileInfo(FirmwareDir + QStringLiteral("/update")).isFile())
        Add(FirmwareDir + QStringLiteral("/update"), X, true);
    if (C.WriteUSBDrivers)
        Add(USBDir + QStringLiteral("/*.ROM"), X);
    Add(SysPromptsDir + QStringLiteral("/*.*"), X + QStringLiteral("PROMPTS.SYS/"));
    // The greeting and S033.WAV come after the mask over the system prompts. In a transfer done in
    // list order they replace files of the same name which that mask brought, so keep them below
    // it.
    Add(GreetingPrompt(C.Controller), X + QStringLiteral("PROMPTS.SYS/S001.WAV"));
    Add(C.CurPath + QStringLiteral("/S033.WAV"), X + QStringLiteral("PROMPTS.SYS/S033.WAV"));
    Add(AlarmPromptsFolder(C.Controller) + QStringLiteral("/*.*"),
        X + QStringLiteral("PROMPTS.ALM/"));
    return L;
}

QStringList MissingTransferFiles(const TTransferList &List, bool &NoFirmware) {
    QStringList Missing;
    // Stays true until a firmware source matches at least one file. A firmware source without
    // matches is not put in the returned list; this flag is what tells the caller about it.
    NoFirmware = true;
    for (int I = 0; I < List.Sources.size(); ++I) {
        const QStringList Files = SourceFiles(List.Sources[I]);
        if (List.Firmware.value(I) && !Files.isEmpty())
            NoFirmware = false;
        // The returned list mixes two kinds of entry: the source or mask itself when nothing
        // matches it, and below, single source files that did not arrive.
        if (Files.isEmpty() && !List.Firmware.value(I))
            Missing << List.Sources[I];
        const QString &Dest = List.Dests[I];
        for (const QString &File : Files) {
            // Works out the target by the slash rule of TransferList. Only its presence is
            // checked, not its size or contents, so a file cut short on the card still counts as
            // there.
            const QString Target =
                Dest.endsWith(QLatin1Char('/')) ? Dest + QFileInfo(File).fileName() : Dest;
            if (!QFileInfo(Target).isFile())
                Missing << File;
        }
    }
    return Missing;
}

TPrepResult PrepPI(const TCardContext &C, const QString &Dest, int Idx, const QString &Name,
                   const TPINames &Names) {
    TPrepResult R;
    const QString X = DestRoot(Dest);
    const QString nn = TwoDigits(Idx);
    QDir().mkpath(X + QStringLiteral("/PROMPTS.FLR"));
    QDir().mkpath(X + QStringLiteral("/VIDEO.FLR"));

    // A NAME the PI name list does not hold is cleared: pictures and announcement are nn's.
    QString Picture = nn, Announcement = nn;
    // An empty name is normal and means the slot's own files; NameCleared is set only for a name
    // that was given but not found.
    if (!Name.isEmpty()) {
        QString Code;
        if (Names.Find(Name, Code)) {
            Picture = Code;
            Announcement = Code;
        } else {
            R.NameCleared = true;
        }
    }
    // Only the pictures fall back to the slot's number here. An unusable announcement code keeps
    // its value and is reported as missing at the end.
    if (!UsableName(Picture))
        Picture = nn;

    const QSize Size = C.Sizes().PI;
    // The prefix names the card file and the suffix the source. Slot 5 with code 12 makes L005
    // from 12_D.PNG, L105 from 12_U.PNG and L205 from 12_B.PNG.
    const struct {
        const char *Suffix, *Prefix, *Error;
    } Directions[] = {{"_D.PNG", "L0", "Down PI file Error\r\n"},
                      {"_U.PNG", "L1", "Up PI file Error\r\n"},
                      {"_B.PNG", "L2", "EOC PI file Error\r\n"}};
    const auto SourceOf = [&Picture](const char *Suffix) {
        return FloorsSrcDir + QLatin1Char('/') + Picture + QLatin1String(Suffix);
    };
    // Each picture is made whole (through the picture cache) into the scratch folder, or in its
    // place in a folder that holds nothing else of the stop; they reach the card only when all
    // three could be made.
    const QString Ext = C.TQN() ? QStringLiteral(".PNG") : QStringLiteral(".SZZ");
    const QString ScratchDir = C.Scratch.isEmpty() ? TempDir : C.Scratch;
    const auto Final = [&nn, &Ext, &X](const char *Prefix) {
        return X + QStringLiteral("/VIDEO.FLR/") + QLatin1String(Prefix) + nn + Ext;
    };
    // The _PI suffix is needed when the scratch folder is TempDir: OpaquePNGCached uses L005.PNG
    // there as a working file for slot 5, and the finished picture, L005_PI.PNG, must not share
    // that name.
    const auto Made = [&](const char *Prefix) {
        return C.InPlace ? Final(Prefix)
                         : ScratchDir + QLatin1Char('/') + QLatin1String(Prefix) + nn +
                               QStringLiteral("_PI") + Ext;
    };
    bool Resized = true;
    for (const auto &D : Directions) {
        QString Reason;
        const QString Source = SourceOf(D.Suffix);
        TSZZResult SZZ;
        // TQN models take the opaque PNG route and the others the SZZ route, both to the size for
        // floor pictures. The first failure ends the loop, so only that picture is listed as
        // missing although none of the three reaches the card.
        if (C.TQN()
                ? !OpaquePNGCached(Source, Size, false, QLatin1String(D.Prefix) + nn,
                                   Made(D.Prefix), C.BColor, Reason)
                : PNGToSZZCached(&TConversionCache::Shared(), Source, Made(D.Prefix), Size.width(),
                                 Size.height(), C.BColor & 0xFFFFFFu, SZZ, Reason) != szzOK) {
            R.Notices << QLatin1String(D.Error) + Reason;
            R.Missing << SourceOf(D.Suffix);
            Resized = false;
            break;
        }
    }
    // Made in place, pictures finished before the failure already lie under their final names. All
    // three are removed so that the stop does not end up with part of a set; removing one that was
    // never made does nothing.
    if (!Resized && C.InPlace)
        for (const auto &D : Directions)
            QFile::remove(Final(D.Prefix));
    if (Resized && !C.InPlace) {
        for (const auto &D : Directions) {
            QString Reason;
            // A failed move ends the loop, but pictures moved before it stay on the card.
            if (MoveScratchFile(Made(D.Prefix), Final(D.Prefix), Reason) < 0) {
                R.Notices << QLatin1String(D.Error) + Reason;
                R.Missing << SourceOf(D.Suffix);
                break;
            }
        }
    }
    // The announcement does not depend on the pictures and is copied even when they failed. Its
    // card name uses the slot, not the code: slot 5 with code 12 copies 12.WAV to F005.WAV.
    const QString Source =
        FloorPromptsDir + QLatin1Char('/') + Announcement + QStringLiteral(".WAV");
    QString Reason;
    if (!UsableName(Announcement) || !QFileInfo(Source).isFile() ||
        CopyOneFile(Source, X + QStringLiteral("/PROMPTS.FLR/F0") + nn + QStringLiteral(".WAV"),
                    false, false, false, false, Reason) < 0)
        R.Missing << Source;
    return R;
}

void AdSource(const QString &Name, int Index, QString &Base, bool &Custom) {
    const QString nn = TwoDigits(Index);
    // Base is the source path without its extension, and Custom tells whether the original also
    // belongs in SOURCE.ADS. An unnamed advertisement uses its slot number: slot 7 gives 07 and is
    // not custom, slot 31 gives 31 and is custom.
    if (Name.isEmpty()) {
        Base = AdsSrcDir + QLatin1Char('/') + nn;
        Custom = Index > 28;
    } else if (IsInteger(Name)) {
        const int Value = Name.toInt();
        Custom = Value > 28;
        // Short numbers are padded, longer ones kept as written: 5 gives 05, while 005 stays 005.
        // Custom goes by the value, so neither of the two is custom.
        Base = AdsSrcDir + QLatin1Char('/') + (Name.size() > 2 ? Name : TwoDigits(Value));
    } else {
        // A text name counts as custom even when its picture is absent and Base falls back to the
        // slot's number; CopyAdSource then copies that numbered picture.
        Custom = true;
        Base =
            UsableName(Name) &&
                    QFileInfo(AdsSrcDir + QLatin1Char('/') + Name + QStringLiteral(".PNG")).isFile()
                ? AdsSrcDir + QLatin1Char('/') + Name
                : AdsSrcDir + QLatin1Char('/') + nn;
    }
}

QList<TMissingAd> MissingAdPictures(const QList<TSlotRow> &Rows) {
    QList<TMissingAd> Missing;
    for (const TSlotRow &Row : Rows) {
        QString Base;
        bool Custom = false;
        // Resolved through AdSource, as PrepAdPicture does, so the question put beforehand names
        // the same files the preparation will look for.
        AdSource(Row.Name, Row.Idx, Base, Custom);
        const QString Source = Base + QStringLiteral(".PNG");
        if (!QFileInfo(Source).isFile())
            Missing.append({Row.Idx, Source});
    }
    return Missing;
}

QString RowRanges(QList<int> Rows) {
    // Works on its own copy of the list, since it sorts and removes duplicates: 7, 3, 4, 5, 3
    // becomes 3, 4, 5, 7 and is shown as 3–5, 7.
    std::sort(Rows.begin(), Rows.end());
    Rows.erase(std::unique(Rows.begin(), Rows.end()), Rows.end());
    QStringList Parts;
    for (qsizetype I = 0; I < Rows.size();) {
        qsizetype Last = I;
        // Extends the run while the next number is exactly one higher. Last ends on the final
        // member, so two neighbours already make a range, and the outer loop goes on after it.
        while (Last + 1 < Rows.size() && Rows[Last + 1] == Rows[Last] + 1)
            ++Last;
        Parts << (Last == I
                      ? QString::number(Rows[I])
                      : QString::number(Rows[I]) + QChar(0x2013) + QString::number(Rows[Last]));
        I = Last + 1;
    }
    return Parts.join(QStringLiteral(", "));
}

QString MissingAdsQuestion(const QList<TMissingAd> &Missing) {
    QList<int> Rows;
    QStringList Files;
    for (const TMissingAd &Ad : Missing) {
        Rows << Ad.Idx;
        Files << QStringLiteral("Ad %1: %2").arg(Ad.Idx).arg(Ad.Source);
    }
    // Missing should hold at least one entry, as the text would otherwise name no advertisement.
    // Slots 3, 4 and 7 start it with "Ads 3–4, 7 have no picture", followed by one line per file.
    const bool One = Missing.size() == 1;
    return (One ? QStringLiteral("Ad %1 has no picture: continue without it?")
                : QStringLiteral("Ads %1 have no picture: continue without them?"))
               .arg(RowRanges(Rows)) +
           QStringLiteral("\r\n") + Files.join(QStringLiteral("\r\n"));
}

qint64 CardBytesOf(const QString &Folder) {
    // Rounds up to whole clusters of 4096 bytes: 1 and 4096 both give 4096, 4097 gives 8192 and an
    // empty file gives 0.
    const auto Clusters = [](qint64 Bytes) { return (Bytes + 4095) / 4096 * 4096; };
    qint64 Bytes = 0;
    QDirIterator It(Folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (It.hasNext()) {
        const QFileInfo Entry = It.nextFileInfo();
        // Each subfolder counts as one cluster; Folder itself is not counted. For a link,
        // QFileInfo gives the size of the file it points to, so the linked sources that
        // CopyAdSources leaves in a staging folder count in full.
        Bytes += Entry.isDir() ? 4096 : Clusters(Entry.size());
    }
    return Bytes;
}

namespace {

// A custom advertisement also goes unconverted into SOURCE.ADS.
void CopyAdSource(const QString &Dest, const QString &Name, int Index) {
    QString Base;
    bool Custom = false;
    AdSource(Name, Index, Base, Custom);
    const QString Source = Base + QStringLiteral(".PNG");
    // This copy is an extra beside the converted picture: its failure is not reported, and an
    // absent source shows up through PrepAdPicture instead.
    if (Custom && QFileInfo(Source).isFile()) {
        QString Reason;
        QDir().mkpath(DestRoot(Dest) + QStringLiteral("/SOURCE.ADS"));
        CopyOneFile(Source,
                    DestRoot(Dest) + QStringLiteral("/SOURCE.ADS/") + QFileInfo(Base).fileName() +
                        QStringLiteral(".PNG"),
                    false, false, false, false, Reason);
    }
}

TPrepResult PrepAdPicture(const TCardContext &C, const QString &Dest, const QString &Name,
                          int Index) {
    TPrepResult R;
    const QString X = DestRoot(Dest);
    QString Base;
    bool Custom = false;
    AdSource(Name, Index, Base, Custom);
    const QString Source = Base + QStringLiteral(".PNG");
    QDir().mkpath(X + QStringLiteral("/VIDEO.ADS"));
    QString Reason;
    // The card name follows the slot, not the source: slot 5 becomes C005 whatever the
    // advertisement is called. C.Use10 takes the place of Unchanged, so the picture then keeps its
    // own size.
    if (!PictureChain(Source, C.Sizes().Ad, C.Use10, QStringLiteral("C0") + TwoDigits(Index),
                      X + QStringLiteral("/VIDEO.ADS"), C.TQN(), C.BColor, Reason)) {
        R.Notices << QStringLiteral("Ad file Error\r\n") + Reason;
        R.Missing << Source;
    }
    return R;
}

} // namespace

TPrepResult PrepAd(const TCardContext &C, const QString &Dest, const QString &Name, int Index) {
    QDir().mkpath(DestRoot(Dest) + QStringLiteral("/VIDEO.ADS"));
    CopyAdSource(Dest, Name, Index);
    return PrepAdPicture(C, Dest, Name, Index);
}

QList<TPrepResult> PrepPIRows(const TCardContext &C, const QString &Dest,
                              const QList<TSlotRow> &Rows, const TPINames &Names, bool Parallel,
                              IProgress *Progress) {
    // The job captures the parameters by reference, which holds because RunBySlot does not return
    // before its last job is done.
    return RunBySlot(
        SlotsOf(Rows),
        [&](int Row) { return PrepPI(C, Dest, Rows[Row].Idx, Rows[Row].Name, Names); }, Parallel,
        Progress);
}

QList<TAdSourceCopy> AdSourceCopies(const QList<TSlotRow> &Rows) {
    // Two rows may name the same custom source, or two sources whose names differ only in case
    // (one file on a card, the later replacing the earlier): each copy is made once, as the last
    // of its rows would leave it.
    QList<TAdSourceCopy> Copies;
    QHash<QString, qsizetype> CopyOfName;
    for (const TSlotRow &Row : Rows) {
        QString Base;
        bool Custom = false;
        AdSource(Row.Name, Row.Idx, Base, Custom);
        const TAdSourceCopy Copy{Base + QStringLiteral(".PNG"),
                                 QFileInfo(Base).fileName() + QStringLiteral(".PNG")};
        // Standard pictures and absent sources give no copy; the latter are reported when the
        // picture itself is made.
        if (!Custom || !QFileInfo(Copy.Source).isFile())
            continue;
        const auto It = CopyOfName.constFind(Copy.Name.toCaseFolded());
        if (It == CopyOfName.constEnd()) {
            CopyOfName.insert(Copy.Name.toCaseFolded(), Copies.size());
            Copies.append(Copy);
        } else {
            // Replaces the whole entry, source and spelling of the name alike: rows naming Sale
            // and later SALE leave one copy, SALE.PNG.
            Copies[*It] = Copy;
        }
    }
    // Sorted by name, so the result does not depend on the order in which names first appeared in
    // the rows.
    std::sort(Copies.begin(), Copies.end(),
              [](const TAdSourceCopy &L, const TAdSourceCopy &R) { return L.Name < R.Name; });
    return Copies;
}

void CopyAdSources(const QString &Dest, const QList<TSlotRow> &Rows) {
    QDir().mkpath(DestRoot(Dest) + QStringLiteral("/VIDEO.ADS"));
    const QList<TAdSourceCopy> Copies = AdSourceCopies(Rows);
    if (Copies.isEmpty())
        return;
    const QString Folder = DestRoot(Dest) + QStringLiteral("/SOURCE.ADS");
    QDir().mkpath(Folder);
    // In a staging folder kept in memory each copy is a link to its source, which the card is
    // filled from when it is written: the pictures, a third of a full car's card, are not
    // copied into memory first. Elsewhere (a drive, a staging folder on disk) they are copied,
    // side by side.
    if (InMemoryFolder(Folder)) {
        for (const TAdSourceCopy &Copy : Copies) {
            const QString Target = Folder + QLatin1Char('/') + Copy.Name;
            // symlink fails when the target name exists, so a copy left from an earlier
            // preparation is removed first.
            QFile::remove(Target);
            // The link needs an absolute path, because a relative one would be resolved from
            // SOURCE.ADS and not from the current folder. If no link can be made, the file is
            // copied after all.
            if (::symlink(QFile::encodeName(QFileInfo(Copy.Source).absoluteFilePath()).constData(),
                          QFile::encodeName(Target).constData()) != 0) {
                QString Reason;
                CopyOneFile(Copy.Source, Target, false, false, false, false, Reason);
            }
        }
        return;
    }
    // The copies can run side by side because AdSourceCopies leaves no two with the same name,
    // even by case. The call waits for all of them; failures are not reported.
    QtConcurrent::blockingMap(&WorkPool(), Copies, [&Folder](const TAdSourceCopy &Copy) {
        QString Reason;
        CopyOneFile(Copy.Source, Folder + QLatin1Char('/') + Copy.Name, false, false, false, false,
                    Reason);
    });
}

QList<TPrepResult> PrepAdRows(const TCardContext &C, const QString &Dest,
                              const QList<TSlotRow> &Rows, bool Parallel, IProgress *Progress) {
    // The originals are handled here once for the whole batch, so the picture jobs that follow do
    // not deal with SOURCE.ADS. PrepAd does both for a single row.
    CopyAdSources(Dest, Rows);
    return PrepAdPictureRows(C, Dest, Rows, Parallel, Progress);
}

TPIAndAdResults PrepPIAndAdPictureRows(const TCardContext &C, const QString &Dest,
                                       const QList<TSlotRow> &PIRows, const TPINames &Names,
                                       const QList<TSlotRow> &AdRows, bool Parallel,
                                       IProgress *Progress) {
    QDir().mkpath(DestRoot(Dest) + QStringLiteral("/VIDEO.ADS"));
    // An advertisement's slot never shares a PI's files: its key is set apart from the PIs'.
    constexpr int AdKeys = 1 << 20;
    // PI slot 5 keeps key 5 and advertisement slot 5 gets 1048581, so they form separate groups
    // and may run together. Slot numbers have to stay below 1048576 for the two ranges not to
    // meet. SOURCE.ADS is not filled here; that takes CopyAdSources.
    QList<int> Keys = SlotsOf(PIRows);
    for (int Key : SlotsOf(AdRows))
        Keys << AdKeys + Key;
    // Rows below PICount are PIs, the rest advertisements. Results come back in row order, so
    // cutting them at the same index separates the two kinds again.
    const int PICount = int(PIRows.size());
    const QList<TPrepResult> All = RunBySlot(
        Keys,
        [&](int Row) {
            if (Row < PICount)
                return PrepPI(C, Dest, PIRows[Row].Idx, PIRows[Row].Name, Names);
            const TSlotRow &Ad = AdRows[Row - PICount];
            return PrepAdPicture(C, Dest, Ad.Name, Ad.Idx);
        },
        Parallel, Progress);
    return TPIAndAdResults{All.mid(0, PICount), All.mid(PICount)};
}

QList<TPrepResult> PrepAdPictureRows(const TCardContext &C, const QString &Dest,
                                     const QList<TSlotRow> &Rows, bool Parallel,
                                     IProgress *Progress) {
    QDir().mkpath(DestRoot(Dest) + QStringLiteral("/VIDEO.ADS"));
    return RunBySlot(
        SlotsOf(Rows),
        [&](int Row) { return PrepAdPicture(C, Dest, Rows[Row].Name, Rows[Row].Idx); }, Parallel,
        Progress);
}

TPrepResult PrepLogo(const TCardContext &C, const QString &Dest) {
    TPrepResult R;
    const QString X = DestRoot(Dest);
    const QString Sys = X + QStringLiteral("/VIDEO.SYS");
    QDir().mkpath(Sys);
    QString Logo = C.CurPath + QStringLiteral("/I001.PNG");
    if (!QFileInfo(Logo).isFile())
        Logo = CustomDir + QStringLiteral("/SITE/I001.PNG");
    QString Reason;
    // The unconverted logo also goes into the card's root. The outcome is not checked here; a
    // missing logo is reported by the conversion that follows.
    CopyOneFile(Logo, X + QStringLiteral("/I001.PNG"), false, false, false, false, Reason);
    const QSize Size = C.Sizes().Logo;
    const QString Banner = SysSrcDir + QStringLiteral("/I014.PNG");
    if (!PictureChain(Logo, Size, C.Use10, QStringLiteral("I001"), Sys, C.TQN(), C.BColor,
                      Reason)) {
        R.Notices << QStringLiteral("Logo file Error\r\n") + Reason;
        R.Missing << Logo << Banner; // the call ends at the first failure
    } else if (!PictureChain(Banner, Size, C.Use10, QStringLiteral("I014"), Sys, C.TQN(), C.BColor,
                             Reason)) {
        R.Notices << QStringLiteral("Logo file Error\r\n") + Reason;
        R.Missing << Banner;
    }
    return R;
}

TPrepResult PrepSys(const TCardContext &C, const QString &Dest) {
    TPrepResult R;
    const QString Sys = DestRoot(Dest) + QStringLiteral("/VIDEO.SYS");
    QDir().mkpath(Sys);
    const TPictureSizes S = C.Sizes();
    // The order matters on failure, since the pictures from the failing one onwards are listed as
    // missing: if 11 fails, these are 11, 12, 15 and 16, and the clock strip too when the clock is
    // shown.
    const struct {
        int Number;
        QSize Size;
    } Pictures[] = {{2, S.LargeIcon},  {3, S.LargeIcon},    {4, S.LargeIcon},  {5, S.LargeIcon},
                    {6, S.LargeIcon},  {7, S.LargeIcon},    {8, S.LargeIcon},  {13, S.LargeIcon},
                    {9, S.SmallIcon},  {10, S.SmallIcon},   {11, S.SmallIcon}, {12, S.SmallIcon},
                    {15, S.SmallIcon}, {16, S.AdBackground}};
    const QString Strip = DateTimeSrcDir + QStringLiteral("/I017.PNG");
    const int Count = int(std::size(Pictures));
    for (int I = 0; I < Count; ++I) {
        // I0 and two digits give the name of both source and card file: 2 is I002 and 13 is I013.
        const QString Base = QStringLiteral("I0") + TwoDigits(Pictures[I].Number);
        QString Reason;
        if (!PictureChain(SysSrcDir + QLatin1Char('/') + Base + QStringLiteral(".PNG"),
                          Pictures[I].Size, C.Use10, Base, Sys, C.TQN(), C.BColor, Reason)) {
            R.Notices << QStringLiteral("System file Error\r\n") + Reason;
            // The whole operation ends here: this picture and the ones after it are missing.
            for (int J = I; J < Count; ++J)
                R.Missing << SysSrcDir + QStringLiteral("/I0") + TwoDigits(Pictures[J].Number) +
                                 QStringLiteral(".PNG");
            if (C.Clock)
                R.Missing << Strip;
            return R;
        }
    }
    // Reached only when all the system pictures were made, so a failure here adds just the strip.
    if (C.Clock) {
        QString Reason;
        if (!PictureChain(Strip, S.ClockStrip, C.Use10, QStringLiteral("I017"), Sys, C.TQN(),
                          C.BColor, Reason)) {
            R.Notices << QStringLiteral("Date/Time file Error\r\n") + Reason;
            R.Missing << Strip;
        }
    }
    return R;
}

QStringList DateTimeGlyphs() {
    // Gives 217 names: 12 months, 31 days, 100 years, 12 hours, AM and PM, and 60 minutes, running
    // from 3M01 to 3N59. PrepDT makes one file for each.
    QStringList Names;
    for (int M = 1; M <= 12; ++M)
        Names << QStringLiteral("3M") + TwoDigits(M);
    for (int D = 1; D <= 31; ++D)
        Names << QStringLiteral("3D") + TwoDigits(D);
    for (int Y = 0; Y <= 99; ++Y)
        Names << QStringLiteral("3Y") + TwoDigits(Y);
    for (int H = 1; H <= 12; ++H)
        Names << QStringLiteral("3H") + TwoDigits(H);
    Names << QStringLiteral("3HAM") << QStringLiteral("3HPM");
    for (int N = 0; N <= 59; ++N)
        Names << QStringLiteral("3N") + TwoDigits(N);
    return Names;
}

bool MakeCardPicture(const TCardContext &C, const QString &Source, QSize Size, bool Unchanged,
                     const QString &Base, const QString &Folder, QString &Reason) {
    // Gives callers outside this file the same chain as the card's own pictures, with the format
    // and colour taken from C.
    return PictureChain(Source, Size, Unchanged, Base, Folder, C.TQN(), C.BColor, Reason);
}

bool MakeCardGlyph(const TCardContext &C, const QString &Glyph, const QString &Target) {
    const QString Source = DateTimeSrcDir + QLatin1Char('/') + Glyph + QStringLiteral(".PNG");
    // Named after the glyph, so glyphs made at the same time by PrepDT do not share a scratch
    // file.
    const QString Bmp = TempDir + QLatin1Char('/') + Glyph + QStringLiteral(".BMP");
    QByteArray Extra;
    // The colour is part of the recipe because the glyph is flattened onto it; a site with another
    // glow colour gets its own entry. A glyph is made as SZZ whatever the model.
    return CachedFile(&TConversionCache::Shared(), Source,
                      QStringLiteral("flatten-szz %1").arg(C.BColor & 0xFFFFFFu), Target, Extra,
                      [&](QByteArray &) {
                          int W = 0, H = 0;
                          QString Reason;
                          TSZZResult R;
                          // In one pass in memory (the same bytes as through the BMP);
                          // a glyph without alpha takes the two steps.
                          return PNGToSZZ(Source, Target, 0, 0, C.BColor & 0xFFFFFFu, R, Reason) ==
                                     szzOK ||
                                 (FlattenPNG(Source, Bmp, C.BColor, H, W, Reason) &&
                                  BMPToSZZ(Bmp, Target, 0, 0, R, Reason) == szzOK);
                      });
}

TPrepResult PrepDT(const TCardContext &C, const QString &Dest) {
    TPrepResult Result;
    const QString Folder = DestRoot(Dest) + QStringLiteral("/VIDEO.3DT");
    QDir().mkpath(Folder);
    // blockingMapped returns its results in the order of its input, so Made[I] belongs to
    // Glyphs[I] however the threads finished. It also waits for all of them, which lets the job
    // capture by reference.
    const QStringList Glyphs = DateTimeGlyphs();
    // Each glyph is its own file: they are made side by side, and named in order when missing.
    const QList<bool> Made =
        QtConcurrent::blockingMapped(&WorkPool(), Glyphs, [&](const QString &Glyph) {
            return MakeCardGlyph(C, Glyph,
                                 Folder + QLatin1Char('/') + Glyph + QStringLiteral(".SZZ"));
        });
    // No notice is shown for a glyph; it is named among the missing files.
    for (int I = 0; I < Glyphs.size(); ++I)
        if (!Made.value(I))
            Result.Missing << DateTimeSrcDir + QLatin1Char('/') + Glyphs[I] +
                                  QStringLiteral(".PNG");
    return Result;
}

bool SaveAdKey(const TSetUp4 &SU4, const QString &DestPath, QString &ErrStr) {
    const QString Path = DestRoot(DestPath) + QStringLiteral("/DATA.BIN");
    uchar Bytes[4];
    // The byte order is fixed whatever machine writes the file: a code of 0x12345678 is stored as
    // 78 56 34 12.
    qToLittleEndian<quint32>(USBAccessCode(SU4), Bytes);
    QFile F(Path);
    // QFile buffers writes, so a full or removed drive may only show at the flush; without it the
    // function could report success for a key that never got there. After a failure an empty or
    // partial DATA.BIN can remain, as opening the file has already truncated it.
    if (!F.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        F.write(reinterpret_cast<const char *>(Bytes), 4) != 4 || !F.flush()) {
        ErrStr = QStringLiteral("DATA.BIN could not be written: ") + F.errorString();
        return false;
    }
    return true;
}
