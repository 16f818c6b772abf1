// The lantern-line setup window's imports, offscreen, with scripted dialogs, on real folders,
// tables and FAT card images: a site archive through "Import New Site" gives what plv's import
// gives, a unit's card is converted into the chosen car with the names the technician types on
// the import panel, "Quick Import", a selection of advertisements, and the card's logo.
#include "common/ACommon.h"
#include "common/PCommon.h"
#include "common/ui/MessageDialog.h"
#include "common/ui/TATimedButton.h"
#include "common/ui/WidgetDialogs.h"
#include "data/DataMod.h"
#include "data/TableStore.h"
#include "imaging/SZZ.h"
#include "lantern/LanternRecords.h"
#include "lantern/Libraries.h"
#include "lantern/SiteImport.h"
#include "lantern/Sites.h"
#include "lantern/ui/QV64SU.h"
#include "media/CardVolume.h"
#include "tests/lantern/ImportSupport.h"
#include "tests/lantern/LanternFixture.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFolders.h"
#include "tests/support/WaitFor.h"
#include "tests/support/WindowThreadHold.h"
#include "ui_QV64SU.h"
#include "ui_QV64SULibs.h"
#include "ui_QV64SUParams.h"
#include "ui_QV64SUSites.h"
#include "ui_QV64SUWrite.h"

#include <QApplication>
#include <QBuffer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

QByteArray Plv(const QStringList &Args) {
    QProcess P;
    P.start(QStringLiteral(PLV_TOOL), Args);
    P.waitForFinished(120000);
    return P.readAllStandardOutput();
}

// A device bitmap of W x H: a frame of 10 pixels around a differently coloured middle, so a cut
// border shows in the result.
bool WriteFramedSZZ(const QString &Path, int W, int H) {
    QImage Image(W, H, QImage::Format_RGB32);
    Image.fill(0xFFFFFFFFu);
    for (int Y = 10; Y < H - 10; ++Y)
        for (int X = 10; X < W - 10; ++X)
            Image.setPixel(X, Y, qRgb(X * 255 / W, 40, Y * 255 / H));
    QDir().mkpath(QFileInfo(Path).path());
    TSZZResult R;
    QString Message;
    return WriteSZZ(Image, Path, R, Message) == szzOK;
}

// An older unit's card: car number CarNo, two advertisements ("Three.bmp" and the custom
// Promo.bmp in slot 2), two stops, its logo and location message.
void WriteOldCard(const QString &Card, int CarNo) {
    WriteTestFile(Card + QStringLiteral("/ID.TXT"),
                  "OLD\r\nTX-1\r\n\r\n12 Main Street\r\n4\r\n\r\nAcme Elevators\r\nSmartrise\r\n");
    TSetUp Old = SetUpFromSetUp4(TLanternRecords().SU4);
    Old.SU_ExNo = uint16_t(CarNo);
    Old.SU_AD_MAX = 2;
    WriteTestFile(Card + QStringLiteral("/SETUP.DAT"), Old.ToBytes());
    TSetUp2Old Old2{};
    Old2.EnunVol = 60;
    WriteTestFile(Card + QStringLiteral("/SETUP2.DAT"), Old2.ToBytes());
    WriteTestFile(Card + QStringLiteral("/AD_Table.adt"),
                  BuildAdt({{QStringLiteral("Pos"), 11, 4}, {QStringLiteral("FileName"), 4, 30}},
                           {{1, QStringLiteral("Three.bmp")}, {2, QStringLiteral("Promo.bmp")}}));
    WriteTestFile(Card + QStringLiteral("/Floor_Pos.adt"),
                  BuildAdt({{QStringLiteral("Stop No"), 12, 2}, {QStringLiteral("Display"), 4, 10}},
                           {{1, QStringLiteral("5")}, {2, QStringLiteral("2--")}}));
    ASSERT_TRUE(WriteFramedSZZ(Card + QStringLiteral("/VIDEO.SYS/I001.SZZ"), 150, 116));
    ASSERT_TRUE(WriteFramedSZZ(Card + QStringLiteral("/VIDEO.ADS/C002.SZZ"), 120, 100));
    WriteTestFile(Card + QStringLiteral("/PROMPTS.SYS/S033.WAV"), "RIFF\x04\0\0\0WAVE");
}

// A new-format card as a unit carries it (records, its site archive, the device pictures) but
// without its lists: the advertisement list is rebuilt from its one picture, a custom one.
void WriteNewCard(const QString &Card) {
    TLanternRecords R;
    R.SU4.SU_ExNo = 0;
    WriteTestFile(Card + QStringLiteral("/ID.DAT"), R.IDR.ToBytes());
    WriteTestFile(Card + QStringLiteral("/SETUP.CFG"), R.SU4.ToBytes());
    WriteTestFile(Card + QStringLiteral("/SETUP.DAT"), SetUpFromSetUp4(R.SU4).ToBytes());
    WriteTestFile(Card + QStringLiteral("/PROFILE_Tower.ZIP"), "not read by the conversion");
    ASSERT_TRUE(WriteFramedSZZ(Card + QStringLiteral("/VIDEO.SYS/I001.SZZ"), 150, 116));
    ASSERT_TRUE(WriteFramedSZZ(Card + QStringLiteral("/VIDEO.ADS/C001.SZZ"), 120, 100));
}

// The technician at the import panel: each time the panel waits for "Save", the next scripted
// step runs (it may fill the name, tick the check box, or close the window).
class TPanelUser : public QObject {
public:
    TPanelUser(TQV64Setup &Window) : L(*Window.LibsForm()) {
        connect(&FTick, &QTimer::timeout, this, [this] {
            if (Steps.isEmpty() || !L.Panel1->isVisible() || !L.ABtn1->isEnabled())
                return;
            Seen << L.AEdit1->text();
            Steps.takeFirst()();
        });
        FTick.start(20);
    }
    QList<std::function<void()>> Steps;
    QStringList Seen; // the name edit at each wait

private:
    Ui::TQV64SULibs &L;
    QTimer FTick;
};

class ImportWindow : public testing::Test {
protected:
    void SetUp() override {
        qputenv("MTOOLS_SKIP_CHECK", "1");
        ASSERT_TRUE(Fixture.Prepare()) << Fixture.Error.toStdString();
        ASSERT_TRUE(WriteSourcePng(CustomDir + QStringLiteral("/TEMPLATES/LOGO-BLANK.PNG"), 320,
                                   232, 0xFF000000u));
        W = std::make_unique<TQV64Setup>(Data);
        W->resize(1500, 820);
        W->show();
        S = W->SitesForm();
        L = W->LibsForm();
    }
    void TearDown() override {
        if (W)
            W->close();
    }

    // Makes the site with its group "Lobby" and opens the group's car; the WRITE FILES tab with
    // the import buttons is open then.
    void OpenNewSite(const QString &Site) {
        MakeSite(Site);
        ChooseFirstCar();
        S->SelSite->click();
        ASSERT_TRUE(W->Profile.IsOpen());
        W->Form()->PageControl1->setCurrentIndex(3);
    }
    void MakeSite(const QString &Site) {
        S->OpenSite->click();
        QTest::keyClicks(S->SiteName, Site);
        S->CreateSite->click();
        QTest::keyClicks(S->GroupEdit, QStringLiteral("Lobby"));
        S->CreateGroup->click();
        ASSERT_EQ(S->SelCar->count(), 1);
    }
    void ChooseSiteAndGroup(const QString &Site) {
        const int Index = S->SiteCombo->findText(Site);
        ASSERT_GE(Index, 0);
        S->SiteCombo->setCurrentIndex(Index);
        emit S->SiteCombo->activated(Index);
        ASSERT_GT(S->SelGroup->count(), 0);
        S->SelGroup->setCurrentRow(0);
        emit S->SelGroup->itemClicked(S->SelGroup->item(0));
    }
    // plv reaches the site list only while the window's data module lets go of it.
    void ReleaseSiteList() {
        Data.Sites1.Close();
        Data.SitesDB1.Disconnect();
    }
    // The rows of a list the open car holds.
    static TRows Rows(TTable &Table) {
        TRows Out;
        for (int Row = 0; Row < Table.RecordCount(); ++Row)
            Out.append({Table.RowValue(Row, 0).toInt(), Table.RowValue(Row, 1).toString()});
        std::sort(Out.begin(), Out.end());
        return Out;
    }
    void OpenCarAgain(const QString &Site) {
        W->Form()->PageControl1->setCurrentIndex(0);
        S->OpenSite->click();
        ChooseSiteAndGroup(Site);
        ChooseFirstCar();
        S->SelSite->click();
        W->Form()->PageControl1->setCurrentIndex(3);
    }
    void ChooseFirstCar() {
        S->SelCar->setCurrentRow(0);
        emit S->SelCar->itemClicked(S->SelCar->item(0));
    }
    // The card image of the card folder Folder in the window's drive selector.
    void InsertCard(const QString &Folder) {
        // The image list outlives a test: each test's image has its own name.
        const QString Image = Fixture.Root.filePath(
            QLatin1String(testing::UnitTest::GetInstance()->current_test_info()->name()) +
            QLatin1Char('-') + QFileInfo(Folder).fileName() + QStringLiteral(".img"));
        QString Err;
        ASSERT_TRUE(WriteCardImage(Folder, Image, Err)) << Err.toStdString();
        ASSERT_TRUE(W->Form()->QVSD->AddCardImage(Image, Err)) << Err.toStdString();
        ASSERT_EQ(CardDrive, W->Form()->QVSD->Drive());
    }
    QString CardFolder(const char *Name) const {
        return Fixture.Root.filePath(QLatin1String(Name));
    }

    TLanternFixture Fixture;
    TDM Data;
    TScriptedDialogs Dialogs;
    std::unique_ptr<TQV64Setup> W;
    Ui::TQV64SUSites *S = nullptr;
    Ui::TQV64SULibs *L = nullptr;
};

} // namespace

TEST_F(ImportWindow, SiteArchiveGivesWhatPlvsImportGives) {
    // A site of two groups made with plv, archived as the profile write stores it, with a new
    // advertisement picture; the window works in another site meanwhile.
    const QString Site = QStringLiteral("Hotel");
    ReleaseSiteList();
    for (const QStringList &Args :
         {QStringList{QStringLiteral("create"), QStringLiteral("Base")},
          {QStringLiteral("add-group"), QStringLiteral("Base"), QStringLiteral("Lobby")},
          {QStringLiteral("create"), Site},
          {QStringLiteral("add-group"), Site, QStringLiteral("Lobby")},
          {QStringLiteral("add-group"), Site, QStringLiteral("Annex")},
          {QStringLiteral("add-car"), Site, QStringLiteral("Annex")}})
        Plv(QStringList{QStringLiteral("site")} + Args);
    QList<QPair<QString, QByteArray>> Entries;
    const QString SiteDir = SitesDir + QLatin1Char('/') + Site;
    QDirIterator It(SiteDir, QDir::Files, QDirIterator::Subdirectories);
    while (It.hasNext()) {
        const QString File = It.next();
        Entries.append({QDir(SitesDir).relativeFilePath(File), ReadTestFile(File)});
    }
    ASSERT_GT(Entries.size(), 4);
    const QString Promo = Fixture.Root.filePath(QStringLiteral("Promo.PNG"));
    ASSERT_TRUE(WriteSourcePng(Promo, 20, 20, 0xFF00FF00u));
    Entries.append({QStringLiteral("SOURCE.ADS/Promo.PNG"), ReadTestFile(Promo)});
    const QString Archive = Fixture.Root.filePath(QStringLiteral("PROFILE_Hotel.ZIP"));
    QString Err;
    ASSERT_TRUE(WriteRawZip(Archive, Entries, Err)) << Err.toStdString();
    const auto Original = TreeHashes(SiteDir);
    WriteTestFile(SiteDir + QStringLiteral("/marker"), "replaced by the import");

    Plv({QStringLiteral("site"), QStringLiteral("import"), Archive, QStringLiteral("--replace")});
    const QByteArray ListByPlv = Plv({QStringLiteral("site"), QStringLiteral("list")});
    EXPECT_TRUE(ListByPlv.contains("Hotel")) << ListByPlv.toStdString();
    EXPECT_TRUE(TreeHashes(SiteDir) == Original);

    WriteTestFile(SiteDir + QStringLiteral("/marker"), "replaced by the import");
    QFile::remove(AdsSrcDir + QStringLiteral("/Promo.PNG"));
    W->close();
    W->show(); // reads the site list again
    OpenCarAgain(QStringLiteral("Base"));
    ASSERT_TRUE(W->Profile.IsOpen());
    // Declined: the stored site stays as it was.
    Dialogs.Answers = {false};
    Dialogs.PickedPaths = {Archive};
    W->SitesForm()->ImportSite->click();
    EXPECT_TRUE(Dialogs.Texts().contains(
        QStringLiteral("This site already exists!\r\nDo you want to replace it?")));
    EXPECT_TRUE(QFileInfo::exists(SiteDir + QStringLiteral("/marker")));
    EXPECT_FALSE(W->Profile.IsOpen());

    OpenCarAgain(QStringLiteral("Base"));
    Dialogs.Answers = {true};
    Dialogs.PickedPaths = {Archive};
    W->SitesForm()->ImportSite->click();
    EXPECT_GE(S->SiteCombo->findText(Site), 0);
    EXPECT_GE(L->ADCombo->findText(QStringLiteral("Promo")), 0);
    EXPECT_EQ(ReadTestFile(AdsSrcDir + QStringLiteral("/Promo.PNG")), ReadTestFile(Promo));
    ReleaseSiteList();
    EXPECT_EQ(Plv({QStringLiteral("site"), QStringLiteral("list")}), ListByPlv);
    EXPECT_TRUE(TreeHashes(SiteDir) == Original);
}

// The archive is unpacked beside the window's event loop: the window's timers fire meanwhile, a
// close is refused with a message, and while the window's thread is held in a handler of its
// own the site still takes the stored one's place.
TEST_F(ImportWindow, TheWindowKeepsRunningItsEventsWhileASiteIsImported) {
    const QString Site = QStringLiteral("Annex");
    ReleaseSiteList();
    Plv({QStringLiteral("site"), QStringLiteral("create"), Site});
    Plv({QStringLiteral("site"), QStringLiteral("add-group"), Site, QStringLiteral("Lobby")});
    const QString SiteDir = SitesDir + QLatin1Char('/') + Site;
    QList<QPair<QString, QByteArray>> Entries;
    QDirIterator It(SiteDir, QDir::Files, QDirIterator::Subdirectories);
    while (It.hasNext()) {
        const QString File = It.next();
        Entries.append({QDir(SitesDir).relativeFilePath(File), ReadTestFile(File)});
    }
    const QString Archive = Fixture.Root.filePath(QStringLiteral("PROFILE_Annex.ZIP"));
    QString Err;
    ASSERT_TRUE(WriteRawZip(Archive, Entries, Err)) << Err.toStdString();
    const QString Marker = SiteDir + QStringLiteral("/marker");
    WriteTestFile(Marker, "replaced by the import");
    W->close();
    W->show(); // reads the site list again

    // The hold begins once the replacement was agreed to: the import is at work then.
    bool Asked = false, StayedOpen = false;
    Dialogs.OnMessage = [&](const QString &Text) {
        Asked = Asked || Text == ImportText::ReplaceQuestion;
    };
    TWindowThreadHold Hold([&] { return Asked; }, [&] { return !QFileInfo::exists(Marker); },
                           [&] {
                               W->close();
                               StayedOpen = W->isVisible();
                           });
    Dialogs.Answers = {true, true}; // the replacement, and the refused close's message
    Dialogs.PickedPaths = {Archive};
    S->ImportSite->click();
    Hold.Stop();
    Dialogs.OnMessage = nullptr;
    EXPECT_TRUE(Hold.Held);
    EXPECT_GE(Hold.Ticks, 1);
    EXPECT_TRUE(StayedOpen);
    EXPECT_TRUE(Hold.DoneWhileHeld);
    EXPECT_TRUE(W->isVisible());
    EXPECT_TRUE(Dialogs.Texts().contains(ImportText::StillImporting))
        << Dialogs.Texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(
        Dialogs.Texts().contains(QStringLiteral("The site \"%1\" has been imported!").arg(Site)))
        << Dialogs.Texts().join(QLatin1Char('|')).toStdString();
    EXPECT_GE(S->SiteCombo->findText(Site), 0);
}

TEST_F(ImportWindow, OldCardIsConvertedIntoTheChosenCarWithTheNamesTyped) {
    const QString Site = QStringLiteral("Hotel One");
    OpenNewSite(Site);
    WriteOldCard(CardFolder("old"), 2);
    InsertCard(CardFolder("old"));
    auto *Wr = W->SitesForm();
    ASSERT_TRUE(Wr->ImpOldSDBtn->isEnabled());
    EXPECT_EQ(Wr->ImpOldSDBtn->text(), QStringLiteral("Import OLD PLV Car"));

    // Declined: nothing opens.
    Dialogs.Answers = {false};
    Wr->ImpOldSDBtn->click();
    EXPECT_FALSE(S->LoadSitePnl->isVisible());

    Dialogs.Answers = {true};
    Wr->ImpOldSDBtn->click();
    ASSERT_TRUE(S->LoadSitePnl->isVisible());
    EXPECT_TRUE(S->QIBtn->isVisible());
    ChooseSiteAndGroup(Site);
    ChooseFirstCar();

    TPanelUser User(*W);
    User.Steps = {[&] {
        SaveScreenshot(W.get(), QStringLiteral("import-panel-old-ad"));
        EXPECT_FALSE(L->ABtn2->isVisible());
        EXPECT_FALSE(L->ImportAdBtn->isEnabled());
        L->AEdit1->clear();
        QTest::keyClicks(L->AEdit1, QStringLiteral("Lobby Promo"));
        L->ABtn1->click();
    }};
    S->SelSite->click();

    EXPECT_TRUE(User.Steps.isEmpty());
    EXPECT_EQ(User.Seen, QStringList{QStringLiteral("Promo")});
    // The card's car number 2: the stand-alone car became car 1, car 2 was added and converted.
    EXPECT_EQ(W->CurCar, 2);
    const QString Car = ::CarFolder(Site, 1, 2);
    EXPECT_EQ(W->Profile.CurPath, Car);
    EXPECT_EQ(S->SelCar->count(), 2);
    EXPECT_EQ(Rows(Data.ADs1),
              (TRows{{1, QStringLiteral("03")}, {2, QStringLiteral("Lobby Promo")}}));
    EXPECT_EQ(QImage(AdsSrcDir + QStringLiteral("/Lobby Promo.PNG")).size(), QSize(960, 800));
    EXPECT_GE(L->ADCombo->findText(QStringLiteral("Lobby Promo")), 0);
    EXPECT_EQ(QImage(Car + QStringLiteral("/I001.PNG")).size(), QSize(320, 232));
    EXPECT_TRUE(Dialogs.Texts().contains(QStringLiteral(
        "The profile has been imported.\r\nYou can now modify the Car\r\nsetup for this site.")));
    EXPECT_FALSE(L->Panel1->isVisible());
    EXPECT_EQ(L->ListBox3->count(), 0);
    EXPECT_TRUE(L->ImportAdBtn->isEnabled());
    EXPECT_TRUE(W->Form()->PageControl1->isTabEnabled(1));

    // The pending import is done: opening a car again converts nothing.
    Dialogs.Shown.clear();
    OpenCarAgain(Site);
    EXPECT_TRUE(W->Profile.IsOpen());
    EXPECT_FALSE(Dialogs.Texts().join(QLatin1Char('|')).contains(QStringLiteral("imported")));
}

// The card is converted beside the window's event loop: after "Save" the window's timers fire
// while the conversion goes on, and while the window's thread is held in a handler of its own
// the conversion still goes on to its last step (only its own calls get through).
TEST_F(ImportWindow, TheWindowKeepsRunningItsEventsWhileTheCardIsConverted) {
    const QString Site = QStringLiteral("Hotel One");
    OpenNewSite(Site);
    WriteOldCard(CardFolder("old"), 2);
    InsertCard(CardFolder("old"));
    Dialogs.Answers = {true};
    S->ImpOldSDBtn->click();
    ChooseSiteAndGroup(Site);
    ChooseFirstCar();
    const QString Saved = AdsSrcDir + QStringLiteral("/Lobby Promo.PNG");
    bool SaveClicked = false;
    TPanelUser User(*W);
    User.Steps = {[&] {
        L->AEdit1->clear();
        QTest::keyClicks(L->AEdit1, QStringLiteral("Lobby Promo"));
        L->ABtn1->click();
        SaveClicked = true;
    }};
    // Held from the first tick after "Save" until the conversion has gone on to its last step.
    TWindowThreadHold Hold([&] { return SaveClicked && L->Panel1->isVisible(); },
                           [&] {
                               return !L->ListBox3
                                           ->findItems(QStringLiteral("Loading Location message"),
                                                       Qt::MatchStartsWith)
                                           .isEmpty();
                           });
    S->SelSite->click();
    Hold.Stop();
    EXPECT_TRUE(User.Steps.isEmpty());
    EXPECT_TRUE(Hold.Held);
    EXPECT_GE(Hold.Ticks, 1);
    EXPECT_TRUE(Hold.DoneWhileHeld);
    EXPECT_EQ(W->CurCar, 2);
    EXPECT_EQ(QImage(Saved).size(), QSize(960, 800));
    EXPECT_EQ(Rows(Data.ADs1),
              (TRows{{1, QStringLiteral("03")}, {2, QStringLiteral("Lobby Promo")}}));
    EXPECT_TRUE(Dialogs.Texts().contains(QStringLiteral(
        "The profile has been imported.\r\nYou can now modify the Car\r\nsetup for this site.")));
    EXPECT_FALSE(L->Panel1->isVisible());
}

// Scripted answers for every question, and the window program's own notices.
class TWidgetNotices : public TScriptedDialogs {
public:
    void ShowNotice(const QString &Text, TAlignment Alignment, unsigned char Kind,
                    int Seconds) override {
        Notices.append(Text);
        FWidgets.ShowNotice(Text, Alignment, Kind, Seconds);
    }
    QStringList Notices;

private:
    TWidgetDialogs FWidgets;
};

TEST_F(ImportWindow, CarNumberNoticeStaysBesideTheImportWithoutHoldingItUp) {
    const QString Site = QStringLiteral("Hotel One");
    OpenNewSite(Site);
    WriteOldCard(CardFolder("old"), 2);
    InsertCard(CardFolder("old"));
    TWidgetNotices Service;
    Service.Answers = {true};
    S->ImpOldSDBtn->click();
    ChooseSiteAndGroup(Site);
    ChooseFirstCar();
    TPanelUser User(*W);
    User.Steps = {[&] { L->ABtn1->click(); }};
    QElapsedTimer Clock;
    Clock.start();
    S->SelSite->click();
    // The import has gone through to its end while the notice still counts down.
    EXPECT_LT(Clock.elapsed(), 4000);
    EXPECT_TRUE(User.Steps.isEmpty());
    EXPECT_EQ(W->CurCar, 2);
    EXPECT_TRUE(W->Profile.IsOpen());
    EXPECT_TRUE(Service.Texts().contains(QStringLiteral(
        "The profile has been imported.\r\nYou can now modify the Car\r\nsetup for this site.")));
    EXPECT_EQ(Service.Notices, QStringList{QStringLiteral("Changing the CAR\r\nnumber to > 2.")});
    QList<TMessageDialog *> Showing;
    for (QWidget *Top : QApplication::topLevelWidgets())
        if (auto *D = qobject_cast<TMessageDialog *>(Top); D && D->isVisible())
            Showing.append(D);
    ASSERT_EQ(Showing.size(), 1);
    EXPECT_EQ(Showing[0]->MessageLabel()->text(),
              QStringLiteral("Changing the CAR\nnumber to > 2."));
    EXPECT_FALSE(Showing[0]->isModal());
    if (!qEnvironmentVariableIsEmpty("PLV_SCREENSHOT_DIR")) {
        QPixmap Shot = W->grab();
        QPainter Paint(&Shot);
        Paint.drawPixmap(W->mapFromGlobal(Showing[0]->mapToGlobal(QPoint(0, 0))),
                         Showing[0]->grab());
        Paint.end();
        Shot.save(qEnvironmentVariable("PLV_SCREENSHOT_DIR") +
                  QStringLiteral("/import-car-number-notice.png"));
    }
    // The technician may close it before its countdown does.
    QPointer<TMessageDialog> Notice = Showing[0];
    Notice->CountdownButton()->click();
    EXPECT_TRUE(WaitFor([&] { return Notice.isNull(); }));
}

TEST_F(ImportWindow, QuickImportOfANewCardWithTheLogoBorderRemoved) {
    OpenNewSite(QStringLiteral("Hotel One"));
    WriteNewCard(CardFolder("new"));
    InsertCard(CardFolder("new"));
    auto *Wr = W->SitesForm();
    ASSERT_TRUE(Wr->ImpOldSDBtn->isEnabled());
    EXPECT_EQ(Wr->ImpOldSDBtn->text(), QStringLiteral("Import New TQN Car"));
    Dialogs.Answers = {true};
    Wr->ImpOldSDBtn->click();
    ASSERT_TRUE(S->QIBtn->isVisible());

    TPanelUser User(*W);
    User.Steps = {[&] {
                      // The logo first: "Remove Logo Border" shown with it.
                      EXPECT_TRUE(L->CheckBox1->isVisible());
                      L->CheckBox1->setChecked(true);
                      SaveScreenshot(W.get(), QStringLiteral("import-panel-logo"));
                      L->ABtn1->click();
                  },
                  [&] {
                      EXPECT_FALSE(L->CheckBox1->isVisible());
                      SaveScreenshot(W.get(), QStringLiteral("import-panel-new-ad"));
                      L->ABtn1->click();
                  }};
    S->QIBtn->click();

    EXPECT_TRUE(User.Steps.isEmpty());
    EXPECT_EQ(User.Seen.value(1), QStringLiteral("New Ad 01"));
    EXPECT_EQ(W->CurSite, QuickImportSite);
    EXPECT_TRUE(W->QI);
    const QString Car = ::CarFolder(QuickImportSite, 1, 0);
    ASSERT_EQ(W->Profile.CurPath, Car);
    EXPECT_EQ(Rows(Data.ADs1), (TRows{{1, QStringLiteral("New Ad 01")}}));
    // The border was cut: the logo equals the library's chain with the border removed.
    const QString Expected = Fixture.Root.filePath(QStringLiteral("expected"));
    QDir().mkpath(Expected);
    QString Err;
    ASSERT_TRUE(ImportLogoSZZ(CardFolder("new") + QStringLiteral("/VIDEO.SYS/I001.SZZ"), Expected,
                              true, Err))
        << Err.toStdString();
    EXPECT_EQ(
        QImage(Car + QStringLiteral("/I001.PNG")).convertToFormat(QImage::Format_ARGB32),
        QImage(Expected + QStringLiteral("/I001.PNG")).convertToFormat(QImage::Format_ARGB32));
    EXPECT_TRUE(Data.Sites1.Locate(QStringLiteral("NAME"), QuickImportSite));
    EXPECT_FALSE(L->Panel1->isVisible());
}

TEST_F(ImportWindow, ClosingWhileThePanelWaitsEndsTheConversionSafely) {
    OpenNewSite(QStringLiteral("Hotel One"));
    WriteNewCard(CardFolder("new"));
    InsertCard(CardFolder("new"));
    Dialogs.Answers = {true};
    W->SitesForm()->ImpOldSDBtn->click();
    TPanelUser User(*W);
    User.Steps = {[&] { W->close(); }};
    S->QIBtn->click();
    EXPECT_TRUE(User.Steps.isEmpty());
    EXPECT_FALSE(W->isVisible());
    EXPECT_FALSE(L->Panel1->isVisible());
    // The rest went as an unattended import takes it: the logo whole, the ad by its proposed name.
    const QString Car = ::CarFolder(QuickImportSite, 1, 0);
    EXPECT_EQ(SlotRows(Car + QStringLiteral("/ads1.abs")),
              (TRows{{1, QStringLiteral("New Ad 01")}}));
    EXPECT_FALSE(W->Profile.IsOpen());
}

TEST_F(ImportWindow, SeveralAdsAtOnceAndAnEmptiedNameIsSkipped) {
    OpenNewSite(QStringLiteral("Hotel One"));
    W->Form()->PageControl1->setCurrentIndex(1);
    const QString First = Fixture.Root.filePath(QStringLiteral("FIRSTAD.png"));
    const QString Second = Fixture.Root.filePath(QStringLiteral("SECONDAD.bmp"));
    ASSERT_TRUE(WriteSourcePng(First, 1000, 700, 0xFF336699u));
    QImage Bmp(200, 100, QImage::Format_RGB32);
    Bmp.fill(0xFFAA0000u);
    ASSERT_TRUE(Bmp.save(Second, "BMP"));
    Dialogs.Answers = {true};
    Dialogs.PickedLists = {{First, Second}};
    L->ImportAdBtn->click();
    ASSERT_TRUE(L->Panel1->isVisible());
    EXPECT_EQ(L->AEdit1->text(), QStringLiteral("FIRSTAD"));
    L->AEdit1->clear();
    QTest::keyClicks(L->AEdit1, QStringLiteral("Promo"));
    L->ABtn1->click();
    EXPECT_EQ(QImage(AdsSrcDir + QStringLiteral("/Promo.PNG")).size(), QSize(960, 800));
    // The second file follows after the pause; the window answers meanwhile.
    EXPECT_TRUE(L->Panel1->isVisible());
    ASSERT_TRUE(WaitFor([&] { return L->AEdit1->text() == QStringLiteral("SECONDAD"); }));
    L->ABtn2->click();
    EXPECT_FALSE(L->Panel1->isVisible());
    EXPECT_FALSE(QFileInfo::exists(AdsSrcDir + QStringLiteral("/SECONDAD.PNG")));
    EXPECT_TRUE(L->ImportAdBtn->isEnabled());
}

TEST_F(ImportWindow, CardLogoGivesTheLibrarysLogo) {
    OpenNewSite(QStringLiteral("Hotel One"));
    WriteOldCard(CardFolder("old"), 0);
    WriteNewCard(CardFolder("new"));
    // An older unit's logo is taken whole, a new-format card's without its border.
    for (const auto &[Name, RemoveBorder] : {std::pair{"old", false}, std::pair{"new", true}}) {
        SCOPED_TRACE(Name);
        InsertCard(CardFolder(Name));
        QFile::remove(W->Profile.CurPath + QStringLiteral("/I001.PNG"));
        Dialogs.Answers = {true};
        W->ParamsForm()->ImportLogoBtn->click();
        const QString Expected = Fixture.Root.filePath(QStringLiteral("expected-") + Name);
        QDir().mkpath(Expected);
        QString Err;
        ASSERT_TRUE(ImportLogoSZZ(CardFolder(Name) + QStringLiteral("/VIDEO.SYS/I001.SZZ"),
                                  Expected, RemoveBorder, Err))
            << Err.toStdString();
        EXPECT_EQ(ReadTestFile(W->Profile.CurPath + QStringLiteral("/I001.PNG")),
                  ReadTestFile(Expected + QStringLiteral("/I001.PNG")));
    }
}

// A card image's files are read through a temporary copy: the archive picker never opens there,
// but at the folder the last archive was chosen in (or the pictures folder before that).
TEST_F(ImportWindow, ArchivePickerNeverOpensInACardImagesTemporaryCopy) {
    WriteTestFile(CardFolder("tower") + QStringLiteral("/PROFILE_Tower.ZIP"), "an archive");
    InsertCard(CardFolder("tower"));
    const QString Archives = Fixture.Root.filePath(QStringLiteral("archives"));
    QDir().mkpath(Archives);
    QStringList Starts;
    bool StartHeldTheCardsFiles = false;
    Dialogs.PickInFolder = [&](const QString &Folder) {
        Starts << Folder;
        StartHeldTheCardsFiles = StartHeldTheCardsFiles ||
                                 QFileInfo::exists(Folder + QStringLiteral("/PROFILE_Tower.ZIP"));
        // The technician picks an archive that turns out not to be one.
        return Archives + QStringLiteral("/PROFILE_Nothing.ZIP");
    };
    ASSERT_TRUE(S->ImportSite->isEnabled());
    S->ImportSite->click();
    S->ImportSite->click();
    Dialogs.PickInFolder = nullptr;
    ASSERT_EQ(Starts.size(), 2);
    EXPECT_FALSE(StartHeldTheCardsFiles) << Starts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(Starts[0], GetSpecialFolder(2));
    EXPECT_EQ(Starts[1], Archives) << "the folder of the archive chosen last";
}
