#pragma once
// The site report: one PDF that documents a site as it stands in the database, for the building
// owner or the next technician. A cover (site, address, dealer, controller, date, program
// version), then each group and car: model, firmware, serial, the parameter groups as summary
// lines and as a table of every setting, the stops with a thumbnail of their PI picture, the
// advertisements with their timing, the logo, the location message and the cards written.
// Refuge groups of a site of the same name follow (the refuge line adds them, see
// AddSiteReportSection).
//
//     TSiteReport Report;
//     CollectSiteReport(Data, "Grand Hotel", Report, Err);   // reads; changes nothing stored
//     TReportLayout Layout;
//     WriteReportPdf(Report, "/tmp/report.pdf", Err, &Layout);
//     // or both in one call: WriteSiteReport(Data, "Grand Hotel", "/tmp/report.pdf", Err);
//
// Collecting reads the records, tables and pictures without locking or changing them, so a
// window that has the site open may ask for a report at any time. A picture that is missing is
// reported by its file name in its place and in the car's list of missing files.
#include "lantern/CardHistory.h"
#include "lantern/SetupRecords.h"
#include "lantern/Sites.h"

#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>

struct TReportField {
    QString Name, Value;
};

// One setting of the settings table: its parameter group ("A"-"D", or "General"), the caption
// the window gives it, and its value as the window shows it.
struct TReportSetting {
    QString Group, Name, Value;
};

// A picture shown as a thumbnail: the source file, empty Missing when it was found.
struct TReportPicture {
    QString Caption, Detail; // under the thumbnail
    QString File;            // the picture drawn
    QStringList Missing;     // files of this item that are not there
};

struct TReportUnit {
    QString Title;    // "Car 1 - Controller - ..."
    QString Subtitle; // the folder it lives in
    QList<TReportField> Identity;
    QList<TReportField> Summary; // "Parameter Group A" -> "5-3-20-1-1-1-1-0-0"
    QList<TReportSetting> Settings;
    QList<TReportPicture> Stops;
    QList<TReportField> StopList; // stops without pictures: stop and what it announces
    QSize StopAspect{150, 268};   // shape of the stop thumbnails
    QList<TReportPicture> Ads;
    QSize AdAspect{490, 384};
    QString AdTiming;
    bool HasLogo = false;
    TReportPicture Logo;
    QSize LogoAspect{150, 116};
    QRgb Glow = qRgb(0, 0, 0); // the colour pictures are shown on
    QStringList Messages;      // location messages present
    bool HasCardHistory = false;
    QList<TCardWrite> Cards;
    QStringList Missing;  // every missing file of the unit
    QStringList Problems; // what could not be read
};

struct TReportGroup {
    QString Title; // "Group 1 - Lobby" / "Refuge group 2 - East Stairs"
    QList<TReportUnit> Units;
};

struct TSiteReport {
    QString Site, Address, Dealer, Controller, Version;
    QDateTime Date;
    QList<TReportGroup> Groups;
    int Cars = 0;
};

// Where the writer placed each thumbnail: page (1-based) and rectangle in points from the
// page's top left corner (A4, 595 x 842 points).
struct TPlacedPicture {
    int Page = 0;
    QRectF Rect;
    QString File;
};
struct TReportLayout {
    int Pages = 0;
    QList<TPlacedPicture> Pictures;
};

// The lantern-line part of the report: cover fields and every group and car of the site. False
// with ErrStr when the site is not listed (Found tells the caller whether the site was there).
bool CollectLanternSite(const QString &Site, TSiteReport &Report, bool &Found, QString &ErrStr);

// Other product lines add the groups of a site of the same name; Found set when they had one.
using TSiteReportSection =
    std::function<bool(const QString &Site, TSiteReport &Report, bool &Found, QString &ErrStr)>;
void AddSiteReportSection(const QString &Name, TSiteReportSection Section);

// Everything the report of the site holds: the lantern line and every section added. False with
// ErrStr when no line has a site of that name, or a site list cannot be read.
bool CollectSiteReport(const QString &Site, TSiteReport &Report, QString &ErrStr);
// The report as an A4 PDF, replaced whole. Layout (optional) tells where each thumbnail went.
bool WriteReportPdf(const TSiteReport &Report, const QString &File, QString &ErrStr,
                    TReportLayout *Layout = nullptr);
bool WriteSiteReport(const QString &Site, const QString &File, QString &ErrStr,
                     TReportLayout *Layout = nullptr);

// The save dialog's proposal: "<site> report.pdf".
QString SiteReportFileName(const QString &Site);

// The groups of a site as a site list and its car table hold them, read without locking or
// changing either (lantern: SitesDir and "sites1.abs"; refuge: RFGSitesDir and
// "rfgsites1.abs"). Stored gets the site's name as listed; Found is false when it is not.
bool ReadSiteGroups(const QString &Root, const QString &ListFile, const QString &Site,
                    QString &Stored, QList<TGroupInfo> &Groups, bool &Found, QString &ErrStr);
// A table file as it stands. The program's data module holds the tables it has open locked
// (the PI list, the open car's lists, the open site's table): those are read from the open
// table, the whole of it, so a window may ask for a report at any time.
struct TTableDump;
bool ReadReportTable(const QString &File, TTableDump &Out, QString &ErrStr);
// The identity rows of a unit (model, firmware, serial, the texts of ID.DAT); the cover takes
// its address and dealer from the first unit that has them.
QList<TReportField> UnitIdentity(TSiteReport &Report, const QString &Model, const TIDRec &IDR,
                                 const TSetUp4 &SU4);
// The records of a folder (ID.DAT and SETUP.CFG) read as they stand; Problem names a file
// that is missing or of the wrong size.
bool ReadReportRecords(const QString &Folder, TIDRec &IDR, TSetUp4 &SU4, QString &Problem);
// The PI list's code for a stop's NAME (exact, else the first name that begins with it);
// false when the list has no such name.
bool ReportPICode(const QList<QVariantList> &PIList, const QString &Name, QString &Code);
bool ReadPIList(QList<QVariantList> &Rows, QString &ErrStr);

// The settings table of a lantern car, as the parameter tabs and the site tab show them.
QList<TReportSetting> LanternSettings(const TSetUp4 &SU4, int Car);
