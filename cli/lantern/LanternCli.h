#pragma once
// Helpers shared by the lantern-line commands.
#include "lantern/Sites.h"

#include <QString>

namespace LanternCli {
// Copies the stock graphics into the data folders when the program has not done so yet.
bool EnsureStockContent(QString &ErrStr);
// The group named Group (or numbered so, when no group has that name); 0 when none.
int ResolveGroup(TSiteTree &Tree, const QString &Site, const QString &Group, QString &ErrStr);
} // namespace LanternCli
