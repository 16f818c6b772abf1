#pragma once
// File, folder and dataset routines shared by every tool: group copies and erases with progress,
// folder listings, verified single-file copies, comparisons and a few text and number tests.
// Paths use '/'; file masks match case-insensitively, as on the devices' FAT file systems.
#include "common/DataSet.h"
#include "common/Progress.h"

#include <QString>
#include <QStringList>
#include <cstdint>

// Platform known folders by kind number (0 Documents, 2 Pictures, 23 local data ...).
QString GetSpecialFolder(int Kind);

// Copies every file matched by Sources[i] into Destinations[i]. The three output lists are
// cleared first. The first failing file is shown through the dialog service and ends the copy.
bool CopyFileGroups(const QStringList &Sources, const QStringList &Destinations,
                    QStringList &CopiedFrom, QStringList &CopiedTo, QStringList &Log,
                    IProgress *Progress, bool UpperCaseFolders, bool UpperCaseNames,
                    bool DestIsFolder, bool Verify, bool CompareContent);

// Deletes every file matched by each mask and removes the sub-folders that become empty.
bool EraseFileGroups(const QStringList &Masks, IProgress *Progress, bool Recursive);

// Empties a folder (files and sub-folders) and makes sure it exists afterwards. Symbolic links
// are removed as links and never followed, so nothing outside the folder is touched.
void ClearFolder(const QString &Folder);

// Fills a NAME/PATH listing of a folder mask ("dir/*.PNG"); leaves it unchanged when the folder
// is missing, and empty when the dataset does not have the listing shape.
void ListFolder(TMemDataSet &Listing, const QString &Mask, bool Recursive);

qint64 FileSizeOf(const QString &FileName);
int CopyOneFile(const QString &Source, const QString &Target, bool UpperCaseFolder,
                bool UpperCaseName, bool Verify, bool CompareContent, QString &ErrStr);
// CopyOneFile for a scratch file that is not needed afterwards: renamed into place where both
// are on one file system (no bytes copied), copied and removed otherwise. Same results.
int MoveScratchFile(const QString &Source, const QString &Target, QString &ErrStr);
int CompareFiles(const QString &First, const QString &Second, bool CompareContent, QString &ErrStr);
QString ShortFileName(const QString &FileName);

bool IsInteger(const QString &Text);
bool IsValidFileName(const QString &Text);
uint8_t IntToByte(int Value);
uint16_t IntToWord(int Value);
int WordToInt(uint16_t Value);
void SplitLong(int32_t Value, uint16_t &Low, uint16_t &High);

// Path helpers used across the program.
// True when Name matches a DOS-style mask ("*.*", "QV*.ROM", "?"), ignoring case.
bool MatchesMask(const QString &Name, const QString &Pattern);
// Removes trailing '/' (and '\') characters; a bare root keeps its separator.
QString ExcludeTrailingSeparator(const QString &Path);
// Resolves each component of Path against what exists, ignoring case; components that do not
// exist keep their spelling, upper-cased when UpperCaseNew is set.
QString ResolvePathNoCase(const QString &Path, bool UpperCaseNew = false);
// The entry of Folder whose name equals Name ignoring case, as a full path; empty when none.
QString FindEntryNoCase(const QString &Folder, const QString &Name);
