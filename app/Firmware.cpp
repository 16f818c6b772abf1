/*
 * Works out the local firmware version of each device family from the names of its release-note
 * files and keeps it in shared variables. One table ties a family to its variable, folder and name
 * prefix; DisplayFirmwareVer lists both firmware folders, matches the names against that table and
 * writes the versions through its pointers. CurrentFirmwareVersions copies the variables as they
 * stand, so DisplayFirmwareVer has to run first for them to reflect the folders.
 */
#include "app/Firmware.h"

#include "common/ACommon.h"
#include "common/CodePage.h"
#include "common/PCommon.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>

const QList<TFirmwareFamily> &FirmwareFamilies() {
    // "C_" and "H_" each occur twice, and InGPIFolder tells the two apart, so a lookup must test
    // both fields. The position in this table is also the index into TFirmwareNotes::Lines and the
    // order RefreshFirmwareVersions relies on.
    static const QList<TFirmwareFamily> Families = {
        {&FWVerQV64, false, QStringLiteral("C_"), QStringLiteral("QV-64 /\nQV-64-WQZ Ver:"),
         QStringLiteral("Label1"), QStringLiteral("Memo1")},
        {&FWVerQV64WQZ2, false, QStringLiteral("2_"), QStringLiteral("QV-64-WQZ-2 Ver:"),
         QStringLiteral("Label2"), QStringLiteral("Memo2")},
        {&FWVerQV64WQZ3, false, QStringLiteral("3_"), QStringLiteral("QV-64-WQZ-3 Ver:"),
         QStringLiteral("Label4"), QStringLiteral("Memo4")},
        {&FWVerQV64TQN, false, QStringLiteral("H_"), QStringLiteral("QV-64-TQN\nVer:"),
         QStringLiteral("Label6"), QStringLiteral("Memo6")},
        {&FWVerRFG, false, QStringLiteral("R_"), QStringLiteral("QV-64-RFG-H\nVer:"),
         QStringLiteral("Label3"), QStringLiteral("Memo3")},
        {&FWVerZR35, true, QStringLiteral("C_"), QStringLiteral("ZR-35 Ver:"),
         QStringLiteral("Label7"), QStringLiteral("Memo7")},
        {&FWVerKP73, true, QStringLiteral("H_"), QStringLiteral("KP-73 Ver:"),
         QStringLiteral("Label8"), QStringLiteral("Memo8")},
    };
    return Families;
}

double FirmwareFileVersion(const QString &FilePath, QStringList *Lines) {
    if (Lines)
        Lines->clear();
    const QString Name = QFileInfo(FilePath).fileName();
    bool Ok = false;
    // QString::toDouble always reads "." as the decimal point, whatever the locale.
    double Version = (Name.mid(3, 2) + QLatin1Char('.') + Name.mid(6, 2)).toDouble(&Ok);
    if (!Ok || !std::isfinite(Version))
        Version = 0;
    if (Lines) {
        QFile File(FilePath);
        if (File.open(QIODevice::ReadOnly)) {
            QString Text = FromCp1252(File.readAll());
            Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            // Dropping one final line break keeps an empty last line out: "a\r\nb\r\n" gives the
            // lines "a" and "b". An empty text leaves the list empty instead of holding one empty
            // line.
            if (Text.endsWith(QLatin1Char('\n')))
                Text.chop(1);
            if (!Text.isEmpty())
                *Lines = Text.split(QLatin1Char('\n'));
        }
    }
    return Version;
}

void DisplayFirmwareVer(TFirmwareNotes *Notes) {
    const QList<TFirmwareFamily> &Families = FirmwareFamilies();
    // Zeroing comes first, so a family whose file has gone does not keep its earlier reading.
    for (const TFirmwareFamily &F : Families)
        *F.Version = 0;
    if (Notes)
        *Notes = TFirmwareNotes();
    for (const bool GPI : {false, true}) {
        TMemDataSet Listing(FileListingFields());
        Listing.CreateDataSet();
        ListFolder(Listing, (GPI ? GPIFirmwareDir : FirmwareDir) + QStringLiteral("/*.TXT"), false);
        for (int Row = 0; Row < Listing.RecordCount(); ++Row) {
            if (Listing.Value(Row, 1).toBool())
                continue;
            const QString Path = Listing.Value(Row, 0).toString();
            const QString Name = QFileInfo(Path).fileName();
            for (int I = 0; I < Families.size(); ++I) {
                const TFirmwareFamily &F = Families[I];
                if (F.InGPIFolder == GPI && Name.startsWith(F.Prefix, Qt::CaseInsensitive))
                    *F.Version = FirmwareFileVersion(Path, Notes ? &Notes->Lines[I] : nullptr);
            }
        }
        CloseDataSet(Listing);
    }
}

QString FirmwareVersionText(double Version) {
    // 4.1 shows as "4.10"; 0.01 itself is not below the limit and shows as "0.01".
    if (std::fabs(Version) < 0.01)
        return QStringLiteral("0");
    return QString::number(Version, 'f', 2);
}

TFirmwareVersions CurrentFirmwareVersions() {
    TFirmwareVersions V;
    V.QV64 = FWVerQV64;
    V.QV64WQZ2 = FWVerQV64WQZ2;
    V.QV64WQZ3 = FWVerQV64WQZ3;
    V.QV64TQN = FWVerQV64TQN;
    V.RFG = FWVerRFG;
    V.ZR35 = FWVerZR35;
    V.KP73 = FWVerKP73;
    return V;
}
