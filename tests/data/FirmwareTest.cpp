// Firmware versions read from release-note file names, per family and folder.
#include "app/Firmware.h"

#include "common/PCommon.h"
#include "tests/support/TestFolders.h"

#include <QLocale>
#include <QTemporaryDir>
#include <clocale>
#include <gtest/gtest.h>

namespace {

// Only characters 4-5 and 7-8 count; the one between them may be anything.
TEST(FirmwareTest, VersionComesFromTheFileNameWhateverTheLocale) {
    // Positions count from 1: "C_V04.12.TXT" has "04" at 4-5 and "12" at 7-8, giving 4.12. In
    // "R_V4_12X.TXT" the same positions hold "4_" and "2X", so the version is 0.
    const struct {
        const char *Name;
        double Version;
    } Cases[] = {
        {"C_V04_12.TXT", 4.12}, {"h_v10_05.txt", 10.05}, {"2_V00_09.TXT", 0.09},
        {"C_VAB_CD.TXT", 0},    {"C_.TXT", 0},           {"R_V4_12X.TXT", 0},
        {"C_V04.12.TXT", 4.12}, {"C_V04,12.TXT", 4.12},  {"Notes.TXT", 0},
    };
    QTemporaryDir Dir;
    const QLocale Previous;
    // The name is copied into a string because a later setlocale call may overwrite the buffer it
    // returns.
    const std::string PreviousC = std::setlocale(LC_NUMERIC, nullptr);
    // German writes the decimal sign as a comma, so number parsing that followed the locale would
    // misread 4.12.
    for (const char *Locale : {"C", "de_DE"}) {
        QLocale::setDefault(QLocale(QLatin1String(Locale)));
        // Where the German C locale is not installed the call changes nothing, and that pass
        // varies only the Qt locale.
        std::setlocale(LC_NUMERIC, Locale == std::string("C") ? "C" : "de_DE.UTF-8");
        for (const auto &C : Cases) {
            const QString Path = Dir.path() + QLatin1Char('/') + QLatin1String(C.Name);
            WriteTestFile(Path, "Release notes\r\nline two\r\n");
            // The old entry shows that the list is replaced, not extended. Notes are expected for
            // names without a version too.
            QStringList Lines{QStringLiteral("old")};
            EXPECT_DOUBLE_EQ(FirmwareFileVersion(Path, &Lines), C.Version) << C.Name << Locale;
            EXPECT_EQ(Lines, (QStringList{"Release notes", "line two"}));
        }
    }
    // Both locales belong to the whole process and would otherwise carry over into later tests.
    QLocale::setDefault(Previous);
    std::setlocale(LC_NUMERIC, PreviousC.c_str());
}

TEST(FirmwareTest, RefreshReadsEachFamilyFromItsFolderAndPrefix) {
    QTemporaryDir Root;
    FirmwareDir = Root.path() + QStringLiteral("/fw");
    GPIFirmwareDir = Root.path() + QStringLiteral("/gpifw");
    // Leftover values that the refresh below must set back to 0, although neither folder exists
    // yet.
    for (double *V : {&FWVerQV64, &FWVerZR35})
        *V = 9.99;
    TFirmwareNotes Notes;
    DisplayFirmwareVer(&Notes);
    for (const TFirmwareFamily &F : FirmwareFamilies())
        EXPECT_EQ(*F.Version, 0) << F.LabelName.toStdString();
    EXPECT_EQ(FirmwareVersionText(FWVerQV64), QStringLiteral("0"));

    // C_ and H_ occur in both folders and mean a different family in each. The BIN file, the file
    // in the subfolder and the 2_ file in gpifw must leave no trace in the results.
    const struct {
        const char *File;
        const char *Text;
    } Files[] = {
        {"fw/C_V04_10.TXT", "old QV-64"},
        {"fw/c_v04_12.txt", "QV-64 notes"}, // listed last of its family: it wins
        {"fw/2_V03_01.TXT", "WQZ-2"},
        {"fw/3_VAB_01.TXT", "WQZ-3 with no digits"},
        {"fw/H_V01_00.TXT", "TQN"},
        {"fw/R_V02_50.TXT", "RFG"},
        {"fw/R_V09_99.BIN", "not a text file"},
        {"fw/sub/C_V07_77.TXT", "below the folder"},
        {"gpifw/C_V05_01.TXT", "ZR-35"},
        {"gpifw/H_V06_02.TXT", "KP-73"},
        {"gpifw/2_V08_08.TXT", "no family of this folder"},
    };
    for (const auto &F : Files)
        WriteTestFile(Root.path() + QLatin1Char('/') + QLatin1String(F.File), F.Text);
    DisplayFirmwareVer(&Notes);
    // The third entry is 0 because "AB" is not a number, while its notes are still expected.
    const double Expected[] = {4.12, 3.01, 0, 1.00, 2.50, 5.01, 6.02};
    const char *ExpectedNotes[] = {"QV-64 notes", "WQZ-2", "WQZ-3 with no digits", "TQN", "RFG",
                                   "ZR-35",       "KP-73"};
    for (int I = 0; I < 7; ++I) {
        EXPECT_DOUBLE_EQ(*FirmwareFamilies()[I].Version, Expected[I]) << I;
        // A list of exactly one line shows that the notes of C_V04_10 were replaced by those of
        // c_v04_12, not joined to them.
        EXPECT_EQ(Notes.Lines[I], QStringList{QLatin1String(ExpectedNotes[I])}) << I;
    }
    const TFirmwareVersions Versions = CurrentFirmwareVersions();
    EXPECT_DOUBLE_EQ(Versions.QV64, 4.12);
    EXPECT_DOUBLE_EQ(Versions.KP73, 6.02);

    // Anything below 0.01 reads as no version: 0.009 gives "0", although rounding to two decimals
    // would give 0.01.
    const struct {
        double Version;
        const char *Text;
    } Labels[] = {{0, "0"}, {0.009, "0"}, {4.1, "4.10"}, {4.12, "4.12"}, {0.01, "0.01"}};
    for (const auto &L : Labels)
        EXPECT_EQ(FirmwareVersionText(L.Version), QLatin1String(L.Text)) << L.Version;
}

TEST(FirmwareTest, AZR35FileInTheLineFolderCountsAsQV64) {
    QTemporaryDir Root;
    FirmwareDir = Root.path() + QStringLiteral("/fw");
    GPIFirmwareDir = Root.path() + QStringLiteral("/gpifw");
    // The folder and the prefix decide the family; the text inside the file has no say.
    WriteTestFile(FirmwareDir + QStringLiteral("/C_V05_01.TXT"), "ZR-35 notes");
    DisplayFirmwareVer();
    EXPECT_DOUBLE_EQ(FWVerQV64, 5.01);
    EXPECT_EQ(FWVerZR35, 0);
}

} // namespace
