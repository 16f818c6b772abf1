#pragma once
// A stored folder (a site, a car) replaced as a whole, so that a kill at any moment leaves the
// old folder or the new one, never a mix. The new contents are built in a staging folder beside
// the stored one (same file system, TStagingFolder); a journal in the staging folder says what
// the swap is about; the swap itself is two renames: the stored folder into the staging folder
// ("replaced"), the new one into its place. The staging folder goes with the replaced folder.
//
//     auto Stage = TStagingFolder::Make(Root, ".import-", Err);
//     ... build Stage->Path() + "/new"
//     WriteSwapJournal(Stage->Path(), {{"site", Site}, ...}, Err);
//     if (SwapFolderIn(Stage->Path(), Target, Stage->Path() + "/new", Target) != TSwapStep::Done)
//         ... refused; the stored folder is as it was
//
// At the next start, ForEachAbandonedStage hands every staging folder a killed run left to its
// owner's recovery with the journal; the owner decides with the journal and the folders what is
// there (RollBackSwap, RollForwardSwap) and says so.
#include <QMap>
#include <QString>
#include <functional>

using TSwapJournal = QMap<QString, QString>;

// The journal of a staging folder: "key=value" lines, replaced whole.
bool WriteSwapJournal(const QString &Stage, const TSwapJournal &Journal, QString &ErrStr);
// Empty when the staging folder holds no readable journal.
TSwapJournal ReadSwapJournal(const QString &Stage);

// Where the swap puts the folder it replaces.
QString ReplacedFolder(const QString &Stage);

// One rename of a file or folder, in one step or not at all (never a copy across file systems).
bool RenamePath(const QString &From, const QString &To);

// The staged folder To (made here) as a copy of everything below the stored folder From, each
// file written whole and flushed to the disk; links are copied as links, never followed.
bool CopyFolderContents(const QString &From, const QString &To, QString &ErrStr);

enum class TSwapStep {
    Done,        // Staged is at Target; Existing is in ReplacedFolder(Stage)
    OldNotMoved, // Existing could not be moved aside: nothing changed
    NewNotMoved  // Staged could not be moved in: Existing was put back
};
// Moves the stored folder Existing (none when empty; on a FAT-like store it may be Target in
// another casing) aside and Staged to Target.
TSwapStep SwapFolderIn(const QString &Stage, const QString &Existing, const QString &Staged,
                       const QString &Target);

// Undoes a swap that did not end: the replaced folder goes back to Target unless Target is
// there. False when it could not be put back (it stays in the staging folder).
bool RollBackSwap(const QString &Stage, const QString &Target);
// Ends a swap whose new folder Staged is complete: the folder at Target (the old one) is moved
// aside unless it was already, and Staged takes its place. False when that cannot be done.
bool RollForwardSwap(const QString &Stage, const QString &Staged, const QString &Target);

// Every staging folder Root/<Prefix>* whose owner ended, with its lock claimed: Recover sees
// it and its journal; the folder and its lock go afterwards unless Recover returns false (it is
// then kept for the technician). Folders still at work in another process are left alone.
void ForEachAbandonedStage(
    const QString &Root, const QString &Prefix,
    const std::function<bool(const QString &Stage, const TSwapJournal &Journal)> &Recover);
