// Taking over a unit's card into a car in the lantern window, timed as the technician waits for
// it: the window is opened offscreen on the program's folders, the card image is chosen in its
// drive selector, "Import ... Car" is confirmed, the car is chosen and "Open Car Setup" pressed.
// The clock runs from that press until the window first asks the technician something (the
// import panel's "Save", or a message that waits for its OK). Meanwhile a 5 ms timer records the
// longest gap of the event loop. Timed notices are left to count down by themselves, as for a
// technician who waits for them; their time is printed apart.
//
//   lantern_import_bench STOCKDIR CARDIMAGE SITE GROUP [ROUNDS]
//
// Run in a private HOME whose folders hold the site (bench/lantern/card-import-window.sh makes
// one). Each round prints one "round" line; the last line gives the medians. The digest is a
// SHA-256 over the files of the car and the advertisement library after the import, so two
// builds can be shown to store the same result.
#include "bench/EventLoopGap.h"
#include "common/Dialogs.h"
#include "common/MemoryReuse.h"
#include "common/PCommon.h"
#include "common/ProgramDefaults.h"
#include "common/SetupFile.h"
#include "common/ui/WidgetDialogs.h"
#include "data/DataMod.h"
#include "lantern/Sites.h"
#include "lantern/ui/QV64SU.h"
#include "ui_QV64SU.h"
#include "ui_QV64SULibs.h"
#include "ui_QV64SUSites.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// What the technician sees, with a clock: questions are answered Yes, timed notices run out.
class TBenchDialogs : public IDialogService {
public:
    bool ShowMsg(const QString &Text, TAlignment Alignment, unsigned char Kind,
                 int Seconds) override {
        if (Clock && Clock->isValid() && Seconds <= 0 && FirstAskMs < 0) {
            FirstAskMs = Clock->elapsed();
            FirstAsk = QString(Text).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        }
        if (Seconds <= 0)
            return true; // a question, or a message that waits for its OK: answered at once
        QElapsedTimer Notice;
        Notice.start();
        const bool Answer = FWidgets.ShowMsg(Text, Alignment, Kind, Seconds);
        NoticeMs += Notice.elapsed();
        return Answer;
    }
    // A notice that holds nothing up is shown as the window program shows it.
    void ShowNotice(const QString &Text, TAlignment Alignment, unsigned char Kind,
                    int Seconds) override {
        if (Kind == mkConfirm)
            ShowMsg(Text, Alignment, Kind, Seconds);
        else
            FWidgets.ShowNotice(Text, Alignment, Kind, Seconds);
    }
    QString OpenFileName(const QString &, const QString &, const QString &) override { return {}; }
    QStringList OpenFileNames(const QString &, const QString &, const QString &) override {
        return {};
    }
    QString SaveFileName(const QString &, const QString &, const QString &,
                         const QString &) override {
        return {};
    }
    QString FolderName(const QString &, const QString &) override { return {}; }

    const QElapsedTimer *Clock = nullptr;
    qint64 FirstAskMs = -1;
    QString FirstAsk;
    qint64 NoticeMs = 0;

private:
    TWidgetDialogs FWidgets;
};

QByteArray FolderDigest(const QStringList &Folders) {
    QCryptographicHash Hash(QCryptographicHash::Sha256);
    for (const QString &Folder : Folders) {
        QStringList Files;
        QDirIterator It(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (It.hasNext())
            Files << It.next();
        Files.sort();
        for (const QString &File : Files) {
            QFile F(File);
            if (!F.open(QIODevice::ReadOnly))
                continue;
            Hash.addData(QDir(Folder).relativeFilePath(File).toUtf8());
            Hash.addData(F.readAll());
        }
    }
    return Hash.result().toHex().left(16);
}

qint64 Median(std::vector<qint64> V) {
    std::sort(V.begin(), V.end());
    return V[V.size() / 2];
}

bool Fail(const char *What) {
    std::fprintf(stderr, "lantern_import_bench: %s\n", What);
    return false;
}

struct TRound {
    qint64 AskMs = -1, GapMs = 0, GapAtMs = 0, NoticeMs = 0, WholeMs = 0;
    QString Ask;
};

// One import through the window: confirm, choose the car, "Open Car Setup", wait for a question.
bool ImportOnce(TQV64Setup &W, TBenchDialogs &Dialogs, const QString &Site, int Car, TRound &Out) {
    Ui::TQV64SUSites *S = W.SitesForm();
    Ui::TQV64SULibs *L = W.LibsForm();
    if (!S->ImpOldSDBtn->isEnabled())
        return Fail("the card import button is disabled: the card holds no unit's setup");
    S->ImpOldSDBtn->click();
    if (!S->LoadSitePnl->isVisible())
        return Fail("the site panel did not open");
    const int SiteIndex = S->SiteCombo->findText(Site);
    if (SiteIndex < 0)
        return Fail("the site is not listed");
    S->SiteCombo->setCurrentIndex(SiteIndex);
    emit S->SiteCombo->activated(SiteIndex);
    if (S->SelGroup->count() == 0)
        return Fail("the site has no group");
    S->SelGroup->setCurrentRow(0);
    emit S->SelGroup->itemClicked(S->SelGroup->item(0));
    if (Car >= S->SelCar->count())
        return Fail("the group has no such car");
    S->SelCar->setCurrentRow(Car);
    emit S->SelCar->itemClicked(S->SelCar->item(Car));

    QElapsedTimer Clock;
    Dialogs.Clock = &Clock;
    Dialogs.FirstAskMs = -1;
    Dialogs.NoticeMs = 0;
    // The technician at the import panel: "Save" as soon as asked.
    QTimer Pulse;
    Pulse.setTimerType(Qt::PreciseTimer);
    TEventLoopGap Gap;
    QObject::connect(&Pulse, &QTimer::timeout, [&] {
        if (L->Panel1->isVisible() && L->ABtn1->isEnabled()) {
            if (Dialogs.FirstAskMs < 0) {
                Dialogs.FirstAskMs = Clock.elapsed();
                Dialogs.FirstAsk = QStringLiteral("Save on the import panel");
            }
            L->ABtn1->click();
        }
    });
    Pulse.start(5);
    Clock.start();
    Gap.Start();
    S->SelSite->click();
    Gap.Stop();
    Out.WholeMs = Clock.elapsed();
    Pulse.stop();
    Dialogs.Clock = nullptr;
    Out.AskMs = Dialogs.FirstAskMs;
    Out.Ask = Dialogs.FirstAsk;
    Out.GapMs = qint64(Gap.LongestMs());
    Out.GapAtMs = Gap.LongestAtMs();
    Out.NoticeMs = Dialogs.NoticeMs;
    if (Out.AskMs < 0)
        return Fail("the import asked nothing");
    return W.Profile.IsOpen() || Fail("the car is not open after the import");
}

} // namespace

int main(int argc, char *argv[]) {
    SetUpProcessMemory(); // as the program and plv do
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: lantern_import_bench STOCKDIR CARDIMAGE SITE GROUP [ROUNDS]\n");
        return 2;
    }
    const QString Stock = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString Image = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    const QString Site = QString::fromLocal8Bit(argv[3]);
    const QString GroupName = QString::fromLocal8Bit(argv[4]);
    const int Rounds = argc > 5 ? std::max(1, atoi(argv[5])) : 1;

    // The program's folders, found as the window program finds them.
    QDir::setCurrent(Stock);
    ProgDir = Stock;
    ReloadProgramDefaults();
    QString Err;
    if (!CheckFolders(true, Err)) {
        std::fprintf(stderr, "lantern_import_bench: %s\n", qPrintable(Err));
        return 1;
    }
    TMemDataSet Strings(SetupStringsFields());
    LoadSetup(Strings);
    TBenchDialogs Dialogs;
    SetDialogService(&Dialogs);

    TDM Data;
    int Group = 0;
    {
        TSiteTree Tree(Data);
        for (const TGroupInfo &G : Tree.Groups(Site, Err))
            if (G.Name == GroupName)
                Group = G.Group;
    }
    if (Group == 0) {
        std::fprintf(stderr, "lantern_import_bench: no group \"%s\" in \"%s\"\n",
                     qPrintable(GroupName), qPrintable(Site));
        return 1;
    }
    TQV64Setup W(Data);
    W.resize(1280, 720);
    W.show();
    if (!W.Form()->QVSD->AddCardImage(Image, Err)) {
        std::fprintf(stderr, "lantern_import_bench: %s\n", qPrintable(Err));
        return 1;
    }
    std::vector<qint64> Asks, Gaps, Notices;
    for (int R = 1; R <= Rounds; ++R) {
        TRound Round;
        if (!ImportOnce(W, Dialogs, Site, 0, Round))
            return 1;
        Asks.push_back(Round.AskMs);
        Gaps.push_back(Round.GapMs);
        Notices.push_back(Round.NoticeMs);
        const QByteArray Digest = FolderDigest({CarFolder(Site, Group, W.CurCar), AdsSrcDir});
        std::printf("round %d: first question after %lld ms (%s), timed notices %lld ms, whole "
                    "import %lld ms, longest event-loop gap %lld ms (at %lld ms), result %s\n",
                    R, static_cast<long long>(Round.AskMs), qPrintable(Round.Ask),
                    static_cast<long long>(Round.NoticeMs), static_cast<long long>(Round.WholeMs),
                    static_cast<long long>(Round.GapMs), static_cast<long long>(Round.GapAtMs),
                    Digest.constData());
        std::fflush(stdout);
    }
    std::printf("median: first question %lld ms, timed notices %lld ms, longest event-loop gap "
                "%lld ms\n",
                static_cast<long long>(Median(Asks)), static_cast<long long>(Median(Notices)),
                static_cast<long long>(Median(Gaps)));
    W.close();
    return 0;
}
