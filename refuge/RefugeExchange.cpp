/*
 * Describes the refuge store to the site exchange as names and callbacks, so that sites can be
 * listed, imported and released through them. The callbacks hold references to Sites and Data,
 * which must both outlive the returned store.
 */
#include "refuge/RefugeExchange.h"

#include "refuge/RefugeImport.h"
#include "refuge/RefugeStops.h"

TExchangeStore RefugeExchangeStore(TRefugeSites &Sites, TDM &Data) {
    TExchangeStore S;
    S.Kind = QStringLiteral("refuge");
    S.RemoteFolder = QStringLiteral("REFUGE");
    S.ArchivePrefix = QStringLiteral("PROFILE_RFG_");
    S.SitesRoot = Sites.Root();
    S.Exists = [&Sites](const QString &Site, QString &ErrStr) {
        return Sites.SiteExists(Site, ErrStr);
    };
    S.SiteNames = [&Sites](QString &ErrStr) { return Sites.SiteNames(ErrStr); };
    S.Import = [&Sites, &Data](const QString &Archive, bool Replace, IProgress *Progress,
                               QString &ErrStr) {
        TRefugeImport Import(Sites, Data);
        // Replace is already decided by the caller, so the import receives a fixed answer and does
        // not open its own question.
        Import.ReplaceExisting = [Replace](const QString &) { return Replace; };
        TRefugeImportResult Result;
        return Import.ImportSite(Archive, Result, ErrStr, Progress);
    };
    S.Release = [&Sites, &Data] {
        Sites.CloseSite();
        CloseStopTable(Data);
    };
    return S;
}
