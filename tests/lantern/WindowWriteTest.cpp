// The WRITE FILES tab of the lantern-line setup window, offscreen, writing into card images:
// the window's card equals plv's card for the same car, and a cancelled write changes nothing.
// The single-file exports of the ADs/PIs and General Settings tabs: the drive is formatted once
// until another drive is chosen, a file that could not be written is named, and the USB access
// code lands on the card as DATA.BIN.
#include "common/PCommon.h"
#include "common/ui/CardViewerLink.h"
#include "common/ui/MessageDialog.h"
#include "data/DataMod.h"
#include "lantern/SetupParams.h"
#include "lantern/Sites.h"
#include "lantern/ui/QV64SU.h"
#include "tests/lantern/LanternFixture.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFolders.h"
#include "ui_QV64SU.h"
#include "ui_QV64SULibs.h"
#include "ui_QV64SUParams.h"
#include "ui_QV64SUWrite.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <utility>

namespace {

QByteArray RunTool(const QString &Program, const QStringList &Args, int *Exit = nullptr) {
    QProcess P;
    P.start(Program, Args);
    P.waitForFinished(300000);
    if (Exit)
        *Exit = P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1;
    return P.readAllStandardOutput() + P.readAllStandardError();
}

// The files of a card as plv lists them: path, size and SHA-256 of each.
QJsonValue CardFiles(const QString &Image) {
    const QByteArray Out =
        RunTool(QStringLiteral(PLV_TOOL),
                {QStringLiteral("--prog"), QStringLiteral(PLV_BINARY_DIR), QStringLiteral("card"),
                 QStringLiteral("list"), Image, QStringLiteral("--json")});
    return QJsonDocument::fromJson(Out).object().value(QStringLiteral("Files"));
}

QByteArray Sha256Of(const QString &Path) {
    QFile F(Path);
    return F.open(QIODevice::ReadOnly)
               ? QCryptographicHash::hash(F.readAll(), QCryptographicHash::Sha256)
               : QByteArray();
}

// The paths of a card's files as plv lists them.
QStringList CardPaths(const QString &Image) {
    QStringList Paths;
    for (const QJsonValue &File : CardFiles(Image).toArray())
        Paths << File.toObject().value(QStringLiteral("Path")).toString();
    return Paths;
}

// One file of a card image, copied out with mtools.
QByteArray CardFile(const QString &Image, const QString &Name, const QString &Scratch) {
    QFile::remove(Scratch);
    int Exit = -1;
    RunTool(
        QStringLiteral("mcopy"),
        {QStringLiteral("-n"), QStringLiteral("-i"), Image, QStringLiteral("::") + Name, Scratch},
        &Exit);
    QFile F(Scratch);
    return Exit == 0 && F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

// Scripted answers, a picture of the window while the progress panel is up, and one of the
// window with the message an export ends with. The save dialog takes the proposed file.
class TShotDialogs : public TScriptedDialogs {
public:
    QWidget *Window = nullptr;
    QString ShotText, ShotName; // a screenshot named ShotName when ShotText is shown
    QString ProposedFolder, ProposedName;
    std::function<void(const QString &Text)> OnShow; // runs as the message is shown
    bool ShowMsg(const QString &Text, TAlignment Alignment, unsigned char Kind,
                 int Seconds) override {
        if (OnShow)
            std::exchange(OnShow, nullptr)(Text);
        if (Window && Text.startsWith(QStringLiteral("Write Process Completed!")))
            SaveScreenshot(Window, QStringLiteral("lantern-write-progress"));
        if (Window && Text == ShotText)
            SaveWithMessage(Text, Kind, Seconds);
        return TScriptedDialogs::ShowMsg(Text, Alignment, Kind, Seconds);
    }
    QString SaveFileName(const QString &Caption, const QString &Folder, const QString &FileName,
                         const QString &Filter) override {
        ProposedFolder = Folder;
        ProposedName = FileName;
        const QString Picked = TScriptedDialogs::SaveFileName(Caption, Folder, FileName, Filter);
        return Picked == QStringLiteral("proposed") ? Folder + QLatin1Char('/') + FileName : Picked;
    }

private:
    // The real message dialog drawn over the middle of the window, as the technician sees it.
    void SaveWithMessage(const QString &Text, unsigned char Kind, int Seconds) {
        if (qEnvironmentVariable("PLV_SCREENSHOT_DIR").isEmpty())
            return;
        TMessageDialog Message(Text, taCenter, Kind, Seconds);
        Message.adjustSize();
        QPixmap Shot = Window->grab();
        const QPixmap Box = Message.grab();
        QPainter(&Shot).drawPixmap((Shot.width() - Box.width()) / 2,
                                   (Shot.height() - Box.height()) / 2, Box);
        QLabel Picture;
        Picture.setPixmap(Shot);
        Picture.resize(Shot.size());
        SaveScreenshot(&Picture, ShotName);
    }
};

class WriteTab : public testing::Test {
protected:
    void SetUp() override {
        qputenv("MTOOLS_SKIP_CHECK", "1");
        ASSERT_TRUE(Fixture.Prepare()) << Fixture.Error.toStdString();
        // The stock graphics are in place: plv keeps the fixture's sources.
        WriteTestFile(CustomDir + QStringLiteral("/GLOAD.DAT"), "marker");
        {
            TDM Local;
            TSiteTree Tree(Local);
            QString Err;
            ASSERT_TRUE(Tree.CreateSite(Site, Err)) << Err.toStdString();
            ASSERT_EQ(Tree.CreateGroup(Site, QStringLiteral("Lobby"), Err), 1) << Err.toStdString();
        }
        W = std::make_unique<TQV64Setup>(Data);
        W->resize(1060, 760);
        W->show();
        Dialogs.Window = W.get();
        W->CurSite = Site;
        W->CurGroupName = QStringLiteral("Lobby");
        ASSERT_TRUE(W->LoadProfile(SitesDir + QLatin1Char('/') + Site, 1, 0));
        // The image list outlives a test: each test's image has its own name.
        Image = Fixture.Root.filePath(
            QLatin1String(testing::UnitTest::GetInstance()->current_test_info()->name()) +
            QStringLiteral(".img"));
        QString Err;
        ASSERT_TRUE(W->Form()->QVSD->NewCardImage(Image, 32LL << 20, Err)) << Err.toStdString();
        W->WriteForm()->WriteProfileBtn->setEnabled(true);
        W->Form()->PageControl1->setCurrentIndex(W->Form()->PageControl1->count() - 1);
    }
    // The car's tabs open as after "Open Car Setup", so their buttons count as enabled.
    void OpenTabs() {
        SiteOpen = true;
        for (int I = 0; I < W->Form()->PageControl1->count(); ++I)
            W->Form()->PageControl1->setTabEnabled(I, true);
        W->SetButtons(true);
    }
    void TearDown() override {
        if (W)
            W->close();
    }

    TLanternFixture Fixture;
    TDM Data;
    TShotDialogs Dialogs;
    std::unique_ptr<TQV64Setup> W;
    QString Site = QStringLiteral("Grand Hotel");
    QString Image;
};

} // namespace

// "View Card" hands the card in the window's drive selector to the viewer, and waits while a
// write is in progress.
TEST_F(WriteTab, ViewCardOpensTheViewerOnTheWindowsCard) {
    QStringList Opened;
    SetCardViewerOpener([&Opened](const QString &Drive) { Opened << Drive; });
    OpenTabs();
    QPushButton *View = W->WriteForm()->ViewCardBtn;
    ASSERT_FALSE(View->isHidden());
    ASSERT_TRUE(View->isEnabled());
    View->click();
    EXPECT_EQ(Opened, QStringList{CardDrive});
    EXPECT_EQ(QFileInfo(Image).fileName(), CardDrive);
    W->SetButtons(false);
    EXPECT_FALSE(View->isEnabled());
    SetCardViewerOpener(nullptr);
}

// The card is written beside the window's event loop: the window's timers fire while the write
// runs, and while the window's thread is held in a handler of its own the write still goes on to
// its end (its final message arrives there).
TEST_F(WriteTab, TheWindowKeepsRunningItsEventsWhileTheCardIsWritten) {
    int TicksWhileWriting = 0;
    bool Held = false, EndedWhileHeld = false;
    const auto Completed = [this] {
        return !Dialogs.Shown.isEmpty() &&
               Dialogs.Shown.last().Text.startsWith(QStringLiteral("Write Process Completed!"));
    };
    QTimer Tick;
    Tick.setInterval(0);
    QObject::connect(&Tick, &QTimer::timeout, [&] {
        if (!W->WriteForm()->Panel2->isVisible())
            return;
        ++TicksWhileWriting;
        if (std::exchange(Held, true))
            return;
        // Only the write's own calls to the window get through while the thread is held.
        QElapsedTimer Clock;
        Clock.start();
        while (!Completed() && Clock.elapsed() < 20000) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            QThread::msleep(1);
        }
        EndedWhileHeld = Completed();
    });
    Tick.start();
    Dialogs.Answers = {true};
    emit W->WriteForm()->WriteProfileBtn->clicked();
    Tick.stop();
    EXPECT_TRUE(Held);
    EXPECT_GE(TicksWhileWriting, 1);
    EXPECT_TRUE(EndedWhileHeld) << Dialogs.Texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(Completed()) << Dialogs.Texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(W->WriteForm()->Panel2->isVisible());
}

TEST_F(WriteTab, TheWindowsCardEqualsPlvsCardAndACancelChangesNothing) {
    // Cancelled at the confirmation: the image is as it was.
    const QByteArray Before = Sha256Of(Image);
    Dialogs.Answers = {false};
    emit W->WriteForm()->WriteProfileBtn->clicked();
    EXPECT_EQ(Sha256Of(Image), Before);
    EXPECT_FALSE(W->WriteForm()->Panel2->isVisible());

    // Voice mail on without the number it dials: refused, the image as it was.
    SetFlagBit(W->Records().SU4, &TSetUp4::SU_Flag1, SetupBits::VoiceMailOn, true);
    Dialogs.Answers = {true};
    emit W->WriteForm()->WriteProfileBtn->clicked();
    EXPECT_TRUE(Dialogs.Texts().contains(CardText::VoiceMailMissing));
    EXPECT_EQ(Sha256Of(Image), Before);
    SetFlagBit(W->Records().SU4, &TSetUp4::SU_Flag1, SetupBits::VoiceMailOn, false);

    Dialogs.Shown.clear();
    Dialogs.Answers = {true};
    emit W->WriteForm()->WriteProfileBtn->clicked();
    ASSERT_FALSE(Dialogs.Shown.isEmpty());
    EXPECT_TRUE(Dialogs.Shown.last().Text.startsWith(QStringLiteral("Write Process Completed!")))
        << Dialogs.Texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(W->WriteForm()->Panel2->isVisible());
    EXPECT_TRUE(W->Form()->QVSD->Polling());
    // The tab as the technician sees it after a write (its page, drawn on its own).
    SaveScreenshot(W->WriteForm()->WritePage, QStringLiteral("lantern-write-tab"));
    int Exit = -1;
    const QByteArray Fsck =
        RunTool(QStringLiteral("fsck.fat"), {QStringLiteral("-n"), Image}, &Exit);
    EXPECT_EQ(Exit, 0) << Fsck.toStdString();

    // The window lets go of the site's tables before plv writes the same car.
    W->close();
    W.reset();
    Data.CloseDBs();
    const QString PlvImage = Fixture.Root.filePath(QStringLiteral("plv.img"));
    const QByteArray Out =
        RunTool(QStringLiteral(PLV_TOOL),
                {QStringLiteral("--prog"), QStringLiteral(PLV_BINARY_DIR), QStringLiteral("card"),
                 QStringLiteral("lantern"), Site, QStringLiteral("Lobby"), QStringLiteral("0"),
                 QStringLiteral("--to"), PlvImage, QStringLiteral("--size"), QStringLiteral("32")},
                &Exit);
    ASSERT_EQ(Exit, 0) << Out.toStdString();
    const QJsonValue FromWindow = CardFiles(Image);
    ASSERT_TRUE(FromWindow.isArray());
    EXPECT_FALSE(FromWindow.toArray().isEmpty());
    // Same files; the car's tables (and the archive holding them) keep their rows but not their
    // bytes from one write to the next, so plv compares those by content.
    const QJsonArray FromPlv = CardFiles(PlvImage).toArray();
    ASSERT_EQ(FromWindow.toArray().size(), FromPlv.size());
    for (int I = 0; I < FromPlv.size(); ++I) {
        const QJsonObject A = FromWindow.toArray()[I].toObject(), B = FromPlv[I].toObject();
        const QString Path = B.value(QStringLiteral("Path")).toString();
        EXPECT_EQ(A.value(QStringLiteral("Path")).toString(), Path);
        if (!Path.endsWith(QStringLiteral(".abs")) && !Path.endsWith(QStringLiteral(".ZIP"))) {
            EXPECT_EQ(A, B) << Path.toStdString();
        }
    }
    const QByteArray Verify = RunTool(QStringLiteral(PLV_TOOL),
                                      {QStringLiteral("--prog"), QStringLiteral(PLV_BINARY_DIR),
                                       QStringLiteral("card"), QStringLiteral("verify"), Image,
                                       Site, QStringLiteral("Lobby"), QStringLiteral("0")},
                                      &Exit);
    EXPECT_EQ(Exit, 0) << Verify.toStdString();
}

TEST_F(WriteTab, TheWindowDoesNotCloseDuringACardWrite) {
    bool OpenAfterClose = false;
    Dialogs.Answers = {true, true}; // the refusal, then the confirmation
    // The technician closes the window while the write is under way (at its confirmation).
    Dialogs.OnShow = [this, &OpenAfterClose](const QString &) {
        W->close();
        OpenAfterClose = W->isVisible();
    };
    emit W->WriteForm()->WriteProfileBtn->clicked();
    EXPECT_TRUE(OpenAfterClose);
    EXPECT_TRUE(Dialogs.Texts().contains(
        QStringLiteral("The card is being written!\r\nPlease wait until the write has "
                       "finished\r\nbefore closing the window.")));
    EXPECT_TRUE(Dialogs.Shown.last().Text.startsWith(QStringLiteral("Write Process Completed!")));
    W->close();
    EXPECT_FALSE(W->isVisible()) << "after the write the window closes";
}

TEST_F(WriteTab, TwoExportsAskAndFormatOnceAndAnEmptyExportSaysSo) {
    Dialogs.Answers = {true};
    emit W->WriteForm()->ExportFWBtn->clicked();
    emit W->WriteForm()->ExportFWBtn->clicked();
    EXPECT_EQ(Dialogs.Texts().count(CardText::FormatUSBQuestion), 1)
        << Dialogs.Texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Dialogs.Texts().count(CardText::FirmwareDone), 2);
    EXPECT_TRUE(W->Form()->QVSD->Polling());

    // No driver images to copy: said plainly, the card left as it was.
    for (const QString &Rom : QDir(USBDir).entryList({QStringLiteral("*.ROM")}, QDir::Files))
        QFile::remove(USBDir + QLatin1Char('/') + Rom);
    const QByteArray Before = Sha256Of(Image);
    Dialogs.Shown.clear();
    emit W->WriteForm()->WriteUSBDriver->clicked();
    ASSERT_FALSE(Dialogs.Shown.isEmpty());
    EXPECT_TRUE(Dialogs.Shown.last().Text.startsWith(QStringLiteral("There are no files")));
    EXPECT_FALSE(Dialogs.Texts().contains(CardText::DriversDone));
    EXPECT_EQ(Sha256Of(Image), Before);
}

TEST_F(WriteTab, SingleExportsFormatOncePerDriveAndAnotherDriveAsksAgain) {
    OpenTabs();
    W->Form()->PageControl1->setCurrentIndex(1);
    Ui::TQV64SULibs *L = W->LibsForm();
    ASSERT_TRUE(L->ExportPIBtn->isEnabled());
    ASSERT_TRUE(L->ExportAdBtn->isEnabled());
    // One answer only: a second question would be answered No and the export would fail.
    Dialogs.Answers = {true};
    Dialogs.ShotText = CardText::PIDone;
    Dialogs.ShotName = QStringLiteral("lantern-export-pi-message");
    emit L->ExportPIBtn->clicked();
    SaveScreenshot(W->LibsForm()->LibPage, QStringLiteral("lantern-libs-tab-exports"));
    // The selector's next poll lists the same drive with its new label: still the same drive.
    W->Form()->QVSD->UpdateList();
    EXPECT_EQ(W->Form()->QVSD->DriveLabel(), QStringLiteral("UPDATE__WQZ"));
    emit L->ExportAdBtn->clicked();
    EXPECT_EQ(Dialogs.Texts().count(CardText::FormatUSBQuestion), 1)
        << Dialogs.Texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(Dialogs.Texts().contains(CardText::PIDone));
    EXPECT_TRUE(Dialogs.Texts().contains(CardText::AdDone));
    EXPECT_TRUE(L->ExportPIBtn->isEnabled());
    EXPECT_TRUE(W->Form()->QVSD->Polling());
    // Both exports are on the card: it was formatted before the first only.
    const QStringList First = CardPaths(Image);
    for (const char *Path : {"VIDEO.FLR/L001.SZZ", "VIDEO.FLR/L101.SZZ", "VIDEO.FLR/L201.SZZ",
                             "PROMPTS.FLR/F001.WAV", "VIDEO.ADS/C001.SZZ", "DATA.BIN"})
        EXPECT_TRUE(First.contains(QLatin1String(Path))) << Path;
    int Exit = -1;
    const QByteArray Info = RunTool(QStringLiteral("minfo"),
                                    {QStringLiteral("-i"), Image, QStringLiteral("::")}, &Exit);
    EXPECT_TRUE(Info.contains("UPDATE__WQZ")) << Info.toStdString();

    // Another drive in between: the next export asks again and formats that drive.
    const QString Other = Fixture.Root.filePath(QStringLiteral("other.img"));
    QString Err;
    ASSERT_TRUE(W->Form()->QVSD->NewCardImage(Other, 32LL << 20, Err)) << Err.toStdString();
    Dialogs.Answers = {true};
    W->Form()->PageControl1->setCurrentIndex(2);
    Dialogs.ShotText = CardText::LogoDone;
    Dialogs.ShotName = QStringLiteral("lantern-export-logo-message");
    emit W->ParamsForm()->ExportLogoBtn->clicked();
    SaveScreenshot(W->ParamsForm()->GeneralPage, QStringLiteral("lantern-general-tab-exports"));
    EXPECT_EQ(Dialogs.Texts().count(CardText::FormatUSBQuestion), 2);
    EXPECT_TRUE(Dialogs.Texts().contains(CardText::LogoDone));
    const QStringList Second = CardPaths(Other);
    for (const char *Path : {"I001.PNG", "VIDEO.SYS/I001.SZZ", "VIDEO.SYS/I014.SZZ", "DATA.BIN"})
        EXPECT_TRUE(Second.contains(QLatin1String(Path))) << Path;
    EXPECT_EQ(CardPaths(Image), First);
}

TEST_F(WriteTab, AFileThatCouldNotBeWrittenIsNamedAndPlvExitsOne) {
    OpenTabs();
    const QString Lost = FloorsSrcDir + QStringLiteral("/04_D.PNG");
    ASSERT_TRUE(QFile::remove(Lost));
    Dialogs.Answers = {true};
    emit W->WriteForm()->WriteProfileBtn->clicked();
    ASSERT_FALSE(Dialogs.Shown.isEmpty());
    EXPECT_EQ(Dialogs.Shown.last().Kind, mkError);
    EXPECT_TRUE(Dialogs.Shown.last().Text.contains(Lost))
        << Dialogs.Texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(Dialogs.Texts().contains(CardText::ProfileDone));
    Ui::TQV64SUWrite *F = W->WriteForm();
    ASSERT_FALSE(F->ShowErrorsBtn->isHidden());
    emit F->ShowErrorsBtn->clicked();
    EXPECT_TRUE(F->ErrorPnl->isVisible());
    EXPECT_FALSE(F->SF1->findItems(Lost, Qt::MatchExactly).isEmpty());
    SaveScreenshot(W.get(), QStringLiteral("lantern-write-errors"));
    emit F->ErrorDoneBtn->clicked();
    EXPECT_TRUE(F->ShowErrorsBtn->isHidden());

    // The single export of that stop fails the same way; the card the profile write formatted
    // is not formatted again.
    W->Form()->PageControl1->setCurrentIndex(1);
    emit W->LibsForm()->PIDBGrid->clicked(W->LibsForm()->PIDBGrid->model()->index(3, 1));
    Dialogs.Shown.clear();
    emit W->LibsForm()->ExportPIBtn->clicked();
    EXPECT_FALSE(Dialogs.Texts().contains(CardText::FormatUSBQuestion));
    EXPECT_FALSE(Dialogs.Texts().contains(CardText::PIDone));
    ASSERT_FALSE(Dialogs.Shown.isEmpty());
    EXPECT_EQ(Dialogs.Shown.last().Text, IncompleteExportText({Lost}));
    EXPECT_FALSE(F->ShowErrorsBtn->isHidden());
    EXPECT_TRUE(W->LibsForm()->ExportPIBtn->isEnabled());

    W->close();
    W.reset();
    Data.CloseDBs();
    int Exit = -1;
    const QByteArray Out =
        RunTool(QStringLiteral(PLV_TOOL),
                {QStringLiteral("--prog"), QStringLiteral(PLV_BINARY_DIR), QStringLiteral("card"),
                 QStringLiteral("lantern"), Site, QStringLiteral("Lobby"), QStringLiteral("0"),
                 QStringLiteral("--to"), Fixture.Root.filePath(QStringLiteral("plv.img")),
                 QStringLiteral("--size"), QStringLiteral("32")},
                &Exit);
    EXPECT_EQ(Exit, 1) << Out.toStdString();
    EXPECT_TRUE(Out.contains(Lost.toUtf8())) << Out.toStdString();
}

TEST_F(WriteTab, TheAccessCodeGoesOnTheCardOnlyWhenThereIsOne) {
    OpenTabs();
    W->Form()->PageControl1->setCurrentIndex(2);
    Ui::TQV64SUParams *P = W->ParamsForm();
    P->AKCEdit->setText(QStringLiteral("0"));
    EXPECT_FALSE(P->ExportAKCBtn->isEnabled());
    W->SetButtons(true);
    EXPECT_FALSE(P->ExportAKCBtn->isEnabled());
    P->AKCEdit->setText(QStringLiteral("12345678"));
    ASSERT_TRUE(P->ExportAKCBtn->isEnabled());

    // Cancelled in the save dialog: nothing written.
    const QByteArray Before = Sha256Of(Image);
    Dialogs.PickedPaths = {QString()};
    emit P->ExportAKCBtn->clicked();
    EXPECT_EQ(Sha256Of(Image), Before);
    EXPECT_EQ(Dialogs.ProposedName, QStringLiteral("DATA.BIN"));

    Dialogs.PickedPaths = {QStringLiteral("proposed")};
    emit P->ExportAKCBtn->clicked();
    ASSERT_FALSE(Dialogs.Shown.isEmpty());
    EXPECT_TRUE(Dialogs.Shown.last().Text.startsWith(QStringLiteral("Output file is> ")))
        << Dialogs.Texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(Dialogs.Texts().contains(CardText::FormatUSBQuestion));
    // 12345678 = 0x00BC614E, little-endian.
    EXPECT_EQ(CardFile(Image, QStringLiteral("DATA.BIN"), Fixture.Root.filePath("out.bin")),
              QByteArray::fromHex("4e61bc00"));
    EXPECT_TRUE(P->ExportAKCBtn->isEnabled());
}
