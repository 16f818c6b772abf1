#pragma once
// The refuge store as the site exchange sees it (lantern/SiteExchange.h): "PROFILE_RFG_" archives
// of RFGSitesDir, kind "refuge", imported through the refuge site import.
#include "lantern/SiteExchange.h"

class TRefugeSites;

TExchangeStore RefugeExchangeStore(TRefugeSites &Sites, TDM &Data);
