#pragma once
// Helpers shared by the lantern-line commands.
#include "lantern/Sites.h"

#include <QString>

namespace LanternCli {
// The group named Group (or numbered so, when no group has that name); 0 when none.
int ResolveGroup(TSiteTree &Tree, const QString &Site, const QString &Group, QString &ErrStr);
// The message when SiteExists said no: "does not exist" + Suffix, or the reason the site list
// could not be opened.
QString MissingSite(const QString &Site, const QString &ErrStr, const QString &Suffix);
} // namespace LanternCli
