/*
 * Carries the settings held in global variables to and from a file, as ten text rows of a dataset.
 * SetupRows fixes the row order for writing and LoadSetupFile reads by the same positions, so the
 * two must change together. The caller lends the dataset, which is closed again after use.
 */
#include "common/SetupFile.h"

#include "common/ACommon.h"
#include "common/PCommon.h"

#include <QFileInfo>

namespace {
QString BoolText(bool Value) {
    return Value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}
} // namespace

QList<TFieldDef> SetupStringsFields() {
    return {{QStringLiteral("NAME"), TFieldType::String, 1024}};
}

// The empty rows 4, 8 and 9 are never read back but hold their places: LoadSetupFile takes
// ComPortNo from row 10 and accepts only ten rows.
QStringList SetupRows() {
    return {GraphicsStamp,
            BoolText(NewGraphics),
            QString::number(PIListExtra),
            QString(),
            SetupReserved5,
            BoolText(SetupReserved6),
            SetupVersion,
            QString(),
            QString(),
            QString::number(ComPortNo)};
}

bool SaveSetupFile(TMemDataSet &Strings, const QString &Path) {
    if (Strings.FieldDefs.isEmpty())
        Strings.FieldDefs = SetupStringsFields();
    ResetDataSet(Strings);
    for (const QString &Row : SetupRows())
        Strings.Append({Row});
    const bool Ok = SaveDataSet(Strings, Path);
    CloseDataSet(Strings);
    return Ok;
}

void LoadSetupFile(TMemDataSet &Strings, const QString &Path) {
    if (!QFileInfo::exists(Path)) {
        SaveSetupFile(Strings, Path);
        return;
    }
    if (Strings.FieldDefs.isEmpty())
        Strings.FieldDefs = SetupStringsFields();
    LoadDataSet(Strings, Path);
    bool PIListExtraValid = false;
    // With another row count the settings keep their present values, and the file is rewritten
    // from them below.
    if (Strings.RecordCount() == 10) {
        auto Row = [&](int N) { return Strings.Value(N - 1, 0).toString(); };
        if (IsInteger(Row(1)))
            GraphicsStamp = Row(1);
        if (Row(2) == QLatin1String("TRUE") || Row(2) == QLatin1String("FALSE"))
            NewGraphics = Row(2) == QLatin1String("TRUE");
        if (IsInteger(Row(3))) {
            PIListExtra = Row(3).toInt();
            PIListExtraValid = true;
        }
        SetupReserved5 = Row(5);
        SetupReserved6 = Row(6).toUpper() == QLatin1String("TRUE");
        SetupVersion = Row(7);
        bool Ok = false;
        ComPortNo = Row(10).toInt(&Ok);
        if (!Ok)
            ComPortNo = 0;
    }
    CloseDataSet(Strings);
    // Only row 3 decides on a rewrite; an unusable row 1 or 2 just leaves its setting as it was.
    if (!PIListExtraValid)
        SaveSetupFile(Strings, Path);
}

bool SaveSetup(TMemDataSet &Strings) {
    return SaveSetupFile(Strings, DBDir + QLatin1Char('/') + SetupFileName);
}

void LoadSetup(TMemDataSet &Strings) {
    LoadSetupFile(Strings, DBDir + QLatin1Char('/') + SetupFileName);
}
