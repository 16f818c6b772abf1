// plv site report: the site report PDF of a site (its lantern groups and cars and the refuge
// groups of a site of the same name).
#include "cli/Cli.h"
#include "lantern/SiteReport.h"
#include "refuge/RefugeReport.h"

#include <QFileInfo>

namespace {

int SiteReport(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {}, {QStringLiteral("--out")}, A) || A.Positional.size() != 1 ||
        A.Value(QStringLiteral("--out")).isEmpty())
        return Cli::Usage(QStringLiteral("site report"));
    const QString Out = QFileInfo(A.Value(QStringLiteral("--out"))).absoluteFilePath();
    AddRefugeReportSection();
    TReportLayout Layout;
    QString Err;
    if (!WriteSiteReport(A.Positional[0], Out, Err, &Layout))
        return Cli::Fail(Err);
    Cli::PrintLine(QStringLiteral("%1: %2 pages").arg(Out).arg(Layout.Pages));
    return Cli::Success;
}

} // namespace

PLV_CLI_COMMAND({QStringLiteral("site report"), QStringLiteral("SITE --out FILE.pdf"),
                 QStringLiteral("the site report: every group and car with settings, stops with "
                                "PI thumbnails, ads, logo, cards written"),
                 true, SiteReport});
