// The WRITE FILES tab of the lantern-line setup window, offscreen, writing into card images:
// the window's card equals plv's card for the same car, and a cancelled write changes nothing.
#include "common/PCommon.h"
#include "data/DataMod.h"
#include "lantern/SetupParams.h"
#include "lantern/Sites.h"
#include "lantern/ui/QV64SU.h"
#include "tests/lantern/LanternFixture.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFolders.h"
#include "ui_QV64SU.h"
#include "ui_QV64SUWrite.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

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

// Scripted answers, and a picture of the window while the progress panel is up.
class TShotDialogs : public TScriptedDialogs {
public:
    QWidget *Window = nullptr;
    bool ShowMsg(const QString &Text, TAlignment Alignment, unsigned char Kind,
                 int Seconds) override {
        if (Window && Text.startsWith(QStringLiteral("Write Process Completed!")))
            SaveScreenshot(Window, QStringLiteral("lantern-write-progress"));
        return TScriptedDialogs::ShowMsg(Text, Alignment, Kind, Seconds);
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
