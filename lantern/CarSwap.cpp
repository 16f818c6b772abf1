// The card import's car swap and its recovery: the journal's fields, where the staged car lives,
// and what a start after a kill says. The renames themselves are common/FolderSwap's.
#include "lantern/CarSwap.h"

#include "common/ACommon.h"
#include "common/FileLock.h"
#include "common/FolderSwap.h"
#include "common/PCommon.h"
#include "lantern/Sites.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Beside the site store (one file system with the cars), apart from the site import's
// ".import-" folders.
const QString CarImportPrefix = QStringLiteral(".cardimport-");
const QString StagedCarName = QStringLiteral("car");
const QString CompleteState = QStringLiteral("complete");

QString CarName(const QString &Site, int Group, int Car) {
    return QStringLiteral("site %1, group %2, car %3").arg(Site).arg(Group).arg(Car);
}

QString Interrupted(const QString &Site, int Group, int Car) {
    return QStringLiteral("The interrupted card import into ") + CarName(Site, Group, Car);
}

} // namespace

TCarSwap::TCarSwap() = default;
TCarSwap::~TCarSwap() = default;

bool TCarSwap::Begin(const QString &Site, int Group, int Car, bool CopyCar, QString &ErrStr) {
    FSite = Site;
    FGroup = Group;
    FCar = Car;
    FCarPath = CarFolder(Site, Group, Car);
    FStage = TStagingFolder::Make(ExcludeTrailingSeparator(SitesDir), CarImportPrefix, ErrStr);
    if (!FStage)
        return false;
    if (WriteJournal(false, ErrStr) &&
        (CopyCar ? CopyFolderContents(FCarPath, Staged(), ErrStr) : QDir().mkpath(Staged())))
        return true;
    if (ErrStr.isEmpty())
        ErrStr = QStringLiteral("The folder ") + Staged() + QStringLiteral(" could not be made!");
    FStage.reset();
    return false;
}

QString TCarSwap::Staged() const {
    return FStage ? FStage->Path() + QLatin1Char('/') + StagedCarName : QString();
}

bool TCarSwap::WriteJournal(bool Complete, QString &ErrStr) const {
    TSwapJournal Journal{{QStringLiteral("site"), FSite},
                         {QStringLiteral("group"), QString::number(FGroup)},
                         {QStringLiteral("car"), QString::number(FCar)}};
    if (Complete)
        Journal.insert(QStringLiteral("state"), CompleteState);
    return WriteSwapJournal(FStage->Path(), Journal, ErrStr);
}

bool TCarSwap::Commit(QString &ErrStr) {
    if (!FStage) {
        ErrStr = QStringLiteral("No car was staged!");
        return false;
    }
    // Marked complete before the first rename: from here on a kill is finished, not undone.
    if (!WriteJournal(true, ErrStr))
        return false;
    switch (SwapFolderIn(FStage->Path(), QFileInfo::exists(FCarPath) ? FCarPath : QString(),
                         Staged(), FCarPath)) {
    case TSwapStep::Done:
        FStage.reset(); // the old car goes with the staging folder
        return true;
    case TSwapStep::OldNotMoved:
        ErrStr = QStringLiteral("The car folder ") + FCarPath +
                 QStringLiteral("\r\ncould not be replaced (it is in use).");
        return false;
    case TSwapStep::NewNotMoved:
        break;
    }
    ErrStr =
        QStringLiteral("The car folder ") + FCarPath + QStringLiteral("\r\ncould not be created.");
    return false;
}

QStringList RecoverCardImports() {
    QStringList Lines;
    ForEachAbandonedStage(
        ExcludeTrailingSeparator(SitesDir), CarImportPrefix,
        [&Lines](const QString &Stage, const TSwapJournal &Journal) {
            const QString Site = Journal.value(QStringLiteral("site"));
            const QString Staged = Stage + QLatin1Char('/') + StagedCarName;
            const QString Old = ReplacedFolder(Stage);
            // Names and numbers from the journal become a path only once they are sound.
            bool GroupOk = false, CarOk = false;
            const int Group = Journal.value(QStringLiteral("group")).toInt(&GroupOk);
            const int Car = Journal.value(QStringLiteral("car")).toInt(&CarOk);
            if (!IsValidSiteName(Site) || !GroupOk || Group < 1 || Group > MaxGroups || !CarOk ||
                Car < 0 || Car > MaxCars) {
                // The journal comes first: without it the car was never touched, unless a
                // folder was moved aside; that one is kept.
                if (!QFileInfo::exists(Old))
                    return true;
                Lines << QStringLiteral("An interrupted card import left the folder ") + Old +
                             QStringLiteral(" without a record of it; it was kept.");
                return false;
            }
            const QString Target = CarFolder(Site, Group, Car);
            if (Journal.value(QStringLiteral("state")) == CompleteState) {
                // The new car is whole: it takes the old one's place unless it already has.
                if (QFileInfo(Staged).isDir() && !RollForwardSwap(Stage, Staged, Target)) {
                    Lines << Interrupted(Site, Group, Car) +
                                 QStringLiteral(" could not be finished; the car from the card "
                                                "is kept in ") +
                                 Staged + QLatin1Char('.');
                    return false;
                }
                Lines << Interrupted(Site, Group, Car) +
                             QStringLiteral(" was finished; the car holds the card's setup.");
                return true;
            }
            // The new car was still being made: the old one stays, or goes back.
            if (!RollBackSwap(Stage, Target)) {
                Lines << Interrupted(Site, Group, Car) +
                             QStringLiteral(" could not be rolled back; the old car is kept in ") +
                             Old + QLatin1Char('.');
                return false;
            }
            Lines << Interrupted(Site, Group, Car) +
                         QStringLiteral(" was rolled back; the car is as it was before.");
            return true;
        });
    return Lines;
}
