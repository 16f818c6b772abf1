// The refuge setup window offscreen: sites and groups, the stop and its symbol, the card it
// writes compared with the one plv writes, and an import after "Create Group".
#include "common/PCommon.h"
#include "common/ZipArchive.h"
#include "common/ZipWriter.h"
#include "lantern/SiteImport.h"
#include "refuge/RefugeImport.h"
#include "refuge/RefugeStops.h"
#include "refuge/ui/QV64RFGSU.h"
#include "tests/refuge/RefugeFixture.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFolders.h"
#include "tests/support/WindowThreadHold.h"
#include "ui_QV64RFGSU.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Every file of a card image, copied out with mtools: path -> bytes.
QMap<QString, QByteArray> CardFiles(const QString &Image, const QString &Into) {
    QDir().mkpath(Into);
    RunTool(QStringLiteral("mcopy"), {QStringLiteral("-s"), QStringLiteral("-n"),
                                      QStringLiteral("-i"), Image, QStringLiteral("::/*"), Into});
    return TreeContent(Into);
}

class RefugeWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Fixture.Prepare(Data)) << Fixture.Error.toStdString();
        W = std::make_unique<TQV64RFGSetup>(Data);
        ui = W->Form();
        W->show();
    }
    void TearDown() override {
        if (W)
            W->close();
    }
    // Creates the site and group through the panel and opens the group.
    void OpenNewGroup(const QString &Site, const QString &Group) {
        ui->OpenSite->click();
        ui->SiteName->setText(Site);
        ASSERT_TRUE(ui->CreateSite->isEnabled());
        EXPECT_FALSE(ui->ChangeSite->isEnabled());
        ui->CreateSite->click();
        ASSERT_EQ(W->CurSite, Site);
        ui->GroupEdit->setText(Group);
        ASSERT_TRUE(ui->CreateGroup->isEnabled());
        ui->CreateGroup->click();
        ASSERT_EQ(W->CurGroupName, Group);
        ui->SelSite->click();
        ASSERT_FALSE(W->CurPath.isEmpty());
        ASSERT_TRUE(ui->SetupPnl->isVisible());
    }
    void ChooseSymbol(const QString &Name) {
        ui->PICombo->setCurrentIndex(ui->PICombo->findText(Name));
        W->PIComboChange();
    }
    TRefugeFixture Fixture;
    TDM Data;
    TScriptedDialogs Dialogs;
    std::unique_ptr<TQV64RFGSetup> W;
    Ui::TQV64RFGSetup *ui = nullptr;
};

TEST_F(RefugeWindowTest, CardEqualsThePlvCard) {
    OpenNewGroup(QStringLiteral("Grand Hotel"), QStringLiteral("East Stairs"));
    EXPECT_EQ(ui->FirmwareLbl->text(), QStringLiteral("Firmware: 1.08"));
    EXPECT_EQ(ui->PICombo->currentText(), QStringLiteral("01"));
    ui->CurStop->setCurrentIndex(11);
    EXPECT_EQ(ui->SiteSN->text(), QStringLiteral("G01C12A0"));
    EXPECT_EQ(ui->SiteG->text(), QStringLiteral("East Stairs - 1"));
    EXPECT_EQ(ui->PICombo->currentText(), QStringLiteral("12"));
    ChooseSymbol(QStringLiteral("X02_LowerLevel"));
    ui->ASpinEdit4->setValue(9);
    ui->ACheckBox11->setChecked(true);
    ui->Edit11->setText(QStringLiteral("10203"));
    ui->PN1Edit->setText(QStringLiteral("5551234"));
    ui->CityEdit->setText(QStringLiteral("12 Main St"));
    EXPECT_EQ(W->R.SU.Mic_Vol, 20);
    EXPECT_EQ(W->R.SU.SU_Flag2 & 1, 1);

    // The window's card, on an image chosen in its drive selector.
    const QString WinImage = Fixture.Root.filePath(QStringLiteral("window.img"));
    QString Err;
    ASSERT_TRUE(ui->QVSD->NewCardImage(WinImage, 64LL * 1024 * 1024, Err)) << Err.toStdString();
    ASSERT_EQ(CardDrive, QStringLiteral("window.img"));
    ASSERT_TRUE(ui->WriteProfileBtn->isEnabled());
    SaveScreenshot(W.get(), QStringLiteral("refuge-window"));
    Dialogs.Answers = {true};
    ui->WriteProfileBtn->click();
    ASSERT_FALSE(Dialogs.Shown.isEmpty());
    EXPECT_EQ(Dialogs.Shown.last().Text, RefugeText::Done);
    EXPECT_TRUE(W->Writer.Missing.isEmpty());

    // Close the window so plv may open the tables, then write the same stop with plv.
    W->close();
    W.reset();
    Data.CloseDBs();
    const QString PlvImage = Fixture.Root.filePath(QStringLiteral("plv.img"));
    const TToolRun Run =
        RunTool(QStringLiteral(PLV_TOOL),
                {QStringLiteral("card"), QStringLiteral("refuge"), QStringLiteral("Grand Hotel"),
                 QStringLiteral("East Stairs"), QStringLiteral("12"), QStringLiteral("--to"),
                 PlvImage, QStringLiteral("--size"), QStringLiteral("64")});
    ASSERT_EQ(Run.Exit, 0) << Run.Err.toStdString();

    const auto WinFiles = CardFiles(WinImage, Fixture.Root.filePath(QStringLiteral("win")));
    const auto PlvFiles = CardFiles(PlvImage, Fixture.Root.filePath(QStringLiteral("plv")));
    ASSERT_EQ(WinFiles.keys(), PlvFiles.keys());
    EXPECT_TRUE(WinFiles.contains(QStringLiteral("/PROMPTS.FLR/F012.WAV")));
    for (auto It = WinFiles.begin(); It != WinFiles.end(); ++It) {
        // Table files carry the engine's change counter and the archive the files' times:
        // those are compared by content below.
        if (It.key().endsWith(QStringLiteral(".abs")) || It.key().endsWith(QStringLiteral(".ZIP")))
            continue;
        EXPECT_EQ(It.value(), PlvFiles.value(It.key())) << It.key().toStdString();
    }
    TTableDump WinStops, PlvStops;
    ASSERT_TRUE(
        ReadTableFile(Fixture.Root.filePath(QStringLiteral("win/pis1.abs")), WinStops, Err));
    ASSERT_TRUE(
        ReadTableFile(Fixture.Root.filePath(QStringLiteral("plv/pis1.abs")), PlvStops, Err));
    EXPECT_EQ(WinStops.Rows, PlvStops.Rows);
    EXPECT_EQ(WinStops.Rows.size(), 50);
    QList<TZipEntryInfo> WinZip, PlvZip;
    ASSERT_TRUE(
        CheckZipArchive(Fixture.Root.filePath(QStringLiteral("win/PROFILE_RFG_Grand Hotel.ZIP")),
                        TZipLimits(), WinZip, Err));
    ASSERT_TRUE(
        CheckZipArchive(Fixture.Root.filePath(QStringLiteral("plv/PROFILE_RFG_Grand Hotel.ZIP")),
                        TZipLimits(), PlvZip, Err));
    ASSERT_EQ(WinZip.size(), PlvZip.size());
    for (int I = 0; I < WinZip.size(); ++I)
        EXPECT_EQ(WinZip[I].Name, PlvZip[I].Name);
    // What the window set is on the card.
    const QByteArray Cfg = WinFiles.value(QStringLiteral("/SETUP.CFG"));
    ASSERT_EQ(Cfg.size(), 512);
    EXPECT_EQ(Cfg.left(8), QByteArray("G01C12A0"));
    EXPECT_EQ(uint8_t(Cfg[22]), 20);                           // Mic_Vol
    EXPECT_EQ(Cfg.mid(86, 4).toHex(), QByteArray("2010003c")); // access code 10203
    EXPECT_EQ(WinFiles.value(QStringLiteral("/PROMPTS.FLR/F012.WAV")),
              ReadTestFile(FloorPromptsDir + QStringLiteral("/X02.WAV")));
}

TEST_F(RefugeWindowTest, WriteShowsItsPanelOverTheWindowAndImportReadsTheCardBack) {
    OpenNewGroup(QStringLiteral("Depot"), QStringLiteral("Yard"));
    ui->ASpinEdit8->setValue(6);
    const QString Image = Fixture.Root.filePath(QStringLiteral("depot.img"));
    QString Err;
    ASSERT_TRUE(ui->QVSD->NewCardImage(Image, 64LL * 1024 * 1024, Err)) << Err.toStdString();

    // The write: the question first, then the panel over the window, which keeps its size;
    // a status line shows only under its own heading.
    const QSize Before = W->size();
    QStringList Seen;
    Dialogs.OnMessage = [&](const QString &Text) {
        Seen << QStringLiteral("%1|%2|%3|%4")
                    .arg(Text.left(12))
                    .arg(int(ui->ProgressPnl->isVisible()))
                    .arg(ui->ProgressHeading->text(), ui->ProgressStatus->text());
        EXPECT_EQ(W->size(), Before);
    };
    Dialogs.Answers = {true};
    ui->WriteProfileBtn->click();
    Dialogs.OnMessage = nullptr;
    ASSERT_EQ(Dialogs.Shown.last().Text, RefugeText::Done);
    EXPECT_EQ(Seen,
              QStringList({QStringLiteral("This will Fo|0||"),
                           QStringLiteral("Write Proces|1|Transferring Final Files . . .|")}));
    EXPECT_EQ(W->size(), Before);
    ui->ASpinEdit8->setValue(3); // changed here after the card was written
    ui->OpenSite->click();

    // The picker opens at the card's root, which holds the site's archive while it is open.
    QString Start;
    bool StartExists = false;
    Dialogs.PickInFolder = [&](const QString &Folder) {
        Start = Folder;
        StartExists = QFileInfo(Folder).isDir();
        const QStringList Archives =
            QDir(Folder).entryList({QStringLiteral("PROFILE_RFG_*.ZIP")}, QDir::Files);
        return Archives.isEmpty() ? QString() : Folder + QLatin1Char('/') + Archives.first();
    };
    Dialogs.Answers = {true}; // replace the site
    ui->ImportSite->click();
    EXPECT_TRUE(StartExists) << Start.toStdString();
    ASSERT_EQ(W->CurSite, QStringLiteral("Depot"))
        << Start.toStdString() << " " << Dialogs.Texts().join(' ').toStdString();
    TRefugeRecords Group;
    ASSERT_TRUE(Group.ReadSUs(RFGSitesDir + QStringLiteral("/Depot/1"), false, Err));
    EXPECT_EQ(Group.SU.RingDelay, 6);
}

// Closing the window while it writes a card is refused with the reason: the write still uses
// the group's records and tables. The card is complete, and the window closes once it is done.
TEST_F(RefugeWindowTest, ClosingWhileTheCardIsWrittenIsRefused) {
    OpenNewGroup(QStringLiteral("Depot"), QStringLiteral("Yard"));
    const QString Image = Fixture.Root.filePath(QStringLiteral("closing.img"));
    QString Err;
    ASSERT_TRUE(ui->QVSD->NewCardImage(Image, 64LL * 1024 * 1024, Err)) << Err.toStdString();
    bool Tried = false, StillOpen = false;
    Dialogs.OnMessage = [&](const QString &Text) {
        if (Tried || Text != RefugeText::Done)
            return;
        Tried = true;
        W->reject();
        W->close();
        StillOpen = W->isVisible() && !W->CurPath.isEmpty();
    };
    Dialogs.Answers = {true};
    ui->WriteProfileBtn->click();
    Dialogs.OnMessage = nullptr;
    ASSERT_TRUE(Tried) << Dialogs.Texts().join(' ').toStdString();
    EXPECT_TRUE(StillOpen);
    EXPECT_TRUE(Dialogs.Texts().contains(CardText::StillWriting))
        << Dialogs.Texts().join(' ').toStdString();
    const auto Files = CardFiles(Image, Fixture.Root.filePath(QStringLiteral("closing")));
    EXPECT_TRUE(Files.contains(QStringLiteral("/SETUP.CFG")));
    EXPECT_TRUE(Files.contains(QStringLiteral("/PROFILE_RFG_Depot.ZIP")));
    W->close();
    EXPECT_FALSE(W->isVisible());
}

TEST_F(RefugeWindowTest, BlankSymbolSurvivesReopeningTheGroup) {
    OpenNewGroup(QStringLiteral("Annex"), QStringLiteral("West"));
    ui->CurStop->setCurrentIndex(2);
    ChooseSymbol(QStringLiteral("BLANK"));
    ui->CurStop->setCurrentIndex(6);
    ChooseSymbol(QStringLiteral("07")); // the stop's own number stores nothing
    EXPECT_EQ(StopSymbol(Data, 7), QString());
    EXPECT_EQ(StopSymbol(Data, 3), QStringLiteral("00"));

    // Reopen: open the site panel, choose the site and group again.
    ui->OpenSite->click();
    EXPECT_TRUE(W->CurPath.isEmpty());
    ui->SiteCombo->setCurrentIndex(ui->SiteCombo->findText(QStringLiteral("Annex")));
    W->SiteComboChange();
    ui->SelGroup->setCurrentRow(0);
    W->SelGroupClick();
    EXPECT_TRUE(ui->SelSite->isEnabled());
    SaveScreenshot(W.get(), QStringLiteral("refuge-sites"));
    ui->SelSite->click();
    ui->CurStop->setCurrentIndex(2);
    EXPECT_EQ(ui->PICombo->currentText(), QStringLiteral("BLANK"));
    EXPECT_EQ(StopSymbol(Data, 3), QStringLiteral("00"));
    EXPECT_EQ(Data.PIs1.RecordCount(), 50);
}

TEST_F(RefugeWindowTest, ImportAfterCreateGroupKeepsTheImportedSettings) {
    OpenNewGroup(QStringLiteral("Tower"), QStringLiteral("North"));
    const QString Group = W->CurPath;
    // An archive of the same site whose group 1 rings after 7.
    TRefugeRecords Imported;
    QString Err;
    ASSERT_TRUE(Imported.ReadSUs(Group, false, Err));
    Imported.SU.RingDelay = 7;
    QTemporaryDir Source;
    QDir().mkpath(Source.filePath(QStringLiteral("Tower/1")));
    for (const char *Name : {"ID.DAT", "pis1.abs", "site1.abs"})
        QFile::copy(Group + QLatin1Char('/') + QLatin1String(Name),
                    Source.filePath(QStringLiteral("Tower/1/")) + QLatin1String(Name));
    ASSERT_TRUE(Imported.WriteSUs(Source.filePath(QStringLiteral("Tower/1")), Err));
    W->close(); // the group's files are closed before they are copied
    QFile::copy(RFGSitesDir + QStringLiteral("/Tower/site1.abs"),
                Source.filePath(QStringLiteral("Tower/site1.abs")));
    QFile::copy(Group + QStringLiteral("/pis1.abs"),
                Source.filePath(QStringLiteral("Tower/1/pis1.abs")));
    const QString Archive = Fixture.Root.filePath(QStringLiteral("PROFILE_RFG_Tower.ZIP"));
    TZipWriter Zip;
    ASSERT_TRUE(Zip.Open(Archive, true, Err) &&
                Zip.AddFolder(Source.filePath(QStringLiteral("Tower")), Source.path(), Err) > 0 &&
                Zip.Close(Err))
        << Err.toStdString();

    W->show();
    ui->OpenSite->click();
    ui->SiteCombo->setCurrentIndex(ui->SiteCombo->findText(QStringLiteral("Tower")));
    W->SiteComboChange();
    ui->GroupEdit->setText(QStringLiteral("South"));
    ui->CreateGroup->click(); // a pending "load defaults" would come from here
    Dialogs.PickedPaths = {Archive};
    Dialogs.Answers = {true}; // replace the site
    ui->ImportSite->click();
    ASSERT_EQ(W->CurSite, QStringLiteral("Tower")) << Dialogs.Texts().join(' ').toStdString();
    ui->SelGroup->setCurrentRow(ui->SelGroup->row(
        ui->SelGroup->findItems(QStringLiteral("North"), Qt::MatchExactly).first()));
    W->SelGroupClick();
    ui->SelSite->click();
    EXPECT_EQ(W->R.SU.RingDelay, 7);
    EXPECT_EQ(ui->ASpinEdit8->value(), 7);
    ui->ManualUpBtn->click(); // the manual opens, or its absence is reported; the window stays
    EXPECT_TRUE(W->isVisible());
}

} // namespace

TEST_F(RefugeWindowTest, SiteReportOfTheChosenSiteHoldsItsGroupsAndStops) {
    OpenNewGroup(QStringLiteral("Annex"), QStringLiteral("West"));
    ui->CurStop->setCurrentIndex(2);
    ChooseSymbol(QStringLiteral("BLANK"));
    ui->OpenSite->click();
    ui->SiteCombo->setCurrentIndex(ui->SiteCombo->findText(QStringLiteral("Annex")));
    W->SiteComboChange();
    SaveScreenshot(W.get(), QStringLiteral("refuge-site-report-button"));
    QTemporaryDir Out;
    const QString Pdf = Out.filePath(QStringLiteral("annex.pdf"));
    Dialogs.PickedPaths << Pdf;
    ui->SiteReportBtn->click();
    ASSERT_TRUE(QFileInfo(Pdf).isFile()) << Dialogs.Texts().join(u'\n').toStdString();
    EXPECT_TRUE(ui->ManualPnl->isVisible());
    QProcess P;
    P.start(QStringLiteral("pdftotext"), {Pdf, QStringLiteral("-")});
    P.waitForFinished(60000);
    const QString Text = QString::fromUtf8(P.readAllStandardOutput()).simplified();
    EXPECT_TRUE(Text.contains(QStringLiteral("Refuge group 1 - West")));
    EXPECT_TRUE(Text.contains(QStringLiteral("Stop 03 BLANK")));
}

// The archive is unpacked beside the window's event loop: the window's timers fire meanwhile, a
// close is refused with a message, and while the window's thread is held in a handler of its
// own the site still takes the stored one's place.
TEST_F(RefugeWindowTest, TheWindowKeepsRunningItsEventsWhileASiteIsImported) {
    OpenNewGroup(QStringLiteral("Tower"), QStringLiteral("North"));
    W->close(); // the group's files are closed before they are archived
    const QString SiteDir = RFGSitesDir + QStringLiteral("/Tower");
    const QString Archive = Fixture.Root.filePath(QStringLiteral("PROFILE_RFG_Tower.ZIP"));
    QString Err;
    TZipWriter Zip;
    ASSERT_TRUE(Zip.Open(Archive, true, Err) && Zip.AddFolder(SiteDir, RFGSitesDir, Err) > 0 &&
                Zip.Close(Err))
        << Err.toStdString();
    const QString Marker = SiteDir + QStringLiteral("/marker");
    WriteTestFile(Marker, "replaced by the import");
    W->show();
    ui->OpenSite->click();

    // The hold begins once the replacement was agreed to: the import is at work then.
    bool Asked = false, StayedOpen = false;
    Dialogs.OnMessage = [&](const QString &Text) {
        Asked = Asked || Text == RefugeImportText::ReplaceQuestion;
    };
    TWindowThreadHold Hold([&] { return Asked; }, [&] { return !QFileInfo::exists(Marker); },
                           [&] {
                               W->reject();
                               StayedOpen = W->isVisible();
                           });
    Dialogs.PickedPaths = {Archive};
    Dialogs.Answers = {true, true}; // the replacement, and the refused close's message
    ui->ImportSite->click();
    Hold.Stop();
    Dialogs.OnMessage = nullptr;
    EXPECT_TRUE(Hold.Held);
    EXPECT_GE(Hold.Ticks, 1);
    EXPECT_TRUE(StayedOpen);
    EXPECT_TRUE(Hold.DoneWhileHeld);
    EXPECT_TRUE(W->isVisible());
    EXPECT_TRUE(Dialogs.Texts().contains(ImportText::StillImporting))
        << Dialogs.Texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(W->CurSite, QStringLiteral("Tower")) << Dialogs.Texts().join(' ').toStdString();
}
