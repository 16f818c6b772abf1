#pragma once
// The refuge groups of a site in the site report (lantern/SiteReport.h): each group's unit
// records, its settings as the refuge window shows them, and its 50 stops with their symbols
// and floor prompts. Read as they stand; nothing is changed.
//
//     AddRefugeReportSection();                       // once, where reports are written
//     WriteSiteReport("Grand Hotel", "/tmp/report.pdf", Err);
#include "lantern/SiteReport.h"

bool CollectRefugeSite(const QString &Site, TSiteReport &Report, bool &Found, QString &ErrStr);
// Makes every site report include the refuge groups of a site of the same name.
void AddRefugeReportSection();
