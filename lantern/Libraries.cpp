/*
 * Edits the row counts of the PI and advertisement lists and imports pictures for the library and
 * the car's logo. SetStopCount and SetAdCount both work through SetSlotCount with their own
 * limits. Imports build the finished picture under a scratch name in the target folder, and
 * CommitPart then renames it over the old one. Intermediate pictures live in TempDir under fixed
 * names, so imports must not run side by side.
 */
#include "lantern/Libraries.h"

#include "common/ACommon.h"
#include "common/PCommon.h"
#include "data/TableStore.h"
#include "imaging/PictureOps.h"
#include "imaging/SZZ.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>
#include <filesystem>

bool SetSlotCount(TTable &Table, int Count, int Min, int Max, QString &ErrStr) {
    Count = std::clamp(Count, Min, Max);
    // Rows go from the end, so the remaining IDX values stay without gaps. A failure part way
    // leaves the rows already deleted or added as they are.
    while (Table.RecordCount() > Count) {
        Table.Last();
        if (!Table.Delete(ErrStr))
            return false;
    }
    while (Table.RecordCount() < Count) {
        // Taken before Append changes the count: with 3 rows, the new row gets IDX 4.
        const int Idx = Table.RecordCount() + 1;
        if (!Table.Append() || !Table.SetFieldValue(QStringLiteral("IDX"), Idx, ErrStr) ||
            !Table.SetFieldValue(QStringLiteral("NAME"), QString(), ErrStr) ||
            !Table.Post(ErrStr)) {
            Table.Cancel();
            // Append has no error text of its own, so its failure needs this message.
            if (ErrStr.isEmpty())
                ErrStr = QStringLiteral("The row could not be added!");
            return false;
        }
    }
    Table.First();
    return true;
}

bool SetStopCount(TTable &PIs, int Count, QString &ErrStr) {
    return SetSlotCount(PIs, Count, MinStops, MaxStops, ErrStr);
}

bool SetAdCount(TTable &Ads, TSetUp4 &SU4, int Count, QString &ErrStr) {
    const bool Ok = SetSlotCount(Ads, Count, MinAds, MaxAds, ErrStr);
    // Whatever happened, the card must announce exactly the rows the list holds.
    SU4.SU_AD_MAX = uint16_t(Ads.RecordCount());
    return Ok;
}

QList<int> AssignedRowsLost(const TTable &Table, int Count) {
    QList<int> Lost;
    // Rows count from 0, so row Count is the first to go: cutting 10 rows to 8 checks rows 8 and
    // 9. Column 0 is IDX and column 1 NAME. Count is only raised to 0, not clamped to the list's
    // minimum as SetSlotCount does.
    for (int Row = std::max(Count, 0); Row < Table.RecordCount(); ++Row)
        if (!Table.RowValue(Row, 1).toString().isEmpty())
            Lost << Table.RowValue(Row, 0).toInt();
    return Lost;
}

bool AdNameSavable(const QString &Name) {
    if (Name.isEmpty() || Name == QStringLiteral("Enter Name") || Name.size() > 20 ||
        !IsValidFileName(Name))
        return false;
    bool Number = false;
    const int Value = Name.toInt(&Number);
    // The test is on the value, so "28", "028", "0" and "-5" are refused, while "29" and "7a"
    // pass.
    return !Number || Value > 28;
}

namespace {

// A scratch name beside Final: replacing Final is then a rename within one folder.
QString PartName(const QString &Final) {
    const QFileInfo Info(Final);
    // Eight hex digits of a fresh UUID make a clash with another file in the folder unlikely.
    return Info.absolutePath() + QStringLiteral("/~") +
           QUuid::createUuid().toString(QUuid::Id128).left(8) + QStringLiteral(".PNG");
}

// Moves the complete Part over Final (an existing Final is replaced in one step).
bool CommitPart(const QString &Part, const QString &Final, QString &ErrStr) {
    std::error_code Error;
    // With the error_code argument a failed rename is reported, not thrown; the scratch file is
    // then removed and Final stays as it was.
    std::filesystem::rename(Part.toStdString(), Final.toStdString(), Error);
    if (Error) {
        QFile::remove(Part);
        ErrStr = QString::fromStdString(Error.message());
        return false;
    }
    return true;
}

// Resizes Source into Final through a scratch file, so a failure leaves Final untouched.
bool ResizeInto(const QString &Source, const QString &Final, int Width, int Height,
                QString &ErrStr) {
    const QString Part = PartName(Final);
    int W = 0, H = 0;
    if (!ResizePNG(Source, Part, Width, Height, W, H, ErrStr)) {
        QFile::remove(Part);
        return false;
    }
    return CommitPart(Part, Final, ErrStr);
}

QString Scratch(const QString &Name) {
    return TempDir + QLatin1Char('/') + Name;
}

} // namespace

bool ImportAdPicture(const QString &Source, const QString &Name, QString &ErrStr) {
    if (!AdNameSavable(Name)) {
        ErrStr = QStringLiteral("\"%1\" cannot be used as an advertisement name!").arg(Name);
        return false;
    }
    if (!QFileInfo(Source).isFile()) {
        ErrStr = QStringLiteral("The Source does NOT exist!");
        return false;
    }
    QDir().mkpath(TempDir);
    QDir().mkpath(AdsSrcDir);
    const QString Temp = Scratch(QStringLiteral("ImportAd.PNG"));
    // Clears what an earlier import may have left under the same fixed name.
    QFile::remove(Temp);
    int W = 0, H = 0;
    const bool Bmp =
        QFileInfo(Source).suffix().compare(QStringLiteral("BMP"), Qt::CaseInsensitive) == 0;
    // The suffix alone decides: BMP in any case is converted, everything else is copied as if it
    // were a PNG. CopyOneFile signals failure with a negative result.
    if (Bmp ? !BMPToPNG(Source, Temp, W, H, ErrStr)
            : CopyOneFile(Source, Temp, false, false, false, false, ErrStr) < 0)
        return false;
    const bool Ok = ResizeInto(Temp, AdsSrcDir + QLatin1Char('/') + Name + QStringLiteral(".PNG"),
                               LibAdWidth, LibAdHeight, ErrStr);
    QFile::remove(Temp);
    return Ok;
}

bool ImportLogoPNG(const QString &Source, const QString &CurPath, QString &ErrStr) {
    return ResizeInto(Source, CurPath + QStringLiteral("/I001.PNG"), LogoWidth, LogoHeight, ErrStr);
}

bool ImportLogoSZZ(const QString &SZZ, const QString &CurPath, bool RemoveBorder, QString &ErrStr) {
    QDir().mkpath(TempDir);
    const QString Bmp = Scratch(QStringLiteral("Logo.BMP"));
    const QString Cropped = Scratch(QStringLiteral("Logo1.BMP"));
    const QString Png = Scratch(QStringLiteral("Logo.PNG"));
    const QString Sized = Scratch(QStringLiteral("Logo288.PNG"));
    TSZZResult R;
    int W = 0, H = 0;
    bool Ok = SZZToBMP(SZZ, Bmp, 0, 0, R, ErrStr) == szzOK;
    QString Picture = Bmp;
    if (Ok && RemoveBorder) {
        // 130 x 96 is what remains of a 150 x 116 logo, the size PictureSizes gives the models
        // other than the TQN, after 10 pixels come off each side.
        Ok = CropBMP(Bmp, Cropped, 10, 10, 130, 96, ErrStr);
        Picture = Cropped;
    }
    // 288 x 200 leaves a 16-pixel margin all round on the 320 x 232 logo: 320 - 32 and 232 - 32.
    // That is why the merge below places it at (16, 16).
    Ok =
        Ok && BMPToPNG(Picture, Png, W, H, ErrStr) && ResizePNG(Png, Sized, 288, 200, W, H, ErrStr);
    if (Ok) {
        const QString Final = CurPath + QStringLiteral("/I001.PNG");
        const QString Part = PartName(Final);
        Ok = MergePNG(CustomDir + QStringLiteral("/TEMPLATES/LOGO-BLANK.PNG"), Sized, Part, 16, 16,
                      H, W, ErrStr);
        // The comma expression deletes the scratch file and yields false when the merge failed.
        Ok = Ok ? CommitPart(Part, Final, ErrStr) : (QFile::remove(Part), false);
    }
    // Runs after success and failure alike; removing a file that was never made does no harm.
    for (const QString &File : {Bmp, Cropped, Png, Sized})
        QFile::remove(File);
    return Ok;
}

bool RestoreDefaultLogo(const QString &CurPath, QString &ErrStr) {
    QFile Logo(CurPath + QStringLiteral("/I001.PNG"));
    // A logo that is already absent counts as success.
    if (Logo.exists() && !Logo.remove()) {
        ErrStr = Logo.errorString();
        return false;
    }
    return true;
}
