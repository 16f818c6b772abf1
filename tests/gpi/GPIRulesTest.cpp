// The editing rules of the graphical PI window: stop symbols, options, sleep, the address
// library, and damaged profiles that must change nothing.
#include "gpi/GPIRules.h"

#include "common/ACommon.h"
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "gpi/GPIProfile.h"
#include "tests/support/AppTestFolders.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace GPIRules;

TPISymbols Symbols() {
    TPISymbols List{{QStringLiteral("00"), QStringLiteral("BLANK")}};
    for (int I = 1; I <= 50; ++I) {
        const QString Two = QStringLiteral("%1").arg(I, 2, 10, QLatin1Char('0'));
        List.append({Two, Two});
    }
    List.append({QStringLiteral("X01"), QStringLiteral("LOBBY")});
    List.append({QStringLiteral("X02"), QStringLiteral("GARAGE")});
    return List;
}

TEST(GPIRules, StopChoicesGiveNamesAndCodes) {
    const TPISymbols List = Symbols();
    struct Case {
        int Stop, Index;
        QString Name;
        uint16_t Code;
    };
    const Case Cases[] = {
        {7, 7, QString(), 0},                    // "07" on stop 7: its own number
        {3, 7, QStringLiteral("07"), 7},         // "07" on stop 3
        {3, 0, QStringLiteral("00"), 255},       // blank, one spelling
        {3, 51, QStringLiteral("LOBBY"), 101},   // the first extra symbol
        {50, 52, QStringLiteral("GARAGE"), 102}, // the second, on the last stop
        {12, 50, QStringLiteral("50"), 50},      // the last numbered symbol
    };
    for (const Case &C : Cases) {
        const QString Item = List[C.Index].Name;
        EXPECT_EQ(NameForChoice(C.Index, Item, C.Stop), C.Name) << C.Stop << " " << C.Index;
        EXPECT_EQ(CodeForChoice(C.Index, Item, C.Stop), C.Code) << C.Stop << " " << C.Index;
        // The stored name gives the same code back and selects the same item.
        EXPECT_EQ(StopCode(C.Name, C.Stop, List), C.Code) << C.Stop << " " << C.Index;
        EXPECT_EQ(ChoiceIndex(C.Name, C.Stop, List), C.Index) << C.Stop << " " << C.Index;
    }
    // Both spellings of the blank symbol are read; a name gone from the list is the own number.
    EXPECT_EQ(StopCode(QStringLiteral("BLANK"), 4, List), 255);
    EXPECT_EQ(StopCode(QStringLiteral("NO SUCH"), 4, List), 0);
    // The names rebuilt from codes write the one spelling.
    QString Name;
    ASSERT_TRUE(NameForCode(255, 2, List, Name));
    EXPECT_EQ(Name, QStringLiteral("00"));
    ASSERT_TRUE(NameForCode(102, 2, List, Name));
    EXPECT_EQ(Name, QStringLiteral("GARAGE"));
    EXPECT_FALSE(NameForCode(200, 2, List, Name));
}

TEST(GPIRules, SleepNeverKeepsATimeOutOfZeroWhileItCounts) {
    TGPIRecords R;
    R.FillDefaults();
    TGPISetup4 &S = R.GPISU;
    struct Step {
        TSleepMode Mode;
        uint16_t Timeout;
        uint16_t SleepBits;
    };
    const Step Steps[] = {{TSleepMode::Disabled, 0, 0x0100},
                          {TSleepMode::Enabled, DefaultTimeout, 0x0000},
                          {TSleepMode::Clock, DefaultTimeout, 0x0080},
                          {TSleepMode::Disabled, 0, 0x0180},
                          {TSleepMode::Clock, DefaultTimeout, 0x0080}};
    for (const Step &St : Steps) {
        SetSleepMode(S, St.Mode);
        EXPECT_EQ(SleepMode(S), St.Mode);
        EXPECT_EQ(S.Timeout, St.Timeout) << int(St.Mode);
        EXPECT_EQ(S.SU_Flags1 & 0x0180, St.SleepBits) << int(St.Mode);
    }
    // A record saved with sleep enabled and a time-out of 0 or beyond 999 is brought in range.
    for (const auto &[Stored, Saved] :
         {std::pair<uint16_t, uint16_t>{0, 5}, {1000, 999}, {30, 30}}) {
        S.SU_Flags1 = 0x8060;
        S.Timeout = Stored;
        NormaliseSleep(S);
        EXPECT_EQ(S.Timeout, Saved) << Stored;
    }
    // All days use Monday's times: setting any time then sets every day.
    SetDayTime(S, 0, true, 6, 30);
    SetDayTime(S, 4, false, 20, 15);
    EXPECT_EQ(S.Start_Hour[4], 7);
    SetAllDaysMonday(S, true);
    EXPECT_EQ(S.Start_Hour[6], 6);
    EXPECT_EQ(S.Start_Minute[6], 30);
    EXPECT_EQ(S.End_Hour[4], 19) << "Monday's end time copied over Friday's";
    SetDayTime(S, 0, false, 22, 5);
    for (int D = 0; D < 7; ++D)
        EXPECT_EQ(S.End_Hour[D] * 100 + S.End_Minute[D], 2205) << D;
    EXPECT_TRUE(S.SU_Flags1 & GPI::AllDaysMonday);
}

TEST(GPIRules, FireServiceAndModelBits) {
    TGPISetup4 S;
    S.SU_Flags1 = 0x8060;
    EXPECT_TRUE(ApplyFireService(S, true, false));
    EXPECT_EQ(S.SU_Flags1 & 0x3000, 0x3000);
    EXPECT_FALSE(ApplyFireService(S, false, false));
    EXPECT_EQ(S.SU_Flags1 & 0x3000, 0);
    SetModel(S, false);
    EXPECT_EQ(S.SU_Flags1 & 0xC000, 0x4000);
    SetModel(S, true);
    EXPECT_EQ(S.SU_Flags1 & 0xC000, 0x8000);
    SetInstalledLocation(S, 3);
    EXPECT_EQ(S.StopFloor, 3);
}

class GPIRulesFiles : public ::testing::Test {
protected:
    void SetUp() override {
        QString Err;
        ASSERT_TRUE(PrepareTestFolders(Err)) << Err.toStdString();
        for (const QString &Folder : {GPICurrentDir, GPISitesDir})
            ClearFolder(Folder);
        // A working profile with an address and a stop table.
        TGPIProfile Profile(Data);
        ASSERT_EQ(Profile.LoadDefaultProfile(true, Err), TLoadResult::Default) << Err.toStdString();
        GPI::SetAddressText(Profile.Records.GPISU, QStringLiteral("12 Main St"));
        Profile.Records.GPISU.StopFloor = 3;
        Profile.Records.CrossData.Data[4] = 9;
        ASSERT_TRUE(Data.Stops2.Locate(QStringLiteral("STOP"), 5));
        ASSERT_TRUE(Data.Stops2.Edit());
        ASSERT_TRUE(Data.Stops2.SetFieldValue(QStringLiteral("NAME"), QStringLiteral("09"), Err));
        ASSERT_TRUE(Data.Stops2.Post(Err));
        Profile.CloseStops();
        Profile.Records.SaveSUs();
    }
    void TearDown() override { Data.CloseDBs(); }
    // The rows of the working stop table (a table file's bytes change whenever it is opened).
    QStringList StopRows() {
        QString Err;
        QStringList Rows;
        EXPECT_TRUE(Data.LoadStops(GPICurrentDir, Err)) << Err.toStdString();
        for (Data.Stops2.First(); !Data.Stops2.Eof(); Data.Stops2.Next())
            Rows.append(Data.Stops2.AsString(QStringLiteral("STOP")) + QLatin1Char('=') +
                        Data.Stops2.AsString(QStringLiteral("NAME")));
        Data.Stops2.Close();
        Data.StopsDB2.Disconnect();
        return Rows;
    }
    QByteArray Current(const QString &Name) const {
        return ReadTestFile(GPICurrentDir + QLatin1Char('/') + Name);
    }
    TDM Data;
};

TEST_F(GPIRulesFiles, SavedAddressLoadsBackIdentical) {
    const QStringList Files{QStringLiteral("SETUP.CFG"), QStringLiteral("CROSS.DAT"),
                            QStringLiteral("ZR35.DAT")};
    QMap<QString, QByteArray> Before;
    for (const QString &F : Files)
        Before[F] = Current(F);
    const QStringList Rows = StopRows();
    ASSERT_TRUE(Rows.contains(QStringLiteral("5=09")));
    QString Folder, Err;
    int Questions = 0;
    auto Yes = [&](const QString &) { return ++Questions, true; };
    ASSERT_EQ(SaveAddress(QStringLiteral("12 Main St"), 3, Yes, Folder, Err), TSaveAddress::Saved)
        << Err.toStdString();
    EXPECT_EQ(Folder, GPISitesDir + QStringLiteral("/12 Main St - Hall PI 3"));
    EXPECT_EQ(Questions, 0);
    // Saving again asks; "No" leaves the saved copy alone.
    WriteTestFile(GPICurrentDir + QStringLiteral("/CROSS.DAT"), QByteArray(198, '\x02'));
    auto No = [&](const QString &Q) {
        EXPECT_TRUE(Q.endsWith(QStringLiteral("Do you wish To replace it?")));
        return ++Questions, false;
    };
    EXPECT_EQ(SaveAddress(QStringLiteral("12 Main St"), 3, No, Folder, Err),
              TSaveAddress::Declined);
    EXPECT_EQ(Questions, 1);
    EXPECT_EQ(ReadTestFile(Folder + QStringLiteral("/CROSS.DAT")),
              Before[QStringLiteral("CROSS.DAT")]);
    EXPECT_EQ(QDir(GPISitesDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).size(),
              1)
        << "no staging folder is left";

    // Loading the address gives back exactly the files that were saved.
    ASSERT_TRUE(CheckAddressSource(Folder, Err)) << Err.toStdString();
    TGPIProfile Profile(Data);
    ASSERT_EQ(Profile.LoadProfile(Folder, true, Err), TLoadResult::Read) << Err.toStdString();
    Profile.CloseStops();
    Profile.Records.SaveSUs(); // as the window does when it closes
    for (const QString &F : Files)
        EXPECT_EQ(Current(F), ReadTestFile(Folder + QLatin1Char('/') + F)) << F.toStdString();
    EXPECT_EQ(Current(QStringLiteral("SETUP.CFG")), Before[QStringLiteral("SETUP.CFG")]);
    EXPECT_EQ(StopRows(), Rows);
    EXPECT_EQ(GPI::AddressText(Profile.Records.GPISU), QStringLiteral("12 Main St"));
}

TEST_F(GPIRulesFiles, AddressesThatCannotBeFoldersOrLoadedChangeNothing) {
    // An address read from a card may hold anything: it is checked as a folder name.
    for (const char *Bad : {"../../escape", "a/b", "C:\\x", "", "   ", "dots..\x01"}) {
        QString Folder, Err;
        EXPECT_EQ(SaveAddress(QString::fromLatin1(Bad), 0, nullptr, Folder, Err),
                  TSaveAddress::Failed)
            << Bad;
        EXPECT_FALSE(Err.isEmpty());
    }
    EXPECT_TRUE(QDir(GPISitesDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    // The working folder, an empty folder, and a folder with a torn record are refused.
    QTemporaryDir Empty, Torn;
    WriteTestFile(Torn.path() + QStringLiteral("/SETUP.CFG"), QByteArray(100, '\0'));
    WriteTestFile(Torn.path() + QStringLiteral("/CROSS.DAT"), QByteArray(198, '\0'));
    const QByteArray Setup = Current(QStringLiteral("SETUP.CFG"));
    for (const QString &Folder :
         {GPICurrentDir, GPICurrentDir + QStringLiteral("/"), Empty.path(), Torn.path()}) {
        QString Err;
        EXPECT_FALSE(CheckAddressSource(Folder, Err)) << Folder.toStdString();
        EXPECT_FALSE(Err.isEmpty());
    }
    EXPECT_EQ(Current(QStringLiteral("SETUP.CFG")), Setup);
}

TEST_F(GPIRulesFiles, ShortRecordIsRefusedAndNothingIsWritten) {
    // A SETUP.CFG or CROSS.DAT shorter than its record: the load is refused, the working
    // profile and the folder read stay as they were.
    for (const auto &[Name, Size] : {std::pair{"SETUP.CFG", 200}, std::pair{"CROSS.DAT", 100}}) {
        QTemporaryDir Folder;
        TGPIRecords R;
        R.FillDefaults();
        R.GPISU.SU_Flags1 = 0x4060;
        ASSERT_TRUE(R.WriteSUs(Folder.path()));
        const QString Path = Folder.path() + QLatin1Char('/') + QLatin1String(Name);
        const QByteArray Short = ReadTestFile(Path).left(Size);
        WriteTestFile(Path, Short);
        const QByteArray Setup = Current(QStringLiteral("SETUP.CFG"));
        TGPIProfile Profile(Data);
        QString Err;
        EXPECT_EQ(Profile.LoadProfile(Folder.path(), true, Err), TLoadResult::Refused) << Name;
        EXPECT_TRUE(Err.contains(QLatin1String(Name))) << Err.toStdString();
        EXPECT_EQ(Current(QStringLiteral("SETUP.CFG")), Setup) << Name;
        EXPECT_EQ(ReadTestFile(Path), Short) << Name;
        Profile.CloseStops();
    }
    // At the record level: the short settings are not upgraded and written back.
    QTemporaryDir Folder;
    WriteTestFile(Folder.path() + QStringLiteral("/SETUP.CFG"), QByteArray(100, '\0'));
    WriteTestFile(Folder.path() + QStringLiteral("/CROSS.DAT"), QByteArray(198, '\0'));
    TGPIRecords R;
    EXPECT_FALSE(R.LoadSUs(Folder.path()));
    EXPECT_TRUE(R.FRefused);
    EXPECT_EQ(ReadTestFile(Folder.path() + QStringLiteral("/SETUP.CFG")).size(), 100);
}

} // namespace
