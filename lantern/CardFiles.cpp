#include "lantern/CardFiles.h"

#include "common/ACommon.h"
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "imaging/ConversionCache.h"
#include "imaging/PictureOps.h"
#include "imaging/SZZ.h"
#include "lantern/SetupParams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace {

QString DestRoot(const QString &Dest) {
    return ExcludeTrailingSeparator(Dest);
}

// First step of the chain: the source at the area's size (or unchanged) in TempDir/<Base>.PNG.
bool ResizeStep(const QString &Source, QSize Size, bool Unchanged, const QString &Base,
                QString &Reason) {
    const QString Temp = TempDir + QLatin1Char('/') + Base + QStringLiteral(".PNG");
    if (Unchanged) {
        if (!QFileInfo(Source).isFile()) {
            Reason = ImagingText::NoSource;
            return false;
        }
        return CopyOneFile(Source, Temp, false, false, false, false, Reason) >= 0;
    }
    int W = 0, H = 0;
    return ResizePNG(Source, Temp, Size.width(), Size.height(), W, H, Reason);
}

// The rest of the chain: flattened onto the glow colour, then SZZ (or an opaque PNG) in Folder.
bool FinishStep(const QString &Base, const QString &Folder, bool Png, QRgb Colour,
                QString &Reason) {
    const QString Temp = TempDir + QLatin1Char('/') + Base;
    int W = 0, H = 0;
    if (!FlattenPNG(Temp + QStringLiteral(".PNG"), Temp + QStringLiteral(".BMP"), Colour, H, W,
                    Reason))
        return false;
    if (Png) {
        const QString Opaque = TempDir + QStringLiteral("/") + Base + QStringLiteral("_OUT.PNG");
        if (!BMPToPNG(Temp + QStringLiteral(".BMP"), Opaque, W, H, Reason))
            return false;
        return CopyOneFile(Opaque, Folder + QLatin1Char('/') + Base + QStringLiteral(".PNG"), false,
                           false, false, false, Reason) >= 0;
    }
    TSZZResult R;
    return BMPToSZZ(Temp + QStringLiteral(".BMP"),
                    Folder + QLatin1Char('/') + Base + QStringLiteral(".SZZ"), 0, 0, R,
                    Reason) == szzOK;
}

bool PictureChain(const QString &Source, QSize Size, bool Unchanged, const QString &Base,
                  const QString &Folder, bool Png, QRgb Colour, QString &Reason) {
    // A device bitmap from a resized source is made in one pass in memory; it is byte for byte
    // the file the three steps write through their scratch files, and kept in the user's
    // picture cache for the next card of the site.
    if (!Unchanged && !Png) {
        TSZZResult R;
        return PNGToSZZCached(&TConversionCache::Shared(), Source,
                              Folder + QLatin1Char('/') + Base + QStringLiteral(".SZZ"),
                              Size.width(), Size.height(), Colour & 0xFFFFFFu, R, Reason) == szzOK;
    }
    return ResizeStep(Source, Size, Unchanged, Base, Reason) &&
           FinishStep(Base, Folder, Png, Colour, Reason);
}

// Names from the site's tables are used only as plain file names.
bool UsableName(const QString &Name) {
    return !Name.isEmpty() && IsValidFileName(Name);
}

} // namespace

TCardContext CardContextOf(const TSetUp4 &SU4, const QString &CurPath) {
    TCardContext C;
    C.CurPath = ExcludeTrailingSeparator(CurPath);
    C.ModelIndex = ModelIndexOfHardware(SU4.HardwareVer);
    C.Use10 = C.TQN() && FlagBit(SU4, &TSetUp4::AltFlags, SetupBits::Use10Inch);
    C.Clock = FlagBit(SU4, &TSetUp4::SU_Flag1, SetupBits::ShowClock);
    C.BColor = GlowColour(SU4.BackColorIdx).Colour;
    C.Controller = SU4.Controller;
    return C;
}

bool TPINames::Find(const QString &Name, QString &Code) const {
    const auto It = FMap.constFind(Name.toCaseFolded());
    if (It == FMap.constEnd())
        return false;
    Code = *It;
    return true;
}

TPINames PINamesFromDataModule() {
    TPINames Names;
    if (!DM || !DM->PIList1.Active())
        return Names;
    const int PI = DM->PIList1.FieldIndex(QStringLiteral("PI"));
    const int Name = DM->PIList1.FieldIndex(QStringLiteral("NAME"));
    // The first row of a name wins, as a locate would find it.
    for (int Row = DM->PIList1.RecordCount() - 1; Row >= 0; --Row)
        Names.Add(DM->PIList1.RowValue(Row, Name).toString(),
                  DM->PIList1.RowValue(Row, PI).toString());
    return Names;
}

QString TwoDigits(int Number) {
    return QStringLiteral("%1").arg(Number, 2, 10, QLatin1Char('0'));
}

QString GreetingPrompt(int Controller) {
    return CustomDir +
           (Controller == 3 ? QStringLiteral("/S001MCE.WAV") : QStringLiteral("/S001.WAV"));
}

QString AlarmPromptsFolder(int Controller) {
    const int Folder = Controller >= 1 && Controller <= 5 ? Controller : 6;
    return CustomDir + QStringLiteral("/PROMPTS.ALM_0") + QString::number(Folder);
}

TTransferList TransferList(const TCardContext &C, const QString &Dest) {
    const QString X = DestRoot(Dest) + QLatin1Char('/');
    TTransferList L;
    auto Add = [&L](const QString &Source, const QString &Target) {
        L.Sources << Source;
        L.Dests << Target;
    };
    Add(C.CurPath + QStringLiteral("/*.DAT"), X);
    Add(C.CurPath + QStringLiteral("/SETUP.CFG"), X);
    Add(C.CurPath + QStringLiteral("/pis1.abs"), X);
    Add(C.CurPath + QStringLiteral("/ads1.abs"), X);
    Add(FirmwareDir + QStringLiteral("/QV*.ROM"), X);
    if (QFileInfo(FirmwareDir + QStringLiteral("/update")).isFile())
        Add(FirmwareDir + QStringLiteral("/update"), X);
    if (C.WriteUSBDrivers)
        Add(USBDir + QStringLiteral("/*.ROM"), X);
    Add(SysPromptsDir + QStringLiteral("/*.*"), X + QStringLiteral("PROMPTS.SYS/"));
    Add(GreetingPrompt(C.Controller), X + QStringLiteral("PROMPTS.SYS/S001.WAV"));
    Add(C.CurPath + QStringLiteral("/S033.WAV"), X + QStringLiteral("PROMPTS.SYS/S033.WAV"));
    Add(AlarmPromptsFolder(C.Controller) + QStringLiteral("/*.*"),
        X + QStringLiteral("PROMPTS.ALM/"));
    return L;
}

TPrepResult PrepPI(const TCardContext &C, const QString &Dest, int Idx, const QString &Name,
                   const TPINames &Names) {
    TPrepResult R;
    const QString X = DestRoot(Dest);
    const QString nn = TwoDigits(Idx);
    QDir().mkpath(X + QStringLiteral("/PROMPTS.FLR"));
    QDir().mkpath(X + QStringLiteral("/VIDEO.FLR"));

    QString Picture = nn, Announcement = nn;
    if (!Name.isEmpty()) {
        QString Code;
        if (Names.Find(Name, Code)) {
            Picture = Code;
            Announcement = Code;
        } else {
            R.NameCleared = true;
            Announcement = Name;
        }
    }
    if (!UsableName(Picture))
        Picture = nn;

    const QSize Size = C.Sizes().PI;
    const struct {
        const char *Suffix, *Prefix, *Error;
    } Directions[] = {{"_D.PNG", "L0", "Down PI file Error\r\n"},
                      {"_U.PNG", "L1", "Up PI file Error\r\n"},
                      {"_B.PNG", "L2", "EOC PI file Error\r\n"}};
    bool Resized = true;
    for (const auto &D : Directions) {
        QString Reason;
        const QString Source = FloorsSrcDir + QLatin1Char('/') + Picture + QLatin1String(D.Suffix);
        // Device bitmaps are made in one pass (through the picture cache) into the scratch
        // folder; they reach the card only when all three could be made, as the PNGs do.
        TSZZResult SZZ;
        if (C.TQN() ? !ResizeStep(Source, Size, false, QLatin1String(D.Prefix) + nn, Reason)
                    : PNGToSZZCached(&TConversionCache::Shared(), Source,
                                     TempDir + QLatin1Char('/') + QLatin1String(D.Prefix) + nn +
                                         QStringLiteral(".SZZ"),
                                     Size.width(), Size.height(), C.BColor & 0xFFFFFFu, SZZ,
                                     Reason) != szzOK) {
            R.Notices << QLatin1String(D.Error) + Reason;
            Resized = false;
            break;
        }
    }
    if (Resized) {
        for (const auto &D : Directions) {
            QString Reason;
            const QString Base = QLatin1String(D.Prefix) + nn;
            const QString SZZName = Base + QStringLiteral(".SZZ");
            if (C.TQN()
                    ? !FinishStep(Base, X + QStringLiteral("/VIDEO.FLR"), true, C.BColor, Reason)
                    : CopyOneFile(TempDir + QLatin1Char('/') + SZZName,
                                  X + QStringLiteral("/VIDEO.FLR/") + SZZName, false, false, false,
                                  false, Reason) < 0) {
                R.Notices << QLatin1String(D.Error) + Reason;
                break;
            }
        }
    }
    if (UsableName(Announcement)) {
        const QString Source =
            FloorPromptsDir + QLatin1Char('/') + Announcement + QStringLiteral(".WAV");
        QString Reason;
        if (QFileInfo(Source).isFile())
            CopyOneFile(Source, X + QStringLiteral("/PROMPTS.FLR/F0") + nn + QStringLiteral(".WAV"),
                        false, false, false, false, Reason);
    }
    return R;
}

void AdSource(const QString &Name, int Index, QString &Base, bool &Custom) {
    const QString nn = TwoDigits(Index);
    if (Name.isEmpty()) {
        Base = AdsSrcDir + QLatin1Char('/') + nn;
        Custom = Index > 28;
    } else if (IsInteger(Name)) {
        const int Value = Name.toInt();
        Custom = Value > 28;
        Base = AdsSrcDir + QLatin1Char('/') + (Name.size() > 2 ? Name : TwoDigits(Value));
    } else {
        Custom = true;
        Base =
            UsableName(Name) &&
                    QFileInfo(AdsSrcDir + QLatin1Char('/') + Name + QStringLiteral(".PNG")).isFile()
                ? AdsSrcDir + QLatin1Char('/') + Name
                : AdsSrcDir + QLatin1Char('/') + nn;
    }
}

TPrepResult PrepAd(const TCardContext &C, const QString &Dest, const QString &Name, int Index) {
    TPrepResult R;
    const QString X = DestRoot(Dest);
    QString Base;
    bool Custom = false;
    AdSource(Name, Index, Base, Custom);
    const QString Source = Base + QStringLiteral(".PNG");
    QDir().mkpath(X + QStringLiteral("/VIDEO.ADS"));
    if (Custom && QFileInfo(Source).isFile()) {
        QString Reason;
        QDir().mkpath(X + QStringLiteral("/SOURCE.ADS"));
        CopyOneFile(Source,
                    X + QStringLiteral("/SOURCE.ADS/") + QFileInfo(Base).fileName() +
                        QStringLiteral(".PNG"),
                    false, false, false, false, Reason);
    }
    QString Reason;
    if (!PictureChain(Source, C.Sizes().Ad, C.Use10, QStringLiteral("C0") + TwoDigits(Index),
                      X + QStringLiteral("/VIDEO.ADS"), C.TQN(), C.BColor, Reason))
        R.Notices << QStringLiteral("Ad file Error\r\n") + Reason;
    return R;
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
    CopyOneFile(Logo, X + QStringLiteral("/I001.PNG"), false, false, false, false, Reason);
    const QSize Size = C.Sizes().Logo;
    if (!PictureChain(Logo, Size, C.Use10, QStringLiteral("I001"), Sys, C.TQN(), C.BColor,
                      Reason) ||
        !PictureChain(SysSrcDir + QStringLiteral("/I014.PNG"), Size, C.Use10,
                      QStringLiteral("I014"), Sys, C.TQN(), C.BColor, Reason))
        R.Notices << QStringLiteral("Logo file Error\r\n") + Reason;
    return R;
}

TPrepResult PrepSys(const TCardContext &C, const QString &Dest) {
    TPrepResult R;
    const QString Sys = DestRoot(Dest) + QStringLiteral("/VIDEO.SYS");
    QDir().mkpath(Sys);
    const TPictureSizes S = C.Sizes();
    const struct {
        int Number;
        QSize Size;
    } Pictures[] = {{2, S.LargeIcon},  {3, S.LargeIcon},    {4, S.LargeIcon},  {5, S.LargeIcon},
                    {6, S.LargeIcon},  {7, S.LargeIcon},    {8, S.LargeIcon},  {13, S.LargeIcon},
                    {9, S.SmallIcon},  {10, S.SmallIcon},   {11, S.SmallIcon}, {12, S.SmallIcon},
                    {15, S.SmallIcon}, {16, S.AdBackground}};
    for (const auto &P : Pictures) {
        const QString Base = QStringLiteral("I0") + TwoDigits(P.Number);
        QString Reason;
        if (!PictureChain(SysSrcDir + QLatin1Char('/') + Base + QStringLiteral(".PNG"), P.Size,
                          C.Use10, Base, Sys, C.TQN(), C.BColor, Reason)) {
            R.Notices << QStringLiteral("System file Error\r\n") + Reason;
            return R;
        }
    }
    if (C.Clock) {
        QString Reason;
        if (!PictureChain(DateTimeSrcDir + QStringLiteral("/I017.PNG"), S.ClockStrip, C.Use10,
                          QStringLiteral("I017"), Sys, C.TQN(), C.BColor, Reason))
            R.Notices << QStringLiteral("Date/Time file Error\r\n") + Reason;
    }
    return R;
}

QStringList DateTimeGlyphs() {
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

TPrepResult PrepDT(const TCardContext &C, const QString &Dest) {
    const QString Folder = DestRoot(Dest) + QStringLiteral("/VIDEO.3DT");
    QDir().mkpath(Folder);
    for (const QString &Glyph : DateTimeGlyphs()) {
        const QString Bmp = TempDir + QLatin1Char('/') + Glyph + QStringLiteral(".BMP");
        int W = 0, H = 0;
        QString Reason;
        TSZZResult R;
        const QString Source = DateTimeSrcDir + QLatin1Char('/') + Glyph + QStringLiteral(".PNG");
        const QString Dest = Folder + QLatin1Char('/') + Glyph + QStringLiteral(".SZZ");
        QByteArray Extra;
        CachedFile(&TConversionCache::Shared(), Source,
                   QStringLiteral("flatten-szz %1").arg(C.BColor & 0xFFFFFFu), Dest, Extra,
                   [&](QByteArray &) {
                       return FlattenPNG(Source, Bmp, C.BColor, H, W, Reason) &&
                              BMPToSZZ(Bmp, Dest, 0, 0, R, Reason) == szzOK;
                   });
    }
    return {};
}

bool SaveAdKey(const TSetUp4 &SU4, const QString &DestPath, QString &ErrStr) {
    const QString Path = DestRoot(DestPath) + QStringLiteral("/DATA.BIN");
    uchar Bytes[4];
    qToLittleEndian<quint32>(USBAccessCode(SU4), Bytes);
    QFile F(Path);
    if (!F.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        F.write(reinterpret_cast<const char *>(Bytes), 4) != 4 || !F.flush()) {
        ErrStr = QStringLiteral("DATA.BIN could not be written: ") + F.errorString();
        return false;
    }
    return true;
}
