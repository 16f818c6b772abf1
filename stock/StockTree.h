#pragma once
// The whole stock tree that ships beside the program (its ProgDir): the "WQZ DATA" folders the
// first start copies into the data folders, the USB driver images, the manuals, the glow
// backgrounds, the animations, the button glyphs and the shipped settings file.
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

// One file of the tree: its path below the root ('/' separated) and how to make it.
struct TStockFile {
    QString Path;
    std::function<bool(const QString &FileName, QString &ErrStr)> Make;
    bool OwnThread = false; // made one at a time on the calling thread (manuals, tables)
};

// The stock PI name list in its seed order: ("00", "BLANK"), ("01", "01") ... ("X64",
// "X64_Star").
const QList<QPair<QString, QString>> &StockPIList();

// Every file of the tree, in a fixed order. IniSource is the shipped settings file to copy.
QList<TStockFile> StockFiles(const QString &IniSource);

// Writes the tree into Root, replacing the tree's own top-level entries and nothing else. Root
// must be missing, empty, an earlier stock tree (it holds our README) or a build folder. Files
// are made in parallel; the bytes never depend on the order. Fixes the process's hash seed (the
// PDF writer's font order depends on it). Returns false with the first failure in ErrStr.
bool GenerateStockTree(const QString &Root, const QString &IniSource, QString &ErrStr,
                       int *FileCount = nullptr);

// The first line of the README that marks a folder as a stock tree.
inline const QString StockReadmeHeader = QStringLiteral("PLV Manager TQN - shipped stock content");
