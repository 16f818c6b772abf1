// The site report of a site made in the test, read back as a building owner would see it:
// its text (pdftotext), its pages (pdfinfo) and its pictures (pdftoppm).
#include "lantern/SiteReport.h"

#include "common/PCommon.h"
#include "data/DataMod.h"
#include "lantern/CardHistory.h"
#include "lantern/LanternRecords.h"
#include "lantern/Libraries.h"
#include "lantern/SetupParams.h"
#include "lantern/Sites.h"
#include "refuge/RefugeReport.h"
#include "refuge/RefugeSites.h"
#include "tests/lantern/LanternFixture.h"
#include "tests/support/TestFolders.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

QByteArray RunTool(const QString &Program, const QStringList &Args) {
    QProcess P;
    P.start(Program, Args);
    P.waitForFinished(60000);
    return P.readAllStandardOutput();
}

// The words of a PDF (or of one page), whitespace made single blanks.
QString PdfText(const QString &Pdf, int Page = 0) {
    QStringList Args;
    if (Page > 0)
        Args << QStringLiteral("-f") << QString::number(Page) << QStringLiteral("-l")
             << QString::number(Page);
    return QString::fromUtf8(
               RunTool(QStringLiteral("pdftotext"), Args << Pdf << QStringLiteral("-")))
        .simplified();
}

int PdfPages(const QString &Pdf) {
    for (const QString &Line :
         QString::fromUtf8(RunTool(QStringLiteral("pdfinfo"), {Pdf})).split(u'\n'))
        if (Line.startsWith(QStringLiteral("Pages:")))
            return Line.mid(6).trimmed().toInt();
    return -1;
}

// Every file of a folder tree with its digest: what the report must leave as it was.
QMap<QString, QByteArray> TreeDigest(const QString &Root) {
    QMap<QString, QByteArray> Out;
    QDirIterator It(Root, QDir::Files, QDirIterator::Subdirectories);
    while (It.hasNext()) {
        const QString File = It.next();
        Out.insert(File, QCryptographicHash::hash(ReadTestFile(File), QCryptographicHash::Sha256));
    }
    return Out;
}

class SiteReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Fixture.Prepare()) << Fixture.Error.toStdString();
        QString Err;
        TDM Data;
        ASSERT_TRUE(Data.LoadPIList(Err)) << Err.toStdString();
        PINames = Data.PINames();
        // Names whose pictures the fixture has (codes 01-50), read while the PI list is open
        // and locked, as the window holds it.
        QList<QVariantList> List;
        ASSERT_TRUE(ReadPIList(List, Err));
        for (const QVariantList &R : List) {
            bool Number = false;
            const int Code = R[0].toString().toInt(&Number);
            if (Number && Code >= 1 && Code <= 50 && !R[1].toString().isEmpty())
                Usable << R[1].toString();
        }
        Data.ClosePIList();
        ASSERT_GE(Usable.size(), 10);

        TSiteTree Tree(Data);
        Tree.Confirm = false;
        ASSERT_TRUE(Tree.CreateSite(Site, Err)) << Err.toStdString();
        ASSERT_EQ(Tree.CreateGroup(Site, QStringLiteral("Lobby"), Err), 1);
        ASSERT_EQ(Tree.CreateCar(Site, 1, Err), 2); // car 0 becomes 1, the new one 2
        ASSERT_EQ(Tree.CreateGroup(Site, QStringLiteral("Annex"), Err), 2);
        Tree.CloseSite();

        // Car 1 of the lobby: 50 stops, each with a PI name, and settings of its own.
        TLanternRecords R;
        const QString Car1 = CarFolder(Site, 1, 1);
        R.CurGroup = 1;
        R.CurCar = 1;
        ASSERT_TRUE(R.ReadSUs(Car1, false, Err)) << Err.toStdString();
        R.IDR.SetCity(QStringLiteral("12 Quay Street"));
        R.IDR.SetDealer(QStringLiteral("Acme Lifts"));
        R.SU4.Sensitivity = 17;
        PackCode(QStringLiteral("5551234"), R.SU4.SU_PhoneNo3);
        ASSERT_TRUE(R.WriteSUs(Car1, Err)) << Err.toStdString();
        ASSERT_TRUE(Data.LoadPIs(Car1, Err)) << Err.toStdString();
        ASSERT_TRUE(SetStopCount(Data.PIs1, MaxStops, Err)) << Err.toStdString();
        int Row = 0;
        for (Data.PIs1.First(); !Data.PIs1.Eof(); Data.PIs1.Next(), ++Row) {
            const QString Name = Usable[Row % Usable.size()];
            ASSERT_TRUE(Data.PIs1.Edit());
            ASSERT_TRUE(Data.PIs1.SetFieldValue(QStringLiteral("NAME"), Name, Err));
            ASSERT_TRUE(Data.PIs1.Post(Err)) << Err.toStdString();
            StopNames << Name;
        }
        Data.PIs1.Close();
        Data.PIsDB1.Disconnect();
        Data.ClosePIList();
    }

    // The PI code of a stop of car 1 and its picture, made opaque in a colour of its own.
    QString MarkStop(int Index, QRgb Colour) {
        QList<QVariantList> List;
        QString Err, Code;
        EXPECT_TRUE(ReadPIList(List, Err));
        EXPECT_TRUE(ReportPICode(List, StopNames[Index], Code));
        const QString File = FloorsSrcDir + QLatin1Char('/') + Code + QStringLiteral("_B.PNG");
        QImage Img(30, 54, QImage::Format_RGB32);
        Img.fill(Colour);
        EXPECT_TRUE(Img.save(File));
        return File;
    }

    TLanternFixture Fixture;
    QString Site = QStringLiteral("Harbour View");
    QStringList PINames, Usable, StopNames;
};

TEST_F(SiteReportTest, TheTextHoldsEveryCarStopAndSettingAndEveryPageIsNumbered) {
    AddRefugeReportSection();
    TDM Data;
    TRefugeSites Refuge(Data);
    Refuge.Confirm = false;
    QString Err;
    ASSERT_TRUE(Refuge.CreateSite(Site, Err)) << Err.toStdString();
    ASSERT_EQ(Refuge.CreateGroup(Site, QStringLiteral("East Stairs"), Err), 1) << Err.toStdString();
    Refuge.CloseSite();
    const TCardWrite Write{QDateTime::currentDateTimeUtc(), QStringLiteral("sdb1"), 321,
                           QByteArray(64, 'a'), true};
    ASSERT_TRUE(AppendCardWrite(CarFolder(Site, 1, 1), Write, Err)) << Err.toStdString();

    const auto Before = TreeDigest(SitesDir);
    const QString Pdf = Fixture.Root.filePath(QStringLiteral("report.pdf"));
    TReportLayout Layout;
    ASSERT_TRUE(WriteSiteReport(Site, Pdf, Err, &Layout)) << Err.toStdString();
    EXPECT_EQ(TreeDigest(SitesDir), Before); // the report only reads

    const QString Text = PdfText(Pdf);
    for (const char *Car : {"Car 1 - Controller", "Car 2 - Extension 1", "Car 0 - Stand-Alone",
                            "Group 1 - Lobby", "Group 2 - Annex", "Refuge group 1 - East Stairs",
                            "12 Quay Street", "Acme Lifts", "PLV Manager TQN 2.09"})
        EXPECT_TRUE(Text.contains(QLatin1String(Car))) << Car;
    for (const QString &Name : StopNames)
        EXPECT_TRUE(Text.contains(Name)) << Name.toStdString();
    for (const auto &[Group, Car] : {std::pair{1, 1}, {1, 2}, {2, 0}}) {
        TIDRec IDR;
        TSetUp4 SU4;
        QString Problem;
        ASSERT_TRUE(ReadReportRecords(CarFolder(Site, Group, Car), IDR, SU4, Problem));
        for (const TReportSetting &S : LanternSettings(SU4, Car))
            EXPECT_TRUE(Text.contains(S.Name + QLatin1Char(' ') + S.Value))
                << S.Name.toStdString() << " = " << S.Value.toStdString();
        for (const QString &Line : {DisplayParameterA(SU4), DisplayParameterB(SU4),
                                    DisplayParameterC(SU4, Car), DisplayParameterD(SU4)})
            EXPECT_TRUE(Text.contains(Line)) << Line.toStdString();
    }
    EXPECT_TRUE(Text.contains(QStringLiteral("Sensitivity to Audio 17")));
    EXPECT_TRUE(Text.contains(QStringLiteral("Phone number 3 5551234")));
    EXPECT_TRUE(Text.contains(QString::fromLatin1(Write.ListSha256)));
    EXPECT_FALSE(Text.contains(DefaultRemoteCode)); // the access code stays out
    // Cars made here and never read from a unit have no firmware version to show.
    EXPECT_TRUE(Text.contains(QStringLiteral("Firmware version N/A")));
    EXPECT_FALSE(Text.contains(QStringLiteral("Firmware version 0.00")));

    // Every page is numbered and names the site; the page count is the layout's.
    const int Pages = PdfPages(Pdf);
    EXPECT_EQ(Pages, Layout.Pages);
    for (int Page = 1; Page <= Pages; ++Page) {
        const QString P = PdfText(Pdf, Page);
        EXPECT_TRUE(P.contains(QStringLiteral("Page %1 of %2").arg(Page).arg(Pages))) << Page;
        EXPECT_TRUE(P.contains(Site)) << Page;
    }
}

TEST_F(SiteReportTest, FiftyStopsFillWholeRowsOfThumbnailsAndEachSitsWhereItsPictureIs) {
    const QRgb Green = qRgb(0, 200, 40);
    const QString Marked = MarkStop(36, Green);
    const QString Pdf = Fixture.Root.filePath(QStringLiteral("report.pdf"));
    TReportLayout Layout;
    QString Err;
    ASSERT_TRUE(WriteSiteReport(Site, Pdf, Err, &Layout)) << Err.toStdString();

    // Car 1's stops: 50 thumbnails in rows of 8 = 7 rows. Each row stays on one page and
    // inside the margins; a row that does not fit starts the next page.
    QList<TPlacedPicture> Stops;
    for (const TPlacedPicture &P : Layout.Pictures)
        if (P.File.contains(QStringLiteral("VIDEO.FLR")) && Stops.size() < 50)
            Stops << P;
    ASSERT_EQ(Stops.size(), 50);
    QSet<int> StopPages;
    for (int I = 0; I < Stops.size(); ++I) {
        EXPECT_GE(Stops[I].Rect.top(), 64);
        EXPECT_LE(Stops[I].Rect.bottom(), 841.89 - 56);
        if (I % 8 != 0) {
            EXPECT_EQ(Stops[I].Page, Stops[I - 1].Page);
        }
        StopPages << Stops[I].Page;
        const QString PageText = PdfText(Pdf, Stops[I].Page);
        EXPECT_TRUE(
            PageText.contains(QStringLiteral("Stop %1").arg(I + 1, 2, 10, QLatin1Char('0'))))
            << I;
    }
    // A 50-stop car's report: the cover, then the first car's pages (unit, settings, stops,
    // ads) before the second car starts on a page of its own.
    EXPECT_LE(StopPages.size(), 2);
    EXPECT_EQ(PdfPages(Pdf), Layout.Pages);

    // The marked picture is drawn where the layout says.
    const TPlacedPicture *Mark = nullptr;
    for (const TPlacedPicture &P : Layout.Pictures)
        if (P.File == Marked)
            Mark = &P;
    ASSERT_NE(Mark, nullptr);
    const QString Png = Fixture.Root.filePath(QStringLiteral("page"));
    RunTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"),
             QString::number(Mark->Page), QStringLiteral("-l"), QString::number(Mark->Page),
             QStringLiteral("-png"), QStringLiteral("-singlefile"), Pdf, Png});
    const QImage Page(Png + QStringLiteral(".png"));
    ASSERT_FALSE(Page.isNull());
    const QColor At = Page.pixelColor(Mark->Rect.center().toPoint());
    EXPECT_NEAR(At.red(), 0, 12);
    EXPECT_NEAR(At.green(), 200, 12);
    EXPECT_NEAR(At.blue(), 40, 12);
    // Beside the thumbnail the page is white.
    const QColor Beside = Page.pixelColor(Mark->Rect.topLeft().toPoint() - QPoint(4, 0));
    EXPECT_GT(Beside.lightness(), 240);
}

TEST_F(SiteReportTest, ACarWithMissingPicturesIsReportedWithTheFilesNamed) {
    // Car 0 of the annex: its 4th stop picture, an ad and its location message are gone.
    QFile::remove(FloorsSrcDir + QStringLiteral("/04_B.PNG"));
    QFile::remove(FloorsSrcDir + QStringLiteral("/04_U.PNG"));
    QFile::remove(AdsSrcDir + QStringLiteral("/02.PNG"));
    QFile::remove(CarFolder(Site, 2, 0) + QStringLiteral("/S033.WAV"));
    TSiteReport Report;
    QString Err;
    ASSERT_TRUE(CollectSiteReport(Site, Report, Err)) << Err.toStdString();
    ASSERT_GE(Report.Groups.size(), 2);
    ASSERT_EQ(Report.Groups[1].Title, QStringLiteral("Group 2 - Annex"));
    const TReportUnit &Annex = Report.Groups[1].Units.value(0);
    EXPECT_EQ(Annex.Stops.size(), 10); // none dropped
    EXPECT_TRUE(Annex.Missing.contains(FloorsSrcDir + QStringLiteral("/04_B.PNG")));
    EXPECT_TRUE(Annex.Missing.contains(FloorsSrcDir + QStringLiteral("/04_U.PNG")));
    EXPECT_TRUE(Annex.Missing.contains(AdsSrcDir + QStringLiteral("/02.PNG")));
    EXPECT_TRUE(Annex.Missing.contains(CarFolder(Site, 2, 0) + QStringLiteral("/S033.WAV")));

    const QString Pdf = Fixture.Root.filePath(QStringLiteral("report.pdf"));
    TReportLayout Layout;
    ASSERT_TRUE(WriteReportPdf(Report, Pdf, Err, &Layout)) << Err.toStdString();
    const QString Text = PdfText(Pdf);
    EXPECT_TRUE(Text.contains(QStringLiteral("Missing files (%1)").arg(Annex.Missing.size())))
        << Text.toStdString();
    for (const char *Name : {"04_B.PNG", "04_U.PNG", "02.PNG", "S033.WAV", "MISSING"})
        EXPECT_TRUE(Text.contains(QLatin1String(Name))) << Name;
    EXPECT_TRUE(Text.contains(QStringLiteral("Stop 04")));
    // No picture is drawn for the missing ones.
    for (const TPlacedPicture &P : Layout.Pictures)
        EXPECT_FALSE(P.File.endsWith(QStringLiteral("/04_B.PNG")) ||
                     P.File.endsWith(QStringLiteral("/02.PNG")))
            << P.File.toStdString();
}

TEST(CardHistoryTest, EntriesComeBackInOrderAndADamagedHistoryIsSetAside) {
    QTemporaryDir Dir;
    QString Err;
    QList<TCardWrite> Writes;
    ASSERT_TRUE(ReadCardHistory(Dir.path(), Writes, Err));
    EXPECT_TRUE(Writes.isEmpty());
    const QDateTime When =
        QDateTime::fromString(QStringLiteral("2026-05-01T10:20:30Z"), Qt::ISODate);
    const TCardWrite A{When, QStringLiteral("card.img"), 12, QByteArray(64, 'b'), true},
        B{When.addSecs(60), QStringLiteral("sdc1"), 13, QByteArray(64, 'c'), false};
    ASSERT_TRUE(AppendCardWrite(Dir.path(), A, Err));
    ASSERT_TRUE(AppendCardWrite(Dir.path(), B, Err));
    ASSERT_TRUE(ReadCardHistory(Dir.path(), Writes, Err));
    EXPECT_EQ(Writes, (QList<TCardWrite>{A, B}));

    const QString File = Dir.filePath(CardHistoryFileName);
    WriteTestFile(File, "[{\"When\": tor");
    EXPECT_FALSE(ReadCardHistory(Dir.path(), Writes, Err));
    ASSERT_TRUE(AppendCardWrite(Dir.path(), A, Err)) << Err.toStdString();
    ASSERT_TRUE(ReadCardHistory(Dir.path(), Writes, Err));
    EXPECT_EQ(Writes, QList<TCardWrite>{A});
    EXPECT_EQ(ReadTestFile(File + QStringLiteral(".damaged")), QByteArray("[{\"When\": tor"));

    // The digest of a file list follows every path, size and digest in it.
    const QList<TCardFileDigest> L{{QStringLiteral("A.DAT"), 3, QByteArray(64, '1')}};
    QList<TCardFileDigest> M = L;
    M[0].Size = 4;
    EXPECT_EQ(FileListDigest(L).size(), 64);
    EXPECT_NE(FileListDigest(L), FileListDigest(M));
}

} // namespace
