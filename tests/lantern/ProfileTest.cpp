// Opening a car (LoadProfile), the parameter editors and the button rule, on real folders and
// tables.
#include "lantern/Profile.h"

#include "common/PCommon.h"
#include "data/DataMod.h"
#include "lantern/SetupParams.h"
#include "lantern/Sites.h"
#include "tests/lantern/LanternFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// A missing file reads as empty, so comparing with known content also fails when the file is not
// there.
QByteArray ReadAll(const QString &Path) {
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

// Reads the record's saved bytes, low byte first: CD 0D gives 0x0DCD. The casts to unsigned keep a
// byte of 0x80 or more from spreading its sign into the high half.
uint16_t WordAt(const TSetUp4 &SU4, int Offset) {
    const QByteArray B = SU4.ToBytes();
    return uint16_t(uint8_t(B[Offset]) | (uint8_t(B[Offset + 1]) << 8));
}

// Site is only a path here; LoadProfile creates the car's folders below it. Each test gets its own
// Fixture and Data.
class Profile : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Fixture.Prepare()) << Fixture.Error.toStdString();
        Site = SitesDir + QStringLiteral("/Hotel");
    }
    TLanternFixture Fixture;
    TDM Data;
    QString Site;
};

} // namespace

TEST_F(Profile, NewCarGetsFoldersRecordsTemplatesAndDefaultSummaries) {
    TLanternProfile P;
    QString Err;
    ASSERT_TRUE(P.LoadProfile(Site, QStringLiteral("Hotel"), 2, 1, Err)) << Err.toStdString();
    // Group 2 and car 1 have to agree in three places: the folder "/2/1", the serial "G02_C1" and
    // SU_ExNo.
    EXPECT_EQ(P.CurPath, Site + QStringLiteral("/2/1"));
    for (const QString &Name : LanternRecordFiles + CarTemplateFiles)
        EXPECT_TRUE(QFileInfo::exists(P.CurPath + QLatin1Char('/') + Name)) << Name.toStdString();
    EXPECT_EQ(UnpackSN(P.Records.SU4.SN), QStringLiteral("G02_C1"));
    EXPECT_EQ(P.Records.SU4.SU_ExNo, 1);
    EXPECT_EQ(P.Records.IDR.GetCar(), QStringLiteral("Hotel"));
    EXPECT_EQ(DisplayParameterA(P.Records.SU4), QStringLiteral("5-3-20-1-1-1-1-0-0"));
    EXPECT_EQ(DisplayParameterB(P.Records.SU4), QStringLiteral("2-1-0-1-6-4-8-1-4-4"));
    EXPECT_EQ(DisplayParameterC(P.Records.SU4, 0), QStringLiteral("0-0-0-00-00-0-0-0"));
    EXPECT_EQ(DisplayParameterD(P.Records.SU4), QStringLiteral("10-01-7-4-4-16-0"));
    // Data is not passed to LoadProfile, yet a successful load leaves its tables active.
    EXPECT_TRUE(Data.PIs1.Active());
    EXPECT_TRUE(Data.ADs1.Active());
}

TEST_F(Profile, DamagedRecordsAreNeitherOpenedNorOverwritten) {
    TLanternProfile P;
    QString Err;
    ASSERT_TRUE(P.LoadProfile(Site, QStringLiteral("Hotel"), 1, 0, Err));
    const QString Cfg = P.CurPath + QStringLiteral("/SETUP.CFG");
    // Ten bytes cannot be a whole SETUP.CFG, which takes 512. The first load above was needed to
    // create a valid car, so that this file is the only thing wrong with it.
    WriteTestFile(Cfg, QByteArray(10, 'x'));
    EXPECT_FALSE(P.LoadProfile(Site, QStringLiteral("Hotel"), 1, 0, Err));
    EXPECT_FALSE(Err.isEmpty());
    EXPECT_FALSE(P.IsOpen());
    EXPECT_EQ(ReadAll(Cfg), QByteArray(10, 'x'));
    // Nothing is written while no car is open.
    EXPECT_TRUE(P.WriteSUs(Err));
    EXPECT_EQ(ReadAll(Cfg), QByteArray(10, 'x'));
}

TEST_F(Profile, OldLocationNameMissingTemplatesAndSourceAds) {
    TLanternProfile P;
    QString Err;
    ASSERT_TRUE(P.LoadProfile(Site, QStringLiteral("Hotel"), 1, 0, Err));
    const QString Car = P.CurPath;
    QFile::remove(Car + QStringLiteral("/S033.WAV"));
    QFile::remove(Car + QStringLiteral("/I001.PNG"));
    WriteTestFile(Car + QStringLiteral("/LOCATION.WAV"), "RIFF-recorded");
    WriteTestFile(Site + QStringLiteral("/SOURCE.ADS/Promo.PNG"), "picture");
    WriteTestFile(Site + QStringLiteral("/SOURCE.ADS/00.PNG"), "other 00");
    WriteTestFile(Site + QStringLiteral("/SOURCE.FLR/x.PNG"), "floor");
    // Read before the second load, so that the later comparison shows whether the delivered 00.PNG
    // touched the library's picture.
    const QByteArray Library00 = ReadAll(AdsSrcDir + QStringLiteral("/00.PNG"));

    ASSERT_TRUE(P.LoadProfile(Site, QStringLiteral("Hotel"), 1, 0, Err)) << Err.toStdString();
    // The old file has to get its new name before missing templates are filled in; otherwise the
    // default message would take the place of the recorded one.
    EXPECT_EQ(ReadAll(Car + QStringLiteral("/S033.WAV")), QByteArray("RIFF-recorded"));
    EXPECT_FALSE(QFileInfo::exists(Car + QStringLiteral("/LOCATION.WAV")));
    EXPECT_TRUE(QFileInfo::exists(Car + QStringLiteral("/I001.PNG")));
    EXPECT_TRUE(P.CopySources.join(QLatin1Char(' ')).contains(QStringLiteral("I001.PNG")));
    EXPECT_FALSE(P.CopySources.join(QLatin1Char(' ')).contains(QStringLiteral("S033.WAV")));
    // 00.PNG was delivered too, but the library already has that name, so Promo alone is reported
    // as new.
    EXPECT_EQ(P.NewAdNames, QStringList{QStringLiteral("Promo")});
    EXPECT_EQ(ReadAll(AdsSrcDir + QStringLiteral("/Promo.PNG")), QByteArray("picture"));
    // A library picture is never replaced by a delivered one.
    EXPECT_EQ(ReadAll(AdsSrcDir + QStringLiteral("/00.PNG")), Library00);
    // The delivery folders are gone after the load, including the 00.PNG that was not taken over,
    // so a later load does not meet the same files again.
    EXPECT_FALSE(QFileInfo::exists(Site + QStringLiteral("/SOURCE.ADS")));
    EXPECT_FALSE(QFileInfo::exists(Site + QStringLiteral("/SOURCE.FLR")));
}

TEST_F(Profile, DefaultsRequestAppliesToItsOwnCarOnly) {
    TLanternProfile P;
    QString Err;
    // Both cars are saved with 8 loops, a value other than the default 5, so a reset of either one
    // is visible.
    for (int Car : {1, 2}) {
        ASSERT_TRUE(P.LoadProfile(Site, QStringLiteral("Hotel"), 1, Car, Err));
        ApplyEditor(P.Records.SU4, QStringLiteral("ASpinEdit1"), 8);
        ASSERT_TRUE(P.WriteSUs(Err));
    }
    // A request lasts for the next load only. Loading car 2 leaves that car at 8 and also uses up
    // the request for car 1, so car 1 still reads 8 afterwards. When the request is repeated and
    // car 1 is loaded straight away, it goes back to 5.
    P.RequestDefaults(Site + QStringLiteral("/1/1"));
    ASSERT_TRUE(P.LoadProfile(Site, QStringLiteral("Hotel"), 1, 2, Err));
    EXPECT_EQ(P.Records.SU4.SU_Ann_Loops, 8);
    ASSERT_TRUE(P.LoadProfile(Site, QStringLiteral("Hotel"), 1, 1, Err));
    EXPECT_EQ(P.Records.SU4.SU_Ann_Loops, 8) << "another load dropped the request";
    P.RequestDefaults(Site + QStringLiteral("/1/1"));
    ASSERT_TRUE(P.LoadProfile(Site, QStringLiteral("Hotel"), 1, 1, Err));
    EXPECT_EQ(P.Records.SU4.SU_Ann_Loops, 5);
    ASSERT_TRUE(P.LoadProfile(Site, QStringLiteral("Hotel"), 1, 1, Err));
}

// Each case: editor values applied in order to a new car's record, then one word checked.
TEST(ProfileEditors, ScalesBytesAndBits) {
    // Offset is the byte position of a 16-bit word in the saved record, and Expected is the whole
    // word, so a change to neighbouring bits or to the other byte fails the case as well.
    struct TCase {
        const char *Name;
        QList<std::pair<QString, int>> Edits;
        int Offset;
        int Expected;
    };
    // Time-outs are stored times 240 and limited to 99 first, so 150 gives 99 * 240 = 23760. Tone
    // lengths are 100 + 50 per step, so 9 gives 550. Year and month share one word, year in the
    // high byte: 25 and 12 give 6412. The flags word starts as 0x0DCD; clearing bit 8 leaves
    // 0x0CCD, and voice-mail 1 with alarms gives 0x6DCD.
    const TCase Cases[] = {
        {"time-out low end", {{"ASpinEdit3", 1}}, 40, 240},
        {"time-out high end", {{"ASpinEdit3", 99}}, 40, 23760},
        {"time-out above range", {{"ASpinEdit3", 150}}, 40, 23760},
        {"touch-tone length low end", {{"ASpinEdit9", 0}}, 46, 100},
        {"touch-tone length high end", {{"ASpinEdit9", 9}}, 46, 550},
        {"month keeps the year", {{"ASpinEdit11", 25}, {"ASpinEdit12", 12}}, 96, 25 * 256 + 12},
        {"year keeps the month", {{"ASpinEdit12", 7}, {"ASpinEdit11", 99}}, 96, 99 * 256 + 7},
        {"mic volume", {{"ASpinEdit4", 9}}, 22, 20},
        {"PI volume", {{"ASpinEdit7", 0}}, 102, 10},
        {"detection sensitivity kept to what reads back", {{"Edit18", 48}}, 106, 32},
        {"detection sensitivity low end", {{"Edit18", 4}}, 106, 8},
        {"controller", {{"ControllerCombo", 5}}, 100, 6},
        {"tone dialling off", {{"ACheckBox1", 0}}, 26, 0x0DCD & ~(1 << 8)},
        {"CPC ignored", {{"ACheckBox11", 1}}, 98, 1},
        {"voice-mail 1 with alarms",
         {{"ACombo2", 1}, {"ACheckBox9", 1}},
         26,
         0x0DCD | (1 << 13) | (1 << 14)},
        {"voice-mail 3 with faults",
         {{"ACombo2", 3}, {"ACheckBox10", 1}},
         26,
         0x0DCD | (1 << 13) | (1 << 14) | (1 << 15)},
        {"voice-mail 3 fire bit", {{"ACombo2", 3}}, 98, 2},
        {"voice-mail 2 fire bit", {{"ACombo2", 2}}, 98, 2},
        {"voice-mail 0 clears alarms and faults",
         {{"ACombo2", 1}, {"ACheckBox9", 1}, {"ACheckBox10", 1}, {"ACombo2", 0}},
         26,
         0x0DCD},
    };
    // Every case starts from a fresh default record, so edits add up within a case but not from
    // one case to the next.
    for (const TCase &C : Cases) {
        TSetUp4 SU4;
        DefaultSetUp4(SU4, 1, 0, 507);
        for (const auto &[Control, Value] : C.Edits)
            EXPECT_TRUE(ApplyEditor(SU4, Control, Value)) << C.Name;
        EXPECT_EQ(WordAt(SU4, C.Offset), C.Expected) << C.Name;
    }
    TSetUp4 SU4;
    DefaultSetUp4(SU4, 1, 0, 507);
    // An unknown control name is refused through the return value.
    EXPECT_FALSE(ApplyEditor(SU4, QStringLiteral("NoSuchEdit"), 1));
}

TEST(ProfileEditors, VoiceMailOptionReadsBackFromItsBits) {
    // Every option with the faults box either way, saved into the record's bytes and read back.
    const struct {
        // Bit 13 is set for options 1 to 3, bit 14 for 1 and 3, and bit 15 for faults. Bit 1 of
        // the second word is set for 2 and 3. Option 2 with faults is thus 0x2000 + 0x8000 =
        // 0xA000 and 2. Both words are needed to read an option back, since 1 and 3 have the same
        // bits in the first.
        int Option;
        bool Faults;
        uint16_t Flag1Bits, Flag2Bits; // bits 13-15 of SU_Flag1, bit 1 of SU_Flag2
    } Cases[] = {
        {0, false, 0, 0},      {0, true, 0, 0},      {1, false, 0x6000, 0}, {1, true, 0xE000, 0},
        {2, false, 0x2000, 2}, {2, true, 0xA000, 2}, {3, false, 0x6000, 2}, {3, true, 0xE000, 2},
    };
    for (const auto &C : Cases) {
        // The trace packs both inputs into one number: 31 is option 3 with faults, 20 is option 2
        // without.
        SCOPED_TRACE(C.Option * 10 + C.Faults);
        TSetUp4 SU4;
        DefaultSetUp4(SU4, 1, 0, 507);
        ApplyEditor(SU4, QStringLiteral("ACombo2"), C.Option);
        // The option is applied first because it rewrites the service bits. For option 0 the
        // faults box is passed as off, and so 0 with and without faults expect the same bits.
        ApplyEditor(SU4, QStringLiteral("ACheckBox10"), C.Option != 0 && C.Faults);
        // Reading into a second record proves that the option survives in the saved bytes alone.
        TSetUp4 Reopened;
        ASSERT_TRUE(Reopened.FromBytes(SU4.ToBytes()));
        EXPECT_EQ(Reopened.SU_Flag1 & 0xE000, C.Flag1Bits);
        EXPECT_EQ(Reopened.SU_Flag2 & 2, C.Flag2Bits);
        EXPECT_EQ(EditorValue(Reopened, QStringLiteral("ACombo2")), C.Option);
        // The alarms box follows from the option: on for the odd ones, 1 and 3, and off for 0 and
        // 2.
        EXPECT_EQ(EditorValue(Reopened, QStringLiteral("ACheckBox9")), C.Option % 2);
        EXPECT_EQ(EditorValue(Reopened, QStringLiteral("ACheckBox10")), C.Option != 0 && C.Faults);
    }
    // Alarms alone (no service) do not turn the service on.
    TSetUp4 SU4;
    DefaultSetUp4(SU4, 1, 0, 507);
    // The default 0x0DCD has bit 13 clear, so this gives 0x4DCD: an alarms bit without the service
    // bit.
    SU4.SU_Flag1 |= 1 << 14;
    EXPECT_EQ(VoiceMailOption(SU4), 0);
}

TEST(ProfileEditors, NamesAndNumbersAsTypedOrPasted) {
    // Digits and the star stay, while blanks, dashes, letters and "#" drop out. The limit of 16
    // matches what PackCode can hold, four words of four digits each.
    EXPECT_EQ(FilterPhoneNumber(QStringLiteral("1-800 ab*5#")), QStringLiteral("1800*5"));
    EXPECT_EQ(FilterPhoneNumber(QStringLiteral("12345678901234567890")).size(), 16);
    uint16_t W[4];
    PackCode(FilterPhoneNumber(QStringLiteral("*1")), W);
    // Each character takes four bits from the top down: the star is B and 1 is itself, giving
    // 0xB100.
    EXPECT_EQ(W[0], 0xB100);
    // The accented letter and the slash are dropped, not replaced, while the blank and "#" are
    // kept.
    EXPECT_EQ(FilterSiteName(QStringLiteral("Hôtel/Main #2"), 40), QStringLiteral("HtelMain #2"));
    EXPECT_EQ(FilterSiteName(QString(30, QLatin1Char('g')), MaxGroupNameLength).size(), 20);
}

TEST(ProfileButtons, FollowStateCardModelAndImportFiles) {
    struct TCase {
        const char *Name;
        TButtonInputs In;
        TButtonStates Out;
    };
    // Inputs not named here keep their defaults, so the table cases run without import files or a
    // progress display.
    auto In = [](bool State, bool Card, bool Open, bool Fw, int Hw) {
        TButtonInputs I;
        I.ButtonState = State, I.CardChosen = Card, I.SiteOpen = Open, I.FirmwareKnown = Fw,
        I.HardwareVer = Hw;
        return I;
    };
    // A chosen card enables four buttons, and an open car adds the two write buttons. Hardware 6
    // takes away ExportAdPI alone and unknown firmware takes away Firmware alone. With ButtonState
    // off everything is off, Working included.
    const TCase Cases[] = {
        {"no card",
         In(true, false, true, true, 5),
         {true, false, false, false, false, false, false, false}},
        {"card, no car",
         In(true, true, false, true, 5),
         {true, true, true, true, true, false, false, false}},
        {"card and car",
         In(true, true, true, true, 5),
         {true, true, true, true, true, true, true, false}},
        {"TQN", In(true, true, true, true, 6), {true, false, true, true, true, true, true, false}},
        {"no firmware",
         In(true, true, true, false, 5),
         {true, true, true, true, false, true, true, false}},
        {"disabled",
         In(false, true, true, true, 5),
         {false, false, false, false, false, false, false, false}},
    };
    for (const TCase &C : Cases) {
        const TButtonStates S = SetButtons(C.In);
        // Both arrays list the buttons in the same order, so the number in a failure names the
        // button: #4 is Firmware. A button added to the states must go into both, and the loop's 8
        // must grow with them.
        const bool Got[] = {S.Working,  S.ExportAdPI, S.ExportLogoLoc, S.USBDrivers,
                            S.Firmware, S.WriteSetup, S.WriteProfile,  S.Import};
        const bool Want[] = {C.Out.Working,      C.Out.ExportAdPI, C.Out.ExportLogoLoc,
                             C.Out.USBDrivers,   C.Out.Firmware,   C.Out.WriteSetup,
                             C.Out.WriteProfile, C.Out.Import};
        for (int I = 0; I < 8; ++I)
            EXPECT_EQ(Got[I], Want[I]) << C.Name << " #" << I;
    }
    // Import needs neither a chosen card nor an open car to be set here. Old tables on the card
    // are enough, but a shown progress display overrides them.
    TButtonInputs I;
    I.CardHasOldTables = true;
    EXPECT_TRUE(SetButtons(I).Import);
    I.ProgressShown = true;
    EXPECT_FALSE(SetButtons(I).Import);
    // A fresh set of inputs shows that ImpNew enables the import by itself, without the old
    // tables.
    TButtonInputs J;
    J.ImpNew = true;
    EXPECT_TRUE(SetButtons(J).Import);
}
