/*
 * Finds, copies, moves, compares, lists and erases files on a case-sensitive disk while treating
 * names as a FAT card would, and adds small name and number checks. Group copy and erase split a
 * mask into folder and pattern, build a numbered index of the matches and work through it folder
 * by folder. Each copied file goes through CopyOneFile, which settles the spelling of the target,
 * tries a copy inside the kernel, falls back to a buffered one and can pass the result to
 * CompareFiles. Single-file operations report failure as a negative code with a text in ErrStr.
 * The group operations refuse to run while LocalDir is empty.
 */
#include "common/ACommon.h"

#include "common/BaseFolders.h"
#include "common/Dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <limits>
#include <sys/sendfile.h>
#include <unistd.h>

namespace {

// One entry of the working index of a group copy or erase.
struct TFileIndexEntry {
    QString Name;     // full path
    int Index = 0;    // folder number, from 1 in visiting order
    int LocIndex = 0; // 0 for the folder itself, 1.. for its files
    // True on the folder's own record, the one with LocIndex 0. FileCount leaves such records out.
    bool Path = false;
};

// A flat list in visiting order. HighestFolder counts visited folders, also those without a match,
// so Folder(N) may be empty for a valid N. A top folder with one match and a sub-folder with none
// give HighestFolder 2 but just two entries, both numbered 1.
struct TFileIndex {
    QList<TFileIndexEntry> Entries;
    int HighestFolder = 0;
    int FileCount() const {
        int N = 0;
        for (const auto &E : Entries)
            N += E.Path ? 0 : 1;
        return N;
    }
    // Keeps the list order, so a folder's own record comes first in the result; the group copy and
    // erase take the folder name from there.
    QList<TFileIndexEntry> Folder(int N) const {
        QList<TFileIndexEntry> Out;
        for (const auto &E : Entries)
            if (E.Index == N)
                Out.append(E);
        return Out;
    }
};

void SplitMask(const QString &Mask, QString &Folder, QString &Pattern) {
    const qsizetype Slash = Mask.lastIndexOf(QLatin1Char('/'));
    Folder = Slash < 0 ? QString() : Mask.left(Slash);
    Pattern = Mask.mid(Slash + 1);
    if (Slash == 0)
        Folder = QStringLiteral("/");
}

// Hidden and system entries are included, and the fixed sort order keeps folder numbers and
// generated short names repeatable.
QStringList SortedEntries(const QString &Folder, QDir::Filters Filters) {
    QDir Dir(Folder);
    return Dir.entryList(Filters | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDir::Name | QDir::DirsFirst);
}

// A folder takes its number before its sub-folders are visited, so a parent's number is lower than
// those of its children. EraseFileGroups depends on this when it counts down.
void IndexFolder(const QString &Folder, const QString &Pattern, bool Recursive, TFileIndex &Index) {
    const int Number = ++Index.HighestFolder;
    bool Recorded = false;
    int Loc = 0;
    for (const QString &Name : SortedEntries(Folder, QDir::Files)) {
        if (!MatchesMask(Name, Pattern))
            continue;
        // The folder record is added together with the first match. A folder without one leaves no
        // record, and so CopyFileGroups creates no empty counterpart for it.
        if (!Recorded) {
            Index.Entries.append({Folder, Number, 0, true});
            Recorded = true;
        }
        Index.Entries.append({Folder + QLatin1Char('/') + Name, Number, ++Loc, false});
    }
    if (!Recursive)
        return;
    for (const QString &Sub : SortedEntries(Folder, QDir::Dirs))
        IndexFolder(Folder + QLatin1Char('/') + Sub, Pattern, true, Index);
}

// A missing folder gives an empty index and not an error; callers see a FileCount of 0. An empty
// pattern is widened to match everything, so "/a/b/" means the whole folder.
TFileIndex BuildFileIndex(const QString &Mask, bool Recursive) {
    TFileIndex Index;
    QString Folder, Pattern;
    SplitMask(Mask, Folder, Pattern);
    if (Folder.isEmpty() || !QFileInfo(Folder).isDir())
        return Index;
    if (Pattern.isEmpty())
        Pattern = QStringLiteral("*.*");
    IndexFolder(Folder, Pattern, Recursive, Index);
    return Index;
}

void LetMessagesRun(IProgress *Progress) {
    Progress::Yield(Progress);
}

} // namespace

bool MatchesMask(const QString &Name, const QString &Pattern) {
    // "*.*" and "*" match every name, as the devices' file systems treat them.
    if (Pattern == QLatin1String("*.*") || Pattern == QLatin1String("*"))
        return true;
    // Characters other than the two wildcards are escaped, so a dot matches just a dot. "NAME.*"
    // first becomes "NAME\..*"; its last four characters are then replaced by an optional group,
    // so NAME and NAME.TXT match while NAMES does not.
    QString Rx;
    for (QChar C : Pattern) {
        if (C == QLatin1Char('*'))
            Rx += QStringLiteral(".*");
        else if (C == QLatin1Char('?'))
            Rx += QLatin1Char('.');
        else
            Rx += QRegularExpression::escape(QString(C));
    }
    // "NAME.*" also matches a name without an extension.
    if (Rx.endsWith(QStringLiteral("\\..*")))
        Rx = Rx.left(Rx.size() - 4) + QStringLiteral("(\\..*)?");
    // Anchoring makes the pattern cover the whole name; without it "A?" would also match inside
    // "XABC".
    const QRegularExpression Re(QRegularExpression::anchoredPattern(Rx),
                                QRegularExpression::CaseInsensitiveOption |
                                    QRegularExpression::DotMatchesEverythingOption);
    return Re.match(Name).hasMatch();
}

// Stops at one character so that the root "/" survives; "/a//" becomes "/a".
QString ExcludeTrailingSeparator(const QString &Path) {
    QString Out = Path;
    while (Out.size() > 1 && (Out.endsWith(QLatin1Char('/')) || Out.endsWith(QLatin1Char('\\'))))
        Out.chop(1);
    return Out;
}

QString FindEntryNoCase(const QString &Folder, const QString &Name) {
    // The exact spelling wins over twins and saves reading the folder. An empty Folder gives "/"
    // plus the name, which is an entry of the root.
    const QString Exact = Folder + QLatin1Char('/') + Name;
    if (QFileInfo::exists(Exact))
        return Exact;
    // One pass over the folder's names without sorting or examining its entries (a card folder
    // of hundreds of files is searched once per file copied into it); only twins that differ in
    // case alone need the sorted order to pick the same one every time.
    const QString Dir = Folder.isEmpty() ? QStringLiteral("/") : Folder; // "": the root
    QStringList Twins;
    if (DIR *D = ::opendir(QFile::encodeName(Dir).constData())) {
        while (const dirent *E = ::readdir(D)) {
            const QString Entry = QFile::decodeName(E->d_name);
            if (Entry != QLatin1String(".") && Entry != QLatin1String("..") &&
                Entry.compare(Name, Qt::CaseInsensitive) == 0)
                Twins << Entry;
        }
        ::closedir(D);
    }
    // readdir returns names in no particular order, so with several twins the first one in sorted
    // order is taken.
    if (Twins.size() > 1)
        for (const QString &Entry : SortedEntries(Dir, QDir::AllEntries))
            if (Twins.contains(Entry))
                return Folder + QLatin1Char('/') + Entry;
    // A folder that is missing or cannot be opened ends here too, with an empty result just like a
    // name that was not found.
    return Twins.isEmpty() ? QString() : Folder + QLatin1Char('/') + Twins.first();
}

// Existing components take the spelling found on disk, and UpperCaseNew touches just those still
// to be created. With "/card/IMG" on disk, "/card/Img/new.txt" resolves to "/card/IMG/NEW.TXT"
// when the flag is set and to "/card/IMG/new.txt" when it is not.
QString ResolvePathNoCase(const QString &Path, bool UpperCaseNew) {
    const QStringList Parts = Path.split(QLatin1Char('/'));
    // A path whose folder exists as it is spelled (the common case: a file made in a folder
    // made before) resolves its last name alone; walking each folder of the path instead looks
    // at every component for every file of a card.
    const auto Plain = [](const QString &Part) {
        return !Part.isEmpty() && Part != QLatin1String(".") && Part != QLatin1String("..");
    };
    // An empty first part is allowed here because it marks an absolute path. Empty, "." and ".."
    // parts elsewhere send the path to the full walk below.
    if (Parts.size() > 1 && Parts[0] != QLatin1String(".") && Parts[0] != QLatin1String("..") &&
        std::all_of(Parts.begin() + 1, Parts.end(), Plain)) {
        const QString Parent = Path.left(Path.lastIndexOf(QLatin1Char('/'))); // "": the root
        if (Parent.isEmpty() || QFileInfo::exists(Parent)) {
            const QString Found = FindEntryNoCase(Parent, Parts.last());
            return !Found.isEmpty() ? Found
                                    : Parent + QLatin1Char('/') +
                                          (UpperCaseNew ? Parts.last().toUpper() : Parts.last());
        }
    }
    QString Out;
    // Once one component is missing, nothing below it can exist, so the remaining parts are
    // appended without looking at the disk.
    bool Missing = false;
    for (int I = 0; I < Parts.size(); ++I) {
        const QString &Part = Parts[I];
        if (I == 0) {
            Out = Part; // "" for an absolute path, else the first relative component
            if (!Part.isEmpty() && !QFileInfo::exists(Part)) {
                Out = UpperCaseNew ? Part.toUpper() : Part;
                Missing = true;
            }
            continue;
        }
        // Skips the empty parts left by doubled or trailing slashes, so "/a//b/" comes out as
        // "/a/b".
        if (Part.isEmpty())
            continue;
        const QString Base = Out.isEmpty() && I == 1 ? QStringLiteral("/") : Out;
        QString Found;
        // FindEntryNoCase expects the root as an empty string and adds the slash itself; passing
        // "/" would double it.
        if (!Missing && Part != QLatin1String(".") && Part != QLatin1String(".."))
            Found = FindEntryNoCase(Base == QLatin1String("/") ? QString() : Base, Part);
        if (!Found.isEmpty()) {
            Out = Found;
        } else {
            Missing = true;
            Out = (Base == QLatin1String("/") ? QString() : Base) + QLatin1Char('/') +
                  (UpperCaseNew ? Part.toUpper() : Part);
        }
    }
    return Out;
}

// Maps a folder number to a path, with several numbers sharing one folder. A number that is not
// listed gives an empty string, and the folder returned is not checked for existence.
QString GetSpecialFolder(int Kind) {
    using SP = QStandardPaths;
    auto Location = [](SP::StandardLocation L) {
        return ExcludeTrailingSeparator(SP::writableLocation(L));
    };
    QString Path;
    switch (Kind) {
    case 0:
    case 1:
        Path = Location(SP::DocumentsLocation);
        break;
    case 2:
    case 3:
    case 8:
    case 9:
        Path = Location(SP::PicturesLocation);
        break;
    case 4:
    case 5:
    case 10:
    case 11:
        Path = Location(SP::MusicLocation);
        break;
    case 6:
    case 7:
        Path = Location(SP::MoviesLocation);
        break;
    case 12:
    case 13:
        Path = Location(SP::DownloadLocation);
        break;
    case 18:
        Path = Location(SP::FontsLocation);
        break;
    case 20:
        Path = Location(SP::HomeLocation);
        break;
    case 21:
        Path = Location(SP::TempLocation);
        break;
    case 22:
        Path = ExcludeTrailingSeparator(QCoreApplication::applicationDirPath());
        break;
    case 23:
    case 24:
        Path = Location(SP::GenericDataLocation);
        break;
    case 25:
        Path = Location(SP::DesktopLocation);
        break;
    case 26:
        // No all-users folder on this platform: the user's own Documents stand in for it.
        Path = Location(SP::DocumentsLocation);
        break;
    default:
        // Ringtones, start-up programs, Recycle Bin, system and program folders have no
        // counterpart here.
        break;
    }
    // Anything under three characters, such as a bare "/", is reported as no folder.
    return Path.size() < 3 ? QString() : Path;
}

// Sources and Destinations are paired by position. CopiedFrom and CopiedTo grow in step and hold
// folders as well as files, so equal indexes belong together. DestIsFolder also decides whether
// sub-folders are included. The first failed file ends the run, and what was copied before it
// stays.
bool CopyFileGroups(const QStringList &Sources, const QStringList &Destinations,
                    QStringList &CopiedFrom, QStringList &CopiedTo, QStringList &Log,
                    IProgress *Progress, bool UpperCaseFolders, bool UpperCaseNames,
                    bool DestIsFolder, bool Verify, bool CompareContent) {
    CopiedFrom.clear();
    CopiedTo.clear();
    Log.clear();
    // The result lists are already cleared here, so a refused call does not leave the results of
    // an earlier one. No message is shown in this case.
    if (LocalDir.isEmpty() || Sources.isEmpty() || Destinations.isEmpty() ||
        Sources.size() != Destinations.size())
        return false;
    Progress::GroupBar(Progress, 0, 100);
    Progress::FileBar(Progress, 0, 100);

    const int Groups = int(Sources.size());
    for (int I = 0; I < Groups; ++I) {
        const QString Source = Sources[I];
        QString TargetFolder, TargetName;
        // Without DestIsFolder the last part of the destination is the new file name:
        // "/card/A.TXT" means folder "/card" and name "A.TXT". A destination ending in a slash has
        // no name part, and the source's own name is kept.
        if (DestIsFolder) {
            TargetFolder = Destinations[I];
        } else {
            SplitMask(Destinations[I], TargetFolder, TargetName);
        }
        // Below starts with a slash, so the folder must not end in one.
        if (TargetFolder.endsWith(QLatin1Char('/')) && TargetFolder.size() > 1)
            TargetFolder.chop(1);

        const TFileIndex Index = BuildFileIndex(Source, DestIsFolder);
        // A source without matches is recorded and skipped; it does not make the call fail.
        if (Index.FileCount() == 0) {
            CopiedFrom.append(Source);
            CopiedTo.append(TargetFolder);
            Log.append(QStringLiteral("Path= ") + Source);
            continue;
        }
        Progress::Status(Progress, QStringLiteral("Copying ") +
                                       QString::number(Index.Entries.size()) +
                                       QStringLiteral(" entries, please Wait."));
        QString SourceTop, Pattern;
        SplitMask(Source, SourceTop, Pattern);
        for (int N = 1; N <= Index.HighestFolder; ++N) {
            const QList<TFileIndexEntry> Entries = Index.Folder(N);
            if (Entries.isEmpty() || !Entries.first().Path)
                continue;
            const QString FolderName = Entries.first().Name;
            const QString Below = FolderName.mid(SourceTop.size());
            // For the top folder Below is empty and the flag is off, so a missing destination
            // folder is created as the caller spelled it.
            const QString FolderTarget =
                ResolvePathNoCase(TargetFolder + Below, UpperCaseFolders && !Below.isEmpty());
            // Needed before the files, as CopyOneFile does not create folders.
            QDir().mkpath(FolderTarget);
            CopiedFrom.append(FolderName);
            CopiedTo.append(FolderTarget);
            Log.append(QStringLiteral("Path= ") + FolderTarget);
            for (const TFileIndexEntry &Entry : Entries) {
                if (Entry.Path)
                    continue;
                const QString OwnName = QFileInfo(Entry.Name).fileName();
                const QString Target =
                    FolderTarget + QLatin1Char('/') +
                    (DestIsFolder || TargetName.isEmpty() ? OwnName : TargetName);
                // Looks for the target under any spelling and deletes it first. The isFile test
                // leaves a folder of that name alone.
                const QString Existing = ResolvePathNoCase(Target, false);
                if (QFileInfo(Existing).isFile())
                    QFile::remove(Existing);
                // Recorded before the copy, so after a failure the last pair names the file that
                // failed, while Log lists just the finished ones.
                CopiedFrom.append(Entry.Name);
                CopiedTo.append(Target);
                QString ErrStr;
                if (CopyOneFile(Entry.Name, Target, false, UpperCaseNames, Verify, CompareContent,
                                ErrStr) < 0) {
                    LetMessagesRun(Progress);
                    ShowMsg(ErrStr, taCenter, mkError, 5);
                    Progress::FileBar(Progress, 0, 100);
                    Progress::Status(Progress, QString());
                    return false;
                }
                Log.append(Target);
                // Progress follows the folder number and not the file: in folder 3 of 4 it is 2 *
                // 100 / 4 = 50 for each file.
                Progress::FileBar(Progress, (N - 1) * 100 / Index.HighestFolder, 100);
            }
        }
        Progress::GroupBar(Progress, (I + 1) * 100 / Groups, 100);
        LetMessagesRun(Progress);
        Progress::FileBar(Progress, 0, 100);
        Progress::Status(Progress, QString());
        LetMessagesRun(Progress);
    }
    return true;
}

// The return value tells only whether the call was accepted. Files or folders that could not be
// removed are not reported.
bool EraseFileGroups(const QStringList &Masks, IProgress *Progress, bool Recursive) {
    if (LocalDir.isEmpty() || Masks.isEmpty())
        return false;
    Progress::GroupBar(Progress, 0, 100);
    Progress::FileBar(Progress, 0, 100);
    const int Groups = int(Masks.size());
    for (int I = 0; I < Groups; ++I) {
        const TFileIndex Index = BuildFileIndex(Masks[I], Recursive);
        if (Index.FileCount() > 0) {
            Progress::Status(Progress, QStringLiteral("Erasing ") +
                                           QString::number(Index.Entries.size()) +
                                           QStringLiteral(" entries, please Wait."));
            int Done = 0;
            // Counting down empties sub-folders before their parents, so rmdir can remove a parent
            // in the same pass. Folder 1 is the mask's own folder and is kept. rmdir refuses a
            // folder that still holds something, so files that did not match keep theirs.
            for (int N = Index.HighestFolder; N >= 1; --N) {
                const QList<TFileIndexEntry> Entries = Index.Folder(N);
                if (Entries.isEmpty())
                    continue;
                const QString FolderName = Entries.first().Name;
                for (const TFileIndexEntry &Entry : Entries)
                    if (!Entry.Path && QFileInfo(Entry.Name).isFile())
                        QFile::remove(Entry.Name);
                Progress::FileBar(Progress, ++Done * 100 / Index.HighestFolder, 100);
                if (N > 1)
                    QDir().rmdir(FolderName);
                LetMessagesRun(Progress);
            }
            // Sub-folders that held no matching file were never indexed; remove the ones that
            // are empty now, deepest first, so a cleared tree does not keep empty shells.
            if (Recursive) {
                QString Top, Pattern;
                SplitMask(Masks[I], Top, Pattern);
                QStringList Subs;
                // The list is completed before anything is removed, so the iterator does not walk
                // a tree that is changing.
                QDirIterator It(Top, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                                QDirIterator::Subdirectories);
                while (It.hasNext())
                    Subs.append(It.next());
                // A path is longer than that of its parent, so sorting by length puts "/a/b/c"
                // before "/a/b" and children go first.
                std::sort(Subs.begin(), Subs.end(),
                          [](const QString &A, const QString &B) { return A.size() > B.size(); });
                for (const QString &Sub : Subs)
                    QDir().rmdir(Sub);
            }
        }
        Progress::GroupBar(Progress, (I + 1) * 100 / Groups, 100);
        Progress::FileBar(Progress, 0, 100);
        Progress::Status(Progress, QString());
    }
    return true;
}

void ClearFolder(const QString &Folder) {
    // The trailing slash has to go first: with it the system looks through a link to its target,
    // and the link test below would miss the link.
    const QString Dir = ExcludeTrailingSeparator(Folder);
    const QFileInfo Info(Dir);
    // A link in place of the folder is never followed: it is removed and a real folder made.
    if (Info.isSymLink())
        QFile::remove(Dir);
    else if (Info.isDir()) {
        // Links inside are removed as links; removeRecursively never descends into a link.
        const QFileInfoList Entries = QDir(Dir).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                              QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &Entry : Entries) {
            // A link to a folder answers true to isDir as well, so the second test is what sends
            // it to the plain remove.
            if (Entry.isDir() && !Entry.isSymLink())
                QDir(Entry.absoluteFilePath()).removeRecursively();
            else
                QFile::remove(Entry.absoluteFilePath());
        }
    }
    // Also creates the folder when it did not exist before. The outcome is not reported.
    QDir().mkpath(Dir);
}

// Column 0 holds the path and column 1 tells whether it is a folder. A mask whose folder does not
// exist returns before the reset and leaves Listing as it was.
void ListFolder(TMemDataSet &Listing, const QString &Mask, bool Recursive) {
    QString Folder, Pattern;
    SplitMask(Mask, Folder, Pattern);
    if (Folder.isEmpty() || !QFileInfo(Folder).isDir())
        return;
    if (Pattern.isEmpty())
        Pattern = QStringLiteral("*.*");
    ResetDataSet(Listing);
    const QList<TFieldDef> Shape = FileListingFields();
    // The rows below fill two columns by position, so a data set whose first two fields differ
    // from the expected shape is left empty.
    if (Listing.FieldDefs.size() < 2 || Listing.FieldDefs[0] != Shape[0] ||
        Listing.FieldDefs[1] != Shape[1])
        return;
    Listing.Append({ExcludeTrailingSeparator(Folder), true});
    // The listing serves as its own queue. RecordCount is read again on each pass, so folders
    // appended here are visited later. A top folder with sub-folder A and file x gives top, A, x
    // and then the contents of A.
    for (int Current = 0; Current < Listing.RecordCount(); ++Current) {
        if (!Listing.Value(Current, 1).toBool())
            continue;
        const QString Dir = Listing.Value(Current, 0).toString();
        // The root already ends in a slash; an empty base gives "/etc" and not "//etc".
        const QString Base = Dir == QLatin1String("/") ? QString() : Dir;
        if (Recursive)
            for (const QString &Sub : SortedEntries(Dir, QDir::Dirs))
                Listing.Append({Base + QLatin1Char('/') + Sub, true});
        for (const QString &Name : SortedEntries(Dir, QDir::Files))
            if (MatchesMask(Name, Pattern))
                Listing.Append({Base + QLatin1Char('/') + Name, false});
        // File rows skip this line, so the current record ends on the last folder visited.
        Listing.RecNo = Current;
    }
}

// Returns -1 for a missing file or a folder, which keeps them apart from an empty file with size
// 0.
qint64 FileSizeOf(const QString &FileName) {
    const QFileInfo Info(QFileInfo(FileName).absoluteFilePath());
    return Info.isFile() ? Info.size() : -1;
}

namespace {

// Unsupported is the one outcome after which another method may start from the beginning, because
// nothing was written yet.
enum class TKernelCopy { Done, Unsupported, Failed };

// Copies the whole of In to Out inside the kernel (copy_file_range within a file system,
// sendfile between two): no pass through this process, and on file systems that share extents
// no copy at all. Unsupported (older kernels, special files) before anything was copied, so the
// caller copies the ordinary way.
// Repeats one kernel copy call until the end of the file: Done there, Unsupported when nothing
// was copied yet and the call was refused with an error Refused names, Failed otherwise.
template <typename TStep, typename TRefused> TKernelCopy CopyToEnd(TStep Step, TRefused Refused) {
    bool Copied = false;
    for (;;) {
        const ssize_t Done = Step();
        // Zero bytes means the end of the source, so an empty file is Done on the first call.
        if (Done == 0)
            return TKernelCopy::Done;
        if (Done > 0) {
            Copied = true;
            continue;
        }
        // A signal interrupted the call; it is simply repeated.
        if (errno == EINTR)
            continue;
        return Refused(errno) && !Copied ? TKernelCopy::Unsupported : TKernelCopy::Failed;
    }
}

TKernelCopy KernelCopy(QFile &In, QFile &Out) {
    // The kernel works at the positions of the descriptors themselves, so neither file may have
    // been read or written through QFile before this.
    const int From = In.handle(), To = Out.handle();
    if (From < 0 || To < 0)
        return TKernelCopy::Unsupported;
    // The limit for one call, 1 GiB. A file of 2.5 GiB needs at least three calls that move data
    // and one more that returns 0.
    constexpr size_t Most = size_t(1) << 30;
    // The null offsets make the kernel use and advance the files' own positions, so each repeated
    // call goes on where the last one stopped.
    const TKernelCopy Within =
        CopyToEnd([&] { return ::copy_file_range(From, nullptr, To, nullptr, Most, 0); },
                  [](int Error) {
                      return Error == EXDEV || Error == ENOSYS || Error == EINVAL ||
                             Error == EOPNOTSUPP || Error == EBADF;
                  });
    if (Within != TKernelCopy::Unsupported)
        return Within;
    // Between two file systems (a card's staging in memory, the sources on disk) the kernel
    // still copies from file to file, without a buffer in this process.
    return CopyToEnd(
        [&] { return ::sendfile(To, From, nullptr, Most); },
        [](int Error) { return Error == ENOSYS || Error == EINVAL || Error == EOPNOTSUPP; });
}

} // namespace

// Returns 0 or a negative code; with Verify the code comes from CompareFiles. The target folder
// must exist, as none is created here. A copy that fails part way leaves the unfinished target on
// disk.
int CopyOneFile(const QString &Source, const QString &Target, bool UpperCaseFolder,
                bool UpperCaseName, bool Verify, bool CompareContent, QString &ErrStr) {
    if (!QFileInfo(Source).isFile()) {
        ErrStr = QStringLiteral("Error, source file\r\ndoes not exist!");
        return -1;
    }
    QFile In(Source);
    if (!In.open(QIODevice::ReadOnly)) {
        ErrStr = QStringLiteral("Error, cannot create\r\nsource file stream!");
        return -3;
    }
    const QFileInfo TargetInfo(Target);
    QString Folder = TargetInfo.path();
    QString Name = TargetInfo.fileName();
    // The folder part resolves against what exists, ignoring case, as it would on the card's
    // file system; only the components that have to be created take the upper case.
    Folder = ResolvePathNoCase(Folder, UpperCaseFolder);
    // Done before the twin search, so the search and the final path use the same name. With the
    // flag set, "photo.jpg" is written as "PHOTO.JPG" and an existing "photo.jpg" is removed.
    if (UpperCaseName)
        Name = Name.toUpper();
    // A differently cased twin of the name is the same file on a FAT card: it is replaced.
    if (const QString Existing = FindEntryNoCase(Folder, Name);
        !Existing.isEmpty() && QFileInfo(Existing).fileName() != Name)
        QFile::remove(Existing);
    const QString FinalTarget = Folder + QLatin1Char('/') + Name;
    // A link in the target's place (a staging folder links sources) is replaced, never written
    // through.
    if (QFileInfo(FinalTarget).isSymLink())
        QFile::remove(FinalTarget);
    QFile Out(FinalTarget);
    if (!Out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ErrStr = QStringLiteral("Error, cannot create\r\ndest file stream!");
        return -4;
    }
    const TKernelCopy Kernel = KernelCopy(In, Out);
    if (Kernel == TKernelCopy::Failed) {
        Out.close();
        ErrStr = QStringLiteral("Error, cannot\r\ncopy file!");
        return -5;
    }
    QByteArray Buffer;
    // Runs just when the kernel refused before moving a byte, so both files are still at their
    // start. It copies in pieces of 1 MiB.
    while (Kernel == TKernelCopy::Unsupported && !In.atEnd()) {
        Buffer = In.read(1 << 20);
        // Leaves the loop on a read error; the check after the loop turns it into a failure.
        if (Buffer.isEmpty() && In.error() != QFileDevice::NoError)
            break;
        if (Out.write(Buffer) != Buffer.size()) {
            Out.close();
            ErrStr = QStringLiteral("Error, cannot\r\ncopy file!");
            return -5;
        }
    }
    // QFile buffers writes, so a full disk may show up only when the buffer is flushed here.
    if (In.error() != QFileDevice::NoError || !Out.flush()) {
        ErrStr = QStringLiteral("Error, cannot\r\ncopy file!");
        return -5;
    }
    // Closed before verifying, so CompareFiles reads the finished file. Closing can fail too,
    // hence another error check.
    Out.close();
    if (Out.error() != QFileDevice::NoError) {
        ErrStr = QStringLiteral("Error, cannot\r\ncopy file!");
        return -5;
    }
    ErrStr.clear();
    if (Verify)
        return CompareFiles(Source, FinalTarget, CompareContent, ErrStr);
    return 0;
}

int MoveScratchFile(const QString &Source, const QString &Target, QString &ErrStr) {
    if (!QFileInfo(Source).isFile()) {
        ErrStr = QStringLiteral("Error, source file\r\ndoes not exist!");
        return -1;
    }
    const QFileInfo TargetInfo(Target);
    const QString Folder = ResolvePathNoCase(TargetInfo.path(), false);
    const QString Name = TargetInfo.fileName();
    // rename replaces just a target of exactly the same spelling, so a twin in other case has to
    // be removed first.
    if (const QString Existing = FindEntryNoCase(Folder, Name);
        !Existing.isEmpty() && QFileInfo(Existing).fileName() != Name)
        QFile::remove(Existing);
    const QString FinalTarget = Folder + QLatin1Char('/') + Name;
    // A rename moves no data and replaces an existing target in one step. It fails between two
    // file systems, and then the copy below takes over.
    if (QFileInfo(Folder).isDir() && ::rename(QFile::encodeName(Source).constData(),
                                              QFile::encodeName(FinalTarget).constData()) == 0) {
        ErrStr.clear();
        return 0;
    }
    const int Copied = CopyOneFile(Source, Target, false, false, false, false, ErrStr);
    // The source is deleted only after a successful copy, so a failure does not lose the data.
    if (Copied >= 0)
        QFile::remove(Source);
    return Copied;
}

// Sizes are compared in every case, contents only on request. Both files are read into memory
// whole even for the size test, so memory use grows with their sizes.
int CompareFiles(const QString &First, const QString &Second, bool CompareContent,
                 QString &ErrStr) {
    ErrStr.clear();
    if (!QFileInfo(First).isFile()) {
        ErrStr = QStringLiteral("Error, first file\r\ndoes not exist!");
        return -1;
    }
    if (!QFileInfo(Second).isFile()) {
        ErrStr = QStringLiteral("Error, seconds file\r\ndoes not exist!");
        return -2;
    }
    QFile A(First), B(Second);
    if (!A.open(QIODevice::ReadOnly)) {
        ErrStr = QStringLiteral("Error, cannot\r\nload first file!");
        return -6;
    }
    if (!B.open(QIODevice::ReadOnly)) {
        ErrStr = QStringLiteral("Error, cannot\r\nload second file!");
        return -7;
    }
    const QByteArray DataA = A.readAll();
    // readAll also returns what it got before an error, so a failed read is recognised by the
    // error state and not by the data.
    if (A.error() != QFileDevice::NoError) {
        ErrStr = QStringLiteral("Error, cannot\r\nload first file!");
        return -6;
    }
    const QByteArray DataB = B.readAll();
    if (B.error() != QFileDevice::NoError) {
        ErrStr = QStringLiteral("Error, cannot\r\nload second file!");
        return -7;
    }
    if (DataA.size() != DataB.size()) {
        ErrStr = QStringLiteral("Error, files are\r\ndifferent sizes!");
        return -8;
    }
    if (CompareContent && DataA != DataB) {
        ErrStr = QStringLiteral("Error, files\r\ndifferent!");
        return -9;
    }
    return 0;
}

QString ShortFileName(const QString &FileName) {
    const QFileInfo Info(FileName);
    // The alias depends on the other names in the folder, so a file that does not exist gets an
    // empty result.
    if (!Info.exists())
        return QString();
    const QString Name = Info.fileName();
    // A name already in 8.3 form (upper case, no blanks or extra dots) is its own short name.
    static const QRegularExpression Fits(
        QStringLiteral("^[A-Z0-9!#$%&'()\\-@^_`{}~]{1,8}(\\.[A-Z0-9!#$%&'()\\-@^_`{}~]{1,3})?$"));
    if (Fits.match(Name).hasMatch())
        return Name;
    // Otherwise the usual generated alias: the first six usable characters of the base name,
    // "~" and a number that is unique among the folder's entries, and up to three characters of
    // the last extension.
    auto Clean = [](const QString &Text) {
        QString Out;
        // "My Photo" becomes "MYPHOTO"; a character outside ASCII becomes an underscore.
        for (QChar C : Text.toUpper()) {
            if (C == QLatin1Char(' ') || C == QLatin1Char('.'))
                continue;
            Out += (C.unicode() < 128 &&
                    (C.isLetterOrNumber() || QStringLiteral("!#$%&'()-@^_`{}~").contains(C)))
                       ? C
                       : QLatin1Char('_');
        }
        return Out;
    };
    // A dot in first place does not start an extension, so ".hidden" is handled as the base name
    // HIDDEN.
    const qsizetype Dot = Name.lastIndexOf(QLatin1Char('.'));
    const QString Base = Clean(Dot > 0 ? Name.left(Dot) : Name);
    const QString Ext = Dot > 0 ? Clean(Name.mid(Dot + 1)).left(3) : QString();
    const QStringList Siblings = SortedEntries(Info.path(), QDir::AllEntries);
    // The tail takes its room from the base, which keeps it within eight characters. "My
    // Photo.jpeg" gives "MYPHOT~1.JPE", and with N at 10 "MYPHO~10.JPE".
    auto AliasOf = [&](int N) {
        const QString Tail = QLatin1Char('~') + QString::number(N);
        return Base.left(8 - Tail.size()) + Tail +
               (Ext.isEmpty() ? QString() : QLatin1Char('.') + Ext);
    };
    // Numbering follows the folder's sorted order, so an alias stays the same while the
    // folder's other entries do.
    int N = 1;
    for (const QString &Sibling : Siblings) {
        if (Sibling == Name)
            break;
        const qsizetype SDot = Sibling.lastIndexOf(QLatin1Char('.'));
        // Only siblings that need an alias themselves and share the stem and extension use up a
        // number. "My Photo 1.jpeg" and "My Photo 2.jpeg" both start with MYPHOT and get 1 and 2.
        if (!Fits.match(Sibling).hasMatch() &&
            Clean(SDot > 0 ? Sibling.left(SDot) : Sibling).left(6) == Base.left(6) &&
            (SDot > 0 ? Clean(Sibling.mid(SDot + 1)).left(3) : QString()) == Ext)
            ++N;
    }
    QStringList Taken;
    for (const QString &Sibling : Siblings)
        Taken.append(Sibling.toUpper());
    // Skips numbers already used by a real name: a file called "MYPHOT~1.JPE" moves the alias on
    // to 2. The names are in upper case to match the alias.
    while (Taken.contains(AliasOf(N)))
        ++N;
    return AliasOf(N);
}

// Accepts digits with an optional minus whose value fits 32 bits. A plus sign, blanks, empty text
// and a lone minus are refused.
bool IsInteger(const QString &Text) {
    if (Text.isEmpty())
        return false;
    int Start = Text.at(0) == QLatin1Char('-') ? 1 : 0;
    if (Start == int(Text.size()))
        return false;
    for (int I = Start; I < Text.size(); ++I)
        if (Text.at(I) < QLatin1Char('0') || Text.at(I) > QLatin1Char('9'))
            return false;
    int First = Start;
    // Leading zeros must not count towards the length limit. The loop stops before the last
    // character, so "000" keeps one zero.
    while (First < Text.size() - 1 && Text.at(First) == QLatin1Char('0'))
        ++First;
    const QString Digits = Text.mid(First);
    // The largest 32-bit value has ten digits. The limit also keeps the conversion within 64 bits,
    // so the range test below sees the true value: "-2147483648" passes and "2147483648" does not.
    if (Digits.size() > 10)
        return false;
    const qint64 Value = (Start ? -1 : 1) * Digits.toLongLong();
    return Value >= std::numeric_limits<int32_t>::min() &&
           Value <= std::numeric_limits<int32_t>::max();
}

// Checks a bare name against a fixed ASCII set. Slashes are not in it, so a path is refused, as
// are accented letters.
bool IsValidFileName(const QString &Text) {
    if (Text.isEmpty())
        return false;
    static const QString Extra = QStringLiteral(" !#$%&()+-.=^_~@");
    for (QChar C : Text) {
        const char16_t U = C.unicode();
        const bool Ok = (U >= 'A' && U <= 'Z') || (U >= 'a' && U <= 'z') ||
                        (U >= '0' && U <= '9') || Extra.contains(C);
        if (!Ok)
            return false;
    }
    return true;
}

// Values out of range become 0 and are not clipped: both 256 and -1 give 0, which a caller cannot
// tell from a real 0.
uint8_t IntToByte(int Value) {
    return Value >= 0 && Value <= 255 ? uint8_t(Value) : 0;
}
uint16_t IntToWord(int Value) {
    return Value >= 0 && Value <= 65535 ? uint16_t(Value) : 0;
}
int WordToInt(uint16_t Value) {
    return Value;
}
// The conversion to unsigned keeps the bit pattern of negative values: -2 gives Low 0xFFFE and
// High 0xFFFF, and 65537 gives 1 and 1.
void SplitLong(int32_t Value, uint16_t &Low, uint16_t &High) {
    const uint32_t U = uint32_t(Value);
    Low = uint16_t(U & 0xFFFF);
    High = uint16_t(U >> 16);
}
