#pragma once
// The lantern source tree (prompts, PI list folders) plus what a refuge card needs: the refuge
// firmware, an empty refuge site store and the PI list loaded into the data module.
#include "data/DataMod.h"
#include "tests/lantern/LanternFixture.h"

#include <QString>

class TRefugeFixture : public TLanternFixture {
public:
    bool Prepare(TDM &Data);
};

// Every file below Folder with its content, for before/after comparisons.
QMap<QString, QByteArray> TreeContent(const QString &Folder);
// Lines printed by a tool run.
struct TToolRun {
    int Exit = -1;
    QString Out, Err;
    QByteArray RawOut;
};
TToolRun RunTool(const QString &Program, const QStringList &Args);
