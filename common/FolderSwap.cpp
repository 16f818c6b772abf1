// The swap of a stored folder through its staging folder, and the walk over the staging folders
// killed runs left. What each swap means (a site, a car) and what its recovery says stay with
// its owner.
#include "common/FolderSwap.h"

#include "common/AtomicFile.h"
#include "common/FileLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

// A swap is two renames, and what lies in the staging folder afterwards tells how far it got:
// "replaced" appears with the first, the staged folder leaves with the second. SwapFolderIn does
// both; for a run that was killed, ForEachAbandonedStage claims the staging folder, reads its
// journal and lets the callback choose RollBackSwap or RollForwardSwap. The journal has to be
// written before the swap starts, or recovery has only the folders to go by.
const QString JournalName = QStringLiteral("journal");

} // namespace

// Nothing is escaped, so a key must hold no '=' and neither key nor value a line break.
bool WriteSwapJournal(const QString &Stage, const TSwapJournal &Journal, QString &ErrStr) {
    QByteArray Bytes;
    for (auto It = Journal.begin(); It != Journal.end(); ++It)
        Bytes += (It.key() + QLatin1Char('=') + It.value() + QLatin1Char('\n')).toUtf8();
    return WriteFileAtomic(Stage + QLatin1Char('/') + JournalName, Bytes, ErrStr);
}

// Each line is cut at its first '=': "site=a=b" gives "site" the value "a=b". Lines without a key,
// such as the empty piece after the last line break, are dropped.
TSwapJournal ReadSwapJournal(const QString &Stage) {
    TSwapJournal Journal;
    QFile In(Stage + QLatin1Char('/') + JournalName);
    if (In.open(QIODevice::ReadOnly))
        for (const QByteArray &Line : In.readAll().split('\n'))
            if (const qsizetype Eq = Line.indexOf('='); Eq > 0)
                Journal.insert(QString::fromUtf8(Line.left(Eq)),
                               QString::fromUtf8(Line.mid(Eq + 1)));
    return Journal;
}

QString ReplacedFolder(const QString &Stage) {
    return Stage + QStringLiteral("/replaced");
}

bool RenamePath(const QString &From, const QString &To) {
    return std::rename(QFile::encodeName(From).constData(), QFile::encodeName(To).constData()) == 0;
}

bool CopyFolderContents(const QString &From, const QString &To, QString &ErrStr) {
    if (!QDir().mkpath(To)) {
        ErrStr = QStringLiteral("The folder ") + To + QStringLiteral(" could not be made!");
        return false;
    }
    for (const QFileInfo &Entry : QDir(From).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                           QDir::System | QDir::NoDotAndDotDot)) {
        const QString Copy = To + QLatin1Char('/') + Entry.fileName();
        // Tested before isDir(), which follows links: a link to a folder would otherwise be copied
        // as that folder's contents.
        if (Entry.isSymLink()) {
            if (!QFile::link(Entry.symLinkTarget(), Copy)) {
                ErrStr = QStringLiteral("The link ") + Entry.filePath() +
                         QStringLiteral(" could not be copied!");
                return false;
            }
        } else if (Entry.isDir() ? !CopyFolderContents(Entry.filePath(), Copy, ErrStr)
                                 : !ReplaceFileFrom(Entry.filePath(), Copy, ErrStr)) {
            return false;
        }
    }
    return true;
}

TSwapStep SwapFolderIn(const QString &Stage, const QString &Existing, const QString &Staged,
                       const QString &Target) {
    const QString Old = ReplacedFolder(Stage);
    const bool Replacing = !Existing.isEmpty();
    if (Replacing && !RenamePath(Existing, Old))
        return TSwapStep::OldNotMoved;
    if (!RenamePath(Staged, Target)) {
        // Back to Existing rather than Target, as the two may differ in casing.
        if (Replacing)
            RenamePath(Old, Existing);
        return TSwapStep::NewNotMoved;
    }
    return TSwapStep::Done;
}

bool RollBackSwap(const QString &Stage, const QString &Target) {
    const QString Old = ReplacedFolder(Stage);
    // Without a replaced folder there is nothing to undo; with Target present, the replaced folder
    // stays in the staging folder and the answer is still true.
    return !QFileInfo(Old).isDir() || QFileInfo::exists(Target) || RenamePath(Old, Target);
}

bool RollForwardSwap(const QString &Stage, const QString &Staged, const QString &Target) {
    const QString Old = ReplacedFolder(Stage);
    // If Target is missing, the kill fell between the renames and only the second is left to do.
    // If both are there, nothing is moved.
    if (QFileInfo::exists(Target) && (QFileInfo::exists(Old) || !RenamePath(Target, Old)))
        return false;
    return RenamePath(Staged, Target);
}

void ForEachAbandonedStage(
    const QString &Root, const QString &Prefix,
    const std::function<bool(const QString &Stage, const TSwapJournal &Journal)> &Recover) {
    // QDir would take an empty path as the working directory.
    if (Root.isEmpty())
        return;
    const QFileInfoList Stages = QDir(Root).entryInfoList(
        {Prefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &StageInfo : Stages) {
        if (StageInfo.isSymLink())
            continue; // never followed; not one of ours
        const QString Stage = StageInfo.absoluteFilePath();
        // Held until the end of this pass, so no other process can claim the folder during Recover
        // or the removal.
        const std::unique_ptr<QLockFile> Lock = ClaimAbandonedFolder(Stage);
        if (!Lock)
            continue; // at work in another process
        if (Recover(Stage, ReadSwapJournal(Stage)))
            QDir(Stage).removeRecursively();
    }
}
