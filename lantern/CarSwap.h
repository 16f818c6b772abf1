#pragma once
// A car's contents replaced as a whole, for the card import: the new car is made in a staging
// folder beside the site store (a copy of the car, or a fresh folder), its journal naming the
// car from the start, and it takes the car's place with two renames once it is complete
// (common/FolderSwap.h). A run killed at any moment leaves the old car or the new one; the next
// start finishes or rolls back what it left (RecoverCardImports) and says so, naming the car.
//
//     TCarSwap Swap;
//     if (!Swap.Begin(Site, Group, Car, true, Err)) ...   // a copy of the car to work in
//     ... write the new car into Swap.Staged()
//     if (!Swap.Commit(Err)) ...                          // the car is replaced; Err says why not
//
// A swap that is not committed goes with its object: the car stays as it was.
#include <QString>
#include <QStringList>
#include <memory>

class TStagingFolder;

class TCarSwap {
public:
    TCarSwap();
    ~TCarSwap();
    TCarSwap(const TCarSwap &) = delete;
    TCarSwap &operator=(const TCarSwap &) = delete;

    // The staging folder and its journal for the car (Site, Group, Car); Staged() then holds a
    // copy of the car when CopyCar is set, else it is an empty folder. False with ErrStr.
    bool Begin(const QString &Site, int Group, int Car, bool CopyCar, QString &ErrStr);
    // Where the new car is written.
    QString Staged() const;
    // The complete new car takes the car's place. False with ErrStr, the car as it was.
    bool Commit(QString &ErrStr);

private:
    bool WriteJournal(bool Complete, QString &ErrStr) const;

    std::unique_ptr<TStagingFolder> FStage;
    QString FSite;
    int FGroup = 0, FCar = 0;
    QString FCarPath;
};

// Finishes or rolls back the card imports a killed run left, and removes their staging folders;
// an import at work in another process is left alone. One line per import, naming the car and
// saying what was done. Run at every start of the program and of plv, before anything reads the
// sites.
QStringList RecoverCardImports();
