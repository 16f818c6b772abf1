/*
 * Lays out on disk the source tree that the lantern-line tests run against. Prepare first gets the
 * test folders and empties the ones it reuses, then writes pictures, prompts, two site tables and
 * firmware files, and last sets two globals. Picture results are gathered in one flag that is
 * checked before the tables are opened, while table failures put their own text in Error. The
 * clearing has to come before the writing, or it would remove what was just made.
 */
#include "tests/lantern/LanternFixture.h"

#include "common/ACommon.h"
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "tests/support/AppTestFolders.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QImage>

namespace {

// Two is a minimum width: 7 gives "07" and 28 gives "28", while 100 would stay "100".
QString Two(int N) {
    return QStringLiteral("%1").arg(N, 2, 10, QLatin1Char('0'));
}

// Seeds rows numbered 1 to Rows, each with an empty second field. DB is declared before Table so
// that it is destroyed after the table that points to it.
bool WriteTable(const QString &Path, const QString &Reference, int Rows, QString &ErrStr) {
    TTableDB DB;
    DB.DatabaseName = Reference;
    DB.DatabaseFileName = Path;
    TTable Table;
    Table.Database = &DB;
    Table.TableName = QStringLiteral("Table-") + Reference;
    Table.FieldDefs = SlotFields();
    QList<QVariantList> Seed;
    for (int I = 1; I <= Rows; ++I)
        Seed.append({I, QString()});
    return Table.Open(ErrStr) && Table.AppendRecords(Seed, ErrStr);
}

} // namespace

// Colour is read as 0xAARRGGBB, so 0x80FF0000 is half-transparent red. The folder is made first
// because QImage::save does not create missing folders.
bool WriteSourcePng(const QString &Path, int Width, int Height, unsigned Colour) {
    QImage Image(Width, Height, QImage::Format_ARGB32);
    Image.fill(QColor::fromRgba(Colour));
    QDir().mkpath(QFileInfo(Path).path());
    return Image.save(Path, "PNG");
}

bool TLanternFixture::Prepare() {
    if (!PrepareTestFolders(Error))
        return false;
    for (const QString &Folder : {CustomDir, FirmwareDir, USBDir, SitesDir, TempDir})
        ClearFolder(Folder);
    for (const QString &Folder :
         {AdsSrcDir, FloorsSrcDir, SysSrcDir, DateTimeSrcDir, FloorPromptsDir, SysPromptsDir})
        QDir().mkpath(Folder);
    // DataDir is not among the folders emptied above, so this file is removed on its own.
    QFile::remove(DataDir + QStringLiteral("/pilist1.abs"));
    const QByteArray Wav = "RIFF-sample-prompt";
    bool Ok = true;
    // Once one picture fails, Ok stays false and the && skips the later ones. Each ad gets its own
    // colour: 00 is 0xFF203040 and 28 is 0xFF20305C.
    for (int I = 0; I <= 28; ++I)
        Ok = Ok && WriteSourcePng(AdsSrcDir + QLatin1Char('/') + Two(I) + QStringLiteral(".PNG"),
                                  12, 10, 0xFF203040u + unsigned(I));
    // The codes are 00 to 50 plus X01 and X02, 53 in all; with three suffixes each that makes 159
    // pictures.
    QStringList Codes{QStringLiteral("00")};
    for (int I = 1; I <= 50; ++I)
        Codes << Two(I);
    Codes << QStringLiteral("X01") << QStringLiteral("X02");
    for (const QString &Code : Codes) {
        for (const char *Dir : {"_D", "_U", "_B"})
            Ok = Ok && WriteSourcePng(FloorsSrcDir + QLatin1Char('/') + Code + QLatin1String(Dir) +
                                          QStringLiteral(".PNG"),
                                      6, 10, 0x80FF0000u);
        // The code is part of the content, so two prompts never have the same bytes.
        WriteTestFile(FloorPromptsDir + QLatin1Char('/') + Code + QStringLiteral(".WAV"),
                      Wav + Code.toLatin1());
    }
    WriteTestFile(FloorPromptsDir + QStringLiteral("/F100.WAV"), Wav + "down");
    WriteTestFile(FloorPromptsDir + QStringLiteral("/F101.WAV"), Wav + "up");
    for (int I = 2; I <= 16; ++I)
        Ok = Ok &&
             WriteSourcePng(SysSrcDir + QStringLiteral("/I0") + Two(I) + QStringLiteral(".PNG"), 8,
                            8, 0xFF00FF00u);
    Ok = Ok && WriteSourcePng(DateTimeSrcDir + QStringLiteral("/I017.PNG"), 20, 4, 0xFF0000FFu);
    QStringList Glyphs;
    for (int M = 1; M <= 12; ++M)
        Glyphs << QStringLiteral("3M") + Two(M) << QStringLiteral("3H") + Two(M);
    for (int D = 1; D <= 31; ++D)
        Glyphs << QStringLiteral("3D") + Two(D);
    for (int Y = 0; Y <= 99; ++Y)
        Glyphs << QStringLiteral("3Y") + Two(Y);
    for (int N = 0; N <= 59; ++N)
        Glyphs << QStringLiteral("3N") + Two(N);
    Glyphs << QStringLiteral("3HAM") << QStringLiteral("3HPM");
    for (const QString &G : Glyphs)
        Ok = Ok && WriteSourcePng(DateTimeSrcDir + QLatin1Char('/') + G + QStringLiteral(".PNG"), 5,
                                  7, 0xC0FFFFFFu);
    for (const char *Name : {"S002.WAV", "S010.WAV"})
        WriteTestFile(SysPromptsDir + QLatin1Char('/') + QLatin1String(Name), Wav + Name);
    WriteTestFile(CustomDir + QStringLiteral("/S001.WAV"), Wav + "greeting");
    WriteTestFile(CustomDir + QStringLiteral("/S001MCE.WAV"), Wav + "greeting MCE");
    // arg binds before the +, so only the literal's %1 is filled in, giving PROMPTS.ALM_01 to
    // PROMPTS.ALM_06.
    for (int I = 1; I <= 6; ++I)
        WriteTestFile(CustomDir + QStringLiteral("/PROMPTS.ALM_0%1/A001.WAV").arg(I),
                      Wav + "alarm " + QByteArray::number(I));
    const QString Site = CustomDir + QStringLiteral("/SITE");
    WriteTestFile(Site + QStringLiteral("/S033.WAV"), Wav + "location");
    Ok = Ok && WriteSourcePng(Site + QStringLiteral("/I001.PNG"), 15, 12, 0xFFFFFF00u);
    // One check covers all the pictures and stops before the tables are touched.
    if (!Ok) {
        Error = QStringLiteral("The source pictures could not be written.");
        return false;
    }
    if (!WriteTable(Site + QStringLiteral("/ads1.abs"), QStringLiteral("ads"), 4, Error) ||
        !WriteTable(Site + QStringLiteral("/pis1.abs"), QStringLiteral("pis"), 10, Error))
        return false;
    WriteTestFile(FirmwareDir + QStringLiteral("/QV64WQZ3.ROM"), "firmware image");
    WriteTestFile(FirmwareDir + QStringLiteral("/update"), "update marker");
    WriteTestFile(USBDir + QStringLiteral("/USBDRV.ROM"), "usb driver");
    // These globals outlive the fixture, so they are set again here to keep one test's values from
    // reaching the next.
    LineFirmwareVer = 5.07;
    SiteOpen = false;
    return Root.isValid();
}
