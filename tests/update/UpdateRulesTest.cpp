// The server file rules: classification, versions in names, the installer name, listing lines.
#include "app/UpdateRules.h"

#include "net/FtpClient.h"

#include <QLocale>
#include <clocale>
#include <gtest/gtest.h>

TEST(UpdateRules, ClassifiesInTheOrderOfTheRules) {
    // Several names fit more than one rule, so the table pins which one wins. QV64ROM.ZIP also
    // begins with QV64 but is the driver; in lower case it misses the exact driver name and falls
    // through to the graphics archives, while README.TXT matches nothing.
    const std::pair<const char *, TUpdateKind> Cases[] = {
        {"QV64V04_12.ZIP", TUpdateKind::QV64},
        {"qv64v04_12.zip", TUpdateKind::QV64}, // this prefix in any case
        {"QV64ROM.ZIP", TUpdateKind::Driver},
        {"qv64rom.zip", TUpdateKind::Graphics}, // the driver name is exact
        {"QV64WQZ2V01_00.ZIP", TUpdateKind::QV64WQZ2},
        {"QV64WQZ3V01_00.ZIP", TUpdateKind::QV64WQZ3},
        {"QV64TQNV01_00.ZIP", TUpdateKind::QV64TQN},
        {"QV64RFGV01_00.ZIP", TUpdateKind::RFG},
        {"ZR35V02_01.ZIP", TUpdateKind::ZR35},
        {"KP73V02_01.zip", TUpdateKind::KP73},
        {"20240131.ZIP", TUpdateKind::Graphics},
        {"20240131.zip", TUpdateKind::Graphics},
        {"README.TXT", TUpdateKind::None},
    };
    for (const auto &[Name, Kind] : Cases)
        EXPECT_EQ(ClassifyUpdateFile(QString::fromLatin1(Name)), Kind) << Name;
}

TEST(UpdateRules, VersionFromTheNameWhateverTheLocale) {
    // The version is two digits, an underscore and two digits after the V: V04_12 reads as 4.12. A
    // missing underscore, letters in place of digits or too few digits give 0 instead of an error.
    const std::pair<const char *, double> Cases[] = {
        {"QV64V04_12.ZIP", 4.12},
        {"ZR35V10_05.zip", 10.05},
        {"QV64V0412.ZIP", 0},
        {"QV64VAB_CD.ZIP", 0},
        {"X.ZIP", 0},
        {"QV64V4_1.ZIP", 0},
    };
    // A comma-decimal locale for Qt and for the C library must not change the reading.
    const QLocale Saved;
    // Both locales belong to the whole process, so they are put back at the end; otherwise later
    // tests would run with German number rules.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const char *SavedC = std::setlocale(LC_NUMERIC, nullptr);
    // The pointer from setlocale may be overwritten by the next setlocale call, so the name is
    // copied before the locale changes.
    const std::string KeepC = SavedC ? SavedC : "C";
    // Where this locale is not installed the call returns null and changes nothing; the Qt half of
    // the check still applies.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    for (const auto &[Name, Version] : Cases)
        EXPECT_DOUBLE_EQ(ServerFirmwareVersion(QString::fromLatin1(Name)), Version) << Name;
    std::setlocale(LC_NUMERIC, KeepC.c_str());
    QLocale::setDefault(Saved);
}

TEST(UpdateRules, FetchedWhenMoreThanAThousandthApart) {
    // The difference counts in both directions, so a newer local version (4.13 against 4.12) is
    // replaced too. 4.1205 is only 0.0005 away and counts as equal, while a local version of 0
    // always differs from a real one.
    const struct {
        double Server, Local;
        bool Differs;
    } Cases[] = {{4.12, 4.12, false},
                 {4.12, 4.11, true},
                 {4.12, 4.13, true},
                 {4.12, 0, true},
                 {4.12, 4.1205, false}};
    for (const auto &C : Cases)
        EXPECT_EQ(FirmwareVersionDiffers(C.Server, C.Local), C.Differs)
            << C.Server << " " << C.Local;
}

TEST(UpdateRules, InstallerAndRemoteNames) {
    // The major number is padded to two digits and the dot becomes an underscore: 2.09 gives
    // 02_09.
    EXPECT_EQ(InstallerFileName(QStringLiteral("2.09")), QStringLiteral("PLVMTQNV02_09.exe"));
    // These names would leave the target folder, name no file, or, with a line break, end the FTP
    // command and begin another one.
    for (const char *Bad : {"..", ".", "a/b.zip", "..\\x.zip", "x\r\nDELE y", ""})
        EXPECT_FALSE(IsUsableRemoteName(QString::fromLatin1(Bad))) << Bad;
    EXPECT_TRUE(IsUsableRemoteName(QStringLiteral("QV64V04_12.ZIP")));
}

TEST(UpdateRules, ListingLinesAndPatterns) {
    // Both the Unix and the DOS listing styles are covered. Blanks inside a name are kept, a link
    // is listed under its own name without the arrow and target, and the "total" line is no entry.
    const struct {
        const char *Line;
        bool Ok;
        const char *Name;
        bool Dir;
    } Cases[] = {
        {"-rw-r--r--   1 root     root       200000 Dec 14 13:37 QV64V04_12.ZIP", true,
         "QV64V04_12.ZIP", false},
        {"drwxr-xr-x   2 ftp ftp 4096 Jan  1  2023 OLD.ZIP", true, "OLD.ZIP", true},
        {"-rw-r--r--   1 u g 5 Dec 14 13:37 name with blanks.zip", true, "name with blanks.zip",
         false},
        {"lrwxrwxrwx   1 u g 5 Dec 14 13:37 LINK.ZIP -> target.zip", true, "LINK.ZIP", false},
        {"01-31-24  10:00AM       <DIR>          FOLDER.ZIP", true, "FOLDER.ZIP", true},
        {"01-31-24  10:00AM               1234 KP73V02_01.ZIP", true, "KP73V02_01.ZIP", false},
        {"total 12", false, "", false},
    };
    for (const auto &C : Cases) {
        // A fresh entry for each line, so no value from the previous line can satisfy a check.
        TFTPEntry Entry;
        ASSERT_EQ(TFTPClient::ParseListLine(QString::fromLatin1(C.Line), Entry), C.Ok) << C.Line;
        if (C.Ok) {
            EXPECT_EQ(Entry.Name, QString::fromLatin1(C.Name));
            EXPECT_EQ(Entry.IsDirectory, C.Dir) << C.Line;
        }
    }
    // Patterns are case-sensitive and must cover the whole name: the star may span dots, as in
    // A.B.exe, but nothing may follow .exe.
    EXPECT_TRUE(TFTPClient::MatchesPattern(QStringLiteral("A.ZIP"), QStringLiteral("*.ZIP")));
    EXPECT_FALSE(TFTPClient::MatchesPattern(QStringLiteral("A.zip"), QStringLiteral("*.ZIP")));
    EXPECT_TRUE(TFTPClient::MatchesPattern(QStringLiteral("A.B.exe"), QStringLiteral("*.exe")));
    EXPECT_FALSE(TFTPClient::MatchesPattern(QStringLiteral("A.exe.txt"), QStringLiteral("*.exe")));
}
