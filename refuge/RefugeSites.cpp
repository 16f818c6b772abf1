/*
 * Writes a new group's default files through a callback set in the constructor: the records first,
 * then the stop table only if the records succeeded.
 */
#include "refuge/RefugeSites.h"

#include "refuge/RefugeRecords.h"
#include "refuge/RefugeStops.h"

TRefugeSites::TRefugeSites(TDM &Data) : TSiteTree(Data, TProductLine::Refuge), FRefugeData(Data) {
    OnGroupCreated = [this](const QString &Site, int Group, QString &ErrStr) {
        return WriteGroupDefaults(FRefugeData, GroupFolder(Site, Group), Group, ErrStr);
    };
}

bool TRefugeSites::WriteGroupDefaults(TDM &Data, const QString &Folder, int Group,
                                      QString &ErrStr) {
    TRefugeRecords Records;
    Records.CurGroup = Group;
    Records.CurStop = 1;
    const bool Ok = Records.WriteDefFiles(Folder, ErrStr) && ResetStopTable(Data, Folder, ErrStr);
    // Runs on failure too, so the shared data module is not left with this folder's table open.
    CloseStopTable(Data);
    return Ok;
}
