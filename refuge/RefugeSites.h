#pragma once
// Refuge sites and groups: the site tree of the refuge line (RFGSitesDir/site/group, the site
// list "rfgsites1.abs", each site's "site1.abs") with a new group's default profile: ID.DAT and
// SETUP.CFG for stop 1 and a 50-row stop table. Sites and groups are created, renamed and
// removed through the shared TSiteTree operations; the site archive import is ImportSite.
//
//     TRefugeSites Sites(Data);
//     Sites.CreateSite("Grand Hotel", Err);
//     const int Group = Sites.CreateGroup("Grand Hotel", "East Stairs", Err);   // lowest free
#include "lantern/Sites.h"

class TRefugeSites : public TSiteTree {
public:
    explicit TRefugeSites(TDM &Data);

    // Writes the default profile of a group into its folder (records for stop 1, 50 stops).
    static bool WriteGroupDefaults(TDM &Data, const QString &Folder, int Group, QString &ErrStr);

private:
    TDM &FRefugeData;
};
