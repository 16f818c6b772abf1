/*
 * Describes the stock content as a list of relative paths, each paired with a maker that writes
 * that one file, and produces the folder tree from it. StockFiles builds the list;
 * GenerateStockTree checks the target, removes the old tree, creates the folders and runs the
 * makers. Entries marked OwnThread run one by one on the calling thread, the others in parallel
 * after them, and the README last. The one list also drives the removal and the README's file
 * counts, so a file added to it is covered there too.
 */
#include "stock/StockTree.h"

#include "data/DataMod.h"
#include "stock/GifWriter.h"
#include "stock/PngWriter.h"
#include "stock/StockManuals.h"
#include "stock/StockPictures.h"
#include "stock/StockSounds.h"
#include "stock/StockTables.h"
#include "stock/WavWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHashSeed>
#include <QMap>
#include <QtConcurrent/QtConcurrentMap>
#include <atomic>
#include <mutex>

namespace {
using TMaker = std::function<bool(const QString &, QString &)>;

const QString WqzData = QStringLiteral("WQZ DATA");
const QString Custom = QStringLiteral("WQZ DATA/CUSTOM");

// The width is a minimum: 7 becomes "07", while 100 would stay "100".
QString Two(int N) {
    return QStringLiteral("%1").arg(N, 2, 10, QLatin1Char('0'));
}
QString Three(int N) {
    return QStringLiteral("%1").arg(N, 3, 10, QLatin1Char('0'));
}

// Saves pictures the devices take as sources as 32-bit RGBA PNG (alpha kept even when opaque).
TMaker Png(std::function<QImage()> Draw) {
    // Draw is copied into the maker and called only when the maker runs, so listing hundreds of
    // pictures keeps none of them in memory.
    return [Draw](const QString &FileName, QString &ErrStr) {
        return WritePngRgba(FileName, Draw(), ErrStr);
    };
}

TMaker Bmp(std::function<QImage()> Draw) {
    return [Draw](const QString &FileName, QString &ErrStr) {
        if (Draw().save(FileName, "BMP"))
            return true;
        // QImage::save returns just true or false, so the message can name the file but not the
        // reason.
        ErrStr = QStringLiteral("Could not write ") + FileName;
        return false;
    };
}

TMaker Wav(std::function<TSamples()> Make) {
    return [Make](const QString &FileName, QString &ErrStr) {
        return WritePromptWav(FileName, Make(), ErrStr);
    };
}

TMaker Bytes(std::function<QByteArray()> Make) {
    return [Make](const QString &FileName, QString &ErrStr) {
        QFile F(FileName);
        const QByteArray Data = Make();
        // A short write counts as a failure, not just a file that cannot be opened.
        if (F.open(QIODevice::WriteOnly | QIODevice::Truncate) && F.write(Data) == Data.size())
            return true;
        ErrStr = QStringLiteral("Could not write ") + FileName;
        return false;
    };
}

// A stand-in for a USB driver image: a readable header saying what it is, then a fixed
// pseudo-random body so that copies and comparisons have real bytes to work on.
QByteArray SampleDriverImage(const QString &Name) {
    QByteArray Out = "PLV Manager TQN sample USB driver image " + Name.toLatin1() +
                     " - not a device firmware.\r\n";
    // The start state depends on the name and on nothing else, so a driver image has the same
    // bytes in every run.
    uint32_t State = 0x2545F491u;
    for (char C : Name.toLatin1())
        State = State * 31u + uint8_t(C);
    // The header counts towards the size, so the file is 8192 bytes in all. The state is unsigned,
    // so bits shifted out on the left are simply dropped.
    while (Out.size() < 8192) {
        State ^= State << 13;
        State ^= State >> 17;
        State ^= State << 5;
        Out.append(char(State & 0xFF));
    }
    return Out;
}

// 12 + 31 + 100 + 12 + 2 + 60 = 217 names, the number that ReadmeText states as fixed text; change
// both together.
QStringList DateTimeGlyphNames() {
    QStringList Names;
    for (int M = 1; M <= 12; ++M)
        Names << QStringLiteral("3M") + Two(M);
    for (int D = 1; D <= 31; ++D)
        Names << QStringLiteral("3D") + Two(D);
    for (int Y = 0; Y <= 99; ++Y)
        Names << QStringLiteral("3Y") + Two(Y);
    for (int H = 1; H <= 12; ++H)
        Names << QStringLiteral("3H") + Two(H);
    Names << QStringLiteral("3HAM") << QStringLiteral("3HPM");
    for (int N = 0; N <= 59; ++N)
        Names << QStringLiteral("3N") + Two(N);
    return Names;
}

// The size stands both in the file name and in Size, and nothing compares the two, so a changed
// template needs both edited.
struct TTemplate {
    QString Name;
    QSize Size;
    QString Caption;
};

// The blank templates "Export Graphic Templates" hands to the user: every picture size the
// lantern-line models and the graphical PI backgrounds take.
QList<TTemplate> ExportTemplates() {
    return {
        {QStringLiteral("QV-64 AD 490x384.PNG"), {490, 384}, QStringLiteral("QV-64 AD")},
        {QStringLiteral("QV-64 AD Clock 490x350.PNG"),
         {490, 350},
         QStringLiteral("QV-64 AD with clock")},
        {QStringLiteral("QV-64 LOGO 150x116.PNG"), {150, 116}, QStringLiteral("QV-64 LOGO")},
        {QStringLiteral("QV-64 PI 150x268.PNG"), {150, 268}, QStringLiteral("QV-64 PI")},
        {QStringLiteral("QV-64-TQN AD 768x600.PNG"), {768, 600}, QStringLiteral("TQN AD")},
        {QStringLiteral("QV-64-TQN AD Clock 768x546.PNG"),
         {768, 546},
         QStringLiteral("TQN AD with clock")},
        {QStringLiteral("QV-64-TQN LOGO 256x188.PNG"), {256, 188}, QStringLiteral("TQN LOGO")},
        {QStringLiteral("QV-64-TQN PI 256x412.PNG"), {256, 412}, QStringLiteral("TQN PI")},
        {QStringLiteral("QV-64-TQN 10in AD 960x800.PNG"),
         {960, 800},
         QStringLiteral("TQN 10\" AD")},
        {QStringLiteral("QV-64-TQN 10in AD Clock 960x736.PNG"),
         {960, 736},
         QStringLiteral("TQN 10\" AD with clock")},
        {QStringLiteral("QV-64-TQN 10in LOGO 320x232.PNG"),
         {320, 232},
         QStringLiteral("TQN 10\" LOGO")},
        {QStringLiteral("QV-64-TQN 10in PI 320x568.PNG"),
         {320, 568},
         QStringLiteral("TQN 10\" PI")},
        {QStringLiteral("GPI AD Horizontal 800x480.PNG"),
         {800, 480},
         QStringLiteral("GPI background")},
        {QStringLiteral("GPI AD Vertical 480x800.PNG"),
         {480, 800},
         QStringLiteral("GPI background")},
    };
}

// Counts what the list holds at the time of the call. StockFiles calls it before adding the
// README, which therefore does not count itself.
QString ReadmeText(const QList<TStockFile> &Files) {
    // Files per folder, in the order the folders first appear.
    QStringList Folders;
    // QMap sorts by key, so the order of first appearance has to be kept separately in Folders.
    QMap<QString, int> Counts;
    for (const TStockFile &F : Files) {
        // A path without a folder, such as "Busy 8.gif", yields ".", so the top-level files are
        // counted under that name.
        const QString Folder = QFileInfo(F.Path).path();
        if (!Counts.contains(Folder))
            Folders << Folder;
        ++Counts[Folder];
    }
    QString Text = StockReadmeHeader + QStringLiteral("\n\n");
    Text += QStringLiteral(
        "Sample content generated by the build (stock/): pictures drawn in code, prompts\n"
        "synthesised in code, manuals describing this program's windows. The program uses this\n"
        "folder as its program folder when it is started in it; installed, it finds the folder\n"
        "beside its binary, in /usr/share/plv-manager-tqn.\n\n"
        "WQZ DATA/CUSTOM    copied into the data folder's CUSTOM at the first start:\n"
        "  VIDEO.ADS        standard advertisements 00-28, 960 x 800\n"
        "  VIDEO.FLR        PI symbols of every PI code, _D/_U/_B (down, up, end of call),"
        " 320 x 568\n"
        "  VIDEO.SYS        system pictures I002-I016 at their largest device sizes\n"
        "  VIDEO.3DT        the 217 date/time glyphs and the clock strip I017 (960 x 64)\n"
        "  PROMPTS.FLR      floor announcements of every PI code, F100 (down), F101 (up)\n"
        "  PROMPTS.SYS      system prompts\n"
        "  PROMPTS.ALM_01-06  alarm prompts per controller\n"
        "  SITE             templates of a new car (location message, logo, slot tables)\n"
        "  TEMPLATES        LOGO-BLANK.PNG, the frame imported logos are placed on, and the\n"
        "                   blank templates \"Export Graphic Templates\" copies\n"
        "WQZ DATA/pilist1.abs  the stock PI name list (115 rows)\n"
        "WQZ DATA/GPI       copied into the graphical PI folder: background sources 00-28\n"
        "                   (H 800 x 480, V 480 x 800), symbol overlays M/X with arrows 0-2 and\n"
        "                   sample system screens JNCM, JFSR, JINS, JOOS, JEMS, JLND (Sys); the\n"
        "                   program makes their device images when a card first needs them\n"
        "USB                sample USB driver images\n"
        "MANUALS            the PDF manuals of the Manuals menu and of the tool windows\n"
        "BACKGROUNDS        glow pictures 0-15, 640 x 384\n"
        "Busy 8.gif, Elevator Doors.gif   animations; stop/single/cycle.bmp   tester glyphs\n"
        "PLVManagerTQN.ini  shipped settings: default update account and cipher key\n\n"
        "Prompts are PCM WAV, 16000 Hz, 16-bit, mono. Pictures are 32-bit RGBA PNG.\n\n"
        "Files per folder:\n");
    for (const QString &Folder : Folders)
        Text += QStringLiteral("  %1  %2\n").arg(Counts.value(Folder), 4).arg(Folder);
    return Text;
}

// The generator may write into a new or empty folder, over an earlier stock tree (it holds our
// README) or into the build folder of stock/ that the build runs it in.
bool MayWriteInto(const QString &Root) {
    const QDir Dir(Root);
    // Hidden entries count as content, so a folder that holds nothing but a dot file is not taken
    // for empty.
    if (!Dir.exists() ||
        Dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        return true;
    // CMake writes this script into the build folder of each directory it processes, which is how
    // the build's own folder is recognised although it is not empty.
    if (Dir.exists(QStringLiteral("cmake_install.cmake")))
        return true;
    // ReadmeText puts the same header alone on the first line, and trimmed() drops the line end
    // before the comparison. If StockReadmeHeader changes, trees made with the old text are no
    // longer recognised and get refused. A README that cannot be opened also means no.
    QFile Readme(Dir.filePath(QStringLiteral("README")));
    return Readme.open(QIODevice::ReadOnly) &&
           Readme.readLine().trimmed() == StockReadmeHeader.toUtf8();
}

// Removes the top-level entries the tree consists of, so files of an older tree do not linger;
// anything else in Root is left alone.
bool RemoveOldTree(const QString &Root, const QList<TStockFile> &Files, QString &ErrStr) {
    QStringList Tops;
    for (const TStockFile &F : Files) {
        // "WQZ DATA/CUSTOM/S001.WAV" gives "WQZ DATA". The whole top-level folder is removed
        // later, including files in it that are not on the list.
        const QString Top = F.Path.section(QLatin1Char('/'), 0, 0);
        if (!Tops.contains(Top))
            Tops << Top;
    }
    for (const QString &Top : Tops) {
        const QString Path = Root + QLatin1Char('/') + Top;
        const QFileInfo Info(Path);
        // exists() follows links and is false for a dangling one, so isSymLink() is needed to
        // catch that case. An entry that is really absent is no error.
        if (!Info.exists() && !Info.isSymLink())
            continue;
        // A link to a folder is removed as a link; going through it recursively would delete the
        // contents of the folder it points to.
        const bool Removed = Info.isDir() && !Info.isSymLink() ? QDir(Path).removeRecursively()
                                                               : QFile::remove(Path);
        if (!Removed) {
            ErrStr = QStringLiteral("Could not remove the old ") + Path;
            return false;
        }
    }
    return true;
}
} // namespace

// The list is built at the first call and lives until the program ends, so the returned reference
// stays valid for every caller.
const QList<QPair<QString, QString>> &StockPIList() {
    // The codes and names of the PI list the program seeds, so every name has its pictures.
    static const QList<QPair<QString, QString>> List = [] {
        QList<QPair<QString, QString>> L;
        for (const QVariantList &Row : PIListSeedRows())
            L.append({Row.value(0).toString(), Row.value(1).toString()});
        return L;
    }();
    return List;
}

// The makers run after this function has returned, many of them on worker threads. Their lambdas
// therefore capture by value; a reference to a loop variable or to Directions would dangle. The
// order of the entries sets the folder order in the README text, and the README entry itself has
// to be the last.
QList<TStockFile> StockFiles(const QString &IniSource) {
    QList<TStockFile> Files;
    // The false leaves OwnThread unset, which puts the file in the parallel group. An entry that
    // must not run there gets the flag through Files.last(), directly after its own Add.
    auto Add = [&](const QString &Path, TMaker Make) {
        Files.append({Path, std::move(Make), false});
    };

    Add(QStringLiteral("PLVManagerTQN.ini"), [IniSource](const QString &FileName, QString &Err) {
        // QFile::copy does not overwrite an existing file, so the target has to go first.
        QFile::remove(FileName);
        if (QFile::copy(IniSource, FileName))
            return true;
        Err = QStringLiteral("Could not copy the settings file ") + IniSource;
        return false;
    });

    // Lantern-line sources.
    for (int N = 0; N <= 28; ++N)
        Add(Custom + QStringLiteral("/VIDEO.ADS/") + Two(N) + QStringLiteral(".PNG"),
            Png([N] { return AdPicture(N); }));
    const struct {
        const char *Suffix;
        TArrow Arrow;
    } Directions[] = {{"_D", TArrow::Down}, {"_U", TArrow::Up}, {"_B", TArrow::None}};
    // Each code gets three pictures: "X05" gives X05_D.PNG, X05_U.PNG and X05_B.PNG, all with the
    // same label, the last without an arrow.
    for (const auto &[Code, Name] : StockPIList()) {
        const QString Label = FloorLabel(Code, Name);
        for (const auto &D : Directions) {
            const TArrow Arrow = D.Arrow;
            Add(Custom + QStringLiteral("/VIDEO.FLR/") + Code + QLatin1String(D.Suffix) +
                    QStringLiteral(".PNG"),
                Png([Label, Arrow] { return FloorPicture(Label, Arrow); }));
        }
    }
    // I001 and I017 are not part of this run: they are added below, under SITE and VIDEO.3DT.
    for (int N = 2; N <= 16; ++N)
        Add(Custom + QStringLiteral("/VIDEO.SYS/I") + Three(N) + QStringLiteral(".PNG"),
            Png([N] { return SystemPicture(N); }));
    for (const QString &Glyph : DateTimeGlyphNames())
        Add(Custom + QStringLiteral("/VIDEO.3DT/") + Glyph + QStringLiteral(".PNG"),
            Png([Glyph] { return DateTimeGlyph(Glyph); }));
    Add(Custom + QStringLiteral("/VIDEO.3DT/I017.PNG"), Png(ClockStrip));

    for (const auto &Row : StockPIList()) {
        const QString Code = Row.first;
        Add(Custom + QStringLiteral("/PROMPTS.FLR/") + Code + QStringLiteral(".WAV"),
            Wav([Code] { return FloorAnnouncement(Code); }));
    }
    Add(Custom + QStringLiteral("/PROMPTS.FLR/F100.WAV"),
        Wav([] { return DirectionChime(false); }));
    Add(Custom + QStringLiteral("/PROMPTS.FLR/F101.WAV"), Wav([] { return DirectionChime(true); }));
    // The length varies from 3 to 6 syllables with the number: S002 gets 3 + 2 = 5, S004 gets 3 +
    // 0 = 3.
    for (int N = 2; N <= 32; ++N)
        Add(Custom + QStringLiteral("/PROMPTS.SYS/S") + Three(N) + QStringLiteral(".WAV"),
            Wav([N] { return SystemPhrase(N, 3 + N % 4); }));
    for (int Set = 1; Set <= 6; ++Set)
        for (int Variant = 1; Variant <= 2; ++Variant)
            Add(Custom + QStringLiteral("/PROMPTS.ALM_") + Two(Set) + QStringLiteral("/A") +
                    Three(Variant) + QStringLiteral(".WAV"),
                Wav([Set, Variant] { return AlarmPrompt(Set, Variant); }));
    Add(Custom + QStringLiteral("/S001.WAV"), Wav([] { return SystemPhrase(1, 8); }));
    // 41 lies outside the numbers 1 to 33 used for the other phrases, so this prompt does not
    // repeat the digit pattern of one of them.
    Add(Custom + QStringLiteral("/S001MCE.WAV"), Wav([] { return SystemPhrase(41, 8); }));
    Add(Custom + QStringLiteral("/S033.WAV"), Wav([] { return SystemPhrase(33, 12); }));
    // The same arguments as for the S033.WAV above, so both files hold the same samples.
    Add(Custom + QStringLiteral("/SITE/S033.WAV"), Wav([] { return SystemPhrase(33, 12); }));
    Add(Custom + QStringLiteral("/SITE/I001.PNG"), Png(LogoPicture));
    // Table files of a new car and the stock PI list, made one at a time through the table
    // store.
    for (const char *Slots : {"ads", "pis"}) {
        const QString Reference = QLatin1String(Slots);
        // The advertisement table gets 4 empty slots, the PI table 10.
        const int Count = Reference == QLatin1String("ads") ? 4 : 10;
        Add(Custom + QStringLiteral("/SITE/") + Reference + QStringLiteral("1.abs"),
            [Reference, Count](const QString &FileName, QString &Err) {
                return WriteSlotTable(FileName, Reference, Count, Err);
            });
        Files.last().OwnThread = true;
    }
    Add(WqzData + QStringLiteral("/pilist1.abs"), [](const QString &FileName, QString &Err) {
        // WriteStockPIList takes a folder and settles the file name itself, so the name listed in
        // this entry has to match the one it writes.
        return WriteStockPIList(QFileInfo(FileName).path(), Err);
    });
    Files.last().OwnThread = true;
    Add(Custom + QStringLiteral("/TEMPLATES/LOGO-BLANK.PNG"), Png(LogoBlankTemplate));
    for (const TTemplate &T : ExportTemplates()) {
        const QSize Size = T.Size;
        const QString Caption = T.Caption;
        Add(Custom + QStringLiteral("/TEMPLATES/") + T.Name,
            Png([Size, Caption] { return TemplatePicture(Size, Caption); }));
    }
    Add(Custom + QStringLiteral("/WQZ 64x64.bmp"), Bmp(AboutPicture));

    // Graphical PI sources: backgrounds and symbol overlays in both orientations.
    for (bool Horizontal : {true, false}) {
        const QString Base = WqzData + QStringLiteral("/GPI/CUSTOM/") +
                             QLatin1String(Horizontal ? "H" : "V") + QLatin1Char('/');
        for (int N = 0; N <= 28; ++N)
            Add(Base + QStringLiteral("ADs/") + Two(N) + QStringLiteral(".PNG"),
                Png([N, Horizontal] { return GpiBackground(N, Horizontal); }));
        // The program makes the device images of both from these the first time a card needs
        // them; shipping the images themselves would take hundreds of MiB.
        for (const char *Screen : {"JNCM", "JFSR", "JINS", "JOOS", "JEMS", "JLND"}) {
            const QString Name = QString::fromLatin1(Screen);
            Add(Base + QStringLiteral("Sys/") + Name + QStringLiteral(".PNG"),
                Png([Name, Horizontal] { return GpiSystemScreen(Name, Horizontal); }));
        }
        for (const auto &[Code, Name] : StockPIList()) {
            const QString Label = FloorLabel(Code, Name);
            // The file name is letter, arrow digit, last two characters of the code: "X05"
            // pointing up becomes X105.PNG, "07" pointing up becomes M107.PNG. Two codes that
            // agree in letter and last two characters would share one path, so the PI list must
            // not contain such a pair.
            const QChar Letter =
                Code.startsWith(QLatin1Char('X')) ? QLatin1Char('X') : QLatin1Char('M');
            const QString Digits = Code.right(2);
            for (int ArrowDigit = 0; ArrowDigit <= 2; ++ArrowDigit) {
                // 0, 1 and 2 stand for down, up and no arrow, the same order as the suffixes _D,
                // _U and _B of the lantern-line symbols.
                const TArrow Arrow = ArrowDigit == 0   ? TArrow::Down
                                     : ArrowDigit == 1 ? TArrow::Up
                                                       : TArrow::None;
                Add(Base + QStringLiteral("PIs/") + Letter + QString::number(ArrowDigit) + Digits +
                        QStringLiteral(".PNG"),
                    Png([Label, Arrow, Horizontal] {
                        return GpiSymbolOverlay(Label, Arrow, Horizontal);
                    }));
            }
        }
    }

    for (const char *Driver : {"VDAP.ROM", "V2DAP.ROM"}) {
        const QString Name = QString::fromLatin1(Driver);
        Add(QStringLiteral("USB/") + Name, Bytes([Name] { return SampleDriverImage(Name); }));
    }
    for (const TManual &M : StockManuals()) {
        // The capture copies the whole manual, so the maker does not depend on the list that this
        // loop walks through.
        Add(QStringLiteral("MANUALS/") + M.FileName,
            [M](const QString &FileName, QString &Err) { return WriteManual(FileName, M, Err); });
        Files.last().OwnThread = true;
    }
    // The number is not padded here: the names run from 0.PNG to 15.PNG.
    for (int N = 0; N <= 15; ++N)
        Add(QStringLiteral("BACKGROUNDS/%1.PNG").arg(N), Png([N] { return GlowBackground(N); }));

    Add(QStringLiteral("Busy 8.gif"), [](const QString &FileName, QString &Err) {
        // The frame time is in hundredths of a second, so 10 means 100 ms; the flag after it makes
        // the animation repeat, unlike the door's.
        return WriteGif(FileName, {BusyFrames(), BusyPalette(), 10, true}, Err);
    });
    // The door opens and closes once, 200 ms per frame, and rests on the closed door.
    Add(QStringLiteral("Elevator Doors.gif"), [](const QString &FileName, QString &Err) {
        return WriteGif(FileName, {DoorFrames(), DoorPalette(), 20, false}, Err);
    });
    for (const char *Glyph : {"stop", "single", "cycle"}) {
        const QString Kind = QString::fromLatin1(Glyph);
        Add(Kind + QStringLiteral(".bmp"), Bmp([Kind] { return ButtonGlyph(Kind); }));
    }

    // The README goes last: the build treats it as the mark of a complete tree.
    const QString Readme = ReadmeText(Files);
    Add(QStringLiteral("README"), Bytes([Readme] { return Readme.toUtf8(); }));
    return Files;
}

// Returns true only when every file has been written; on failure ErrStr holds one message and
// FileCount is left untouched. FileCount may be null. IniSource must not be one of the files under
// Root that the tree replaces, because the old tree is removed before the settings file is copied.
bool GenerateStockTree(const QString &Root, const QString &IniSource, QString &ErrStr,
                       int *FileCount) {
    ErrStr.clear();
    // Checked before anything is removed, so a wrong settings path leaves an earlier tree as it
    // was.
    if (!QFileInfo(IniSource).isFile()) {
        ErrStr = QStringLiteral("The settings file ") + IniSource + QStringLiteral(" is missing.");
        return false;
    }
    if (!MayWriteInto(Root)) {
        ErrStr = QStringLiteral("The folder ") + Root +
                 QStringLiteral(" holds other files; the stock content is only written into a "
                                "new folder, over an earlier stock tree or into its build "
                                "folder.");
        return false;
    }
    QList<TStockFile> Files = StockFiles(IniSource);
    // Files still includes the README here, so the old one is gone before the first new file is
    // made. If another file then fails, no README is left to mark the tree as complete.
    if (!RemoveOldTree(Root, Files, ErrStr))
        return false;
    // The folders are all made up front on this thread, so the makers only have to create files.
    // mkpath also succeeds for a folder that already exists.
    for (const TStockFile &F : Files) {
        const QString Folder = QFileInfo(Root + QLatin1Char('/') + F.Path).path();
        if (!QDir().mkpath(Folder)) {
            ErrStr = QStringLiteral("Could not create ") + Folder;
            return false;
        }
    }
    // The PDF writer orders its fonts by hash; a fixed hash seed keeps that order, and with it
    // the bytes of every manual, the same in every run.
    QHashSeed::setDeterministicGlobalSeed();
    // Relies on StockFiles adding the README last; it is held back until all the other files are
    // done.
    const TStockFile Readme = Files.takeLast();
    QList<TStockFile> Parallel, Serial;
    // The entries are moved out, so Files must not be used after this loop.
    for (TStockFile &F : Files)
        (F.OwnThread ? Serial : Parallel).append(std::move(F));
    std::mutex ErrLock;
    std::atomic<bool> Failed = false;
    // Shared by the serial loop and the worker threads. Once a file has failed, entries not yet
    // started are skipped, while makers already running finish. The error text is local to the
    // call, so makers running side by side do not write to the same string.
    auto Make = [&](const TStockFile &F) {
        if (Failed)
            return;
        QString Err;
        if (!F.Make(Root + QLatin1Char('/') + F.Path, Err)) {
            std::lock_guard Lock(ErrLock);
            // exchange returns the previous value, so only the first failure stores its message
            // and later ones do not overwrite it.
            if (!Failed.exchange(true))
                ErrStr = Err;
        }
    };
    // These run on the calling thread before the workers start, so they overlap neither with each
    // other nor with the parallel group.
    for (const TStockFile &F : Serial)
        Make(F);
    // Blocks until all calls have ended, so Failed and ErrStr are final when read below. The order
    // of the files is not fixed, so no maker in this group may depend on the output of another.
    QtConcurrent::blockingMap(Parallel, Make);
    // After a failure the README maker is not called at all, which also keeps it from replacing
    // the message in ErrStr.
    if (Failed || !Readme.Make(Root + QLatin1Char('/') + Readme.Path, ErrStr))
        return false;
    // The 1 is the README, which was taken out of the list before it was split.
    if (FileCount)
        *FileCount = int(Serial.size() + Parallel.size()) + 1;
    return true;
}
