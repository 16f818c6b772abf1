#pragma once
// The start-up work of the first activation that needs no window: repairing picture names in the
// site store, the migration from the oldest data layouts, and the stock-graphics refresh.
#include "common/Progress.h"

#include <QString>

inline const QString GraphicsMarkerName = QStringLiteral("GLOAD.DAT");

// Renames every file under SitesDir whose name has no extension to the same name + ".png".
// Returns the number of files renamed.
int RepairSiteExtensions();

// True for the stored layout versions that need the one-time migration ("1.00" to "1.03").
bool NeedsLayoutMigration(const QString &Version);
// Empties the site store, firmware and USB folders, removes DataDir/CURRENT and copies the USB
// driver files shipped in ProgDir/USB. False when the copy stopped (its error was shown).
bool MigrateOldLayout(IProgress *Progress);

// The stock graphics are copied when the marker is missing, or when the stored layout is older
// and a graphics set from the server was loaded.
bool NeedsGraphicsRefresh();
// Copies the shipped CUSTOM and GPI pictures and the stock PI list into the data folders and
// removes the single-digit ad pictures. When the copy is complete it writes the marker, sets
// NewGraphics and resets GraphicsStamp (the caller saves the settings). False, with ErrStr
// saying why, when the shipped content is missing (nothing is copied, no marker written, so a
// later start copies it) or the copy stopped (its error was shown).
bool RefreshStockGraphics(IProgress *Progress, QString &ErrStr);

// Copies the "Templates" folder of CustomDir (its name in any case) into the Documents folder's
// "Templates" folder. Returns false only when a copy failed (its error was shown); CopiedCount
// receives the number of files copied, so the caller shows its notice only when there were any.
bool ExportTemplates(IProgress *Progress, int *CopiedCount = nullptr);
inline const QString TemplatesExportedNotice =
    QStringLiteral("The blank templates for all QV-64\r\nmodels and GPI Ads are in Documents\r\n"
                   "under the Templates folder.");
inline const QString NoTemplatesNotice = QStringLiteral("No blank templates were found to export.");
