// plv refuge defaults|show: the setup records of a refuge unit's group folder.
#include "cli/Cli.h"
#include "cli/lantern/LanternCli.h"
#include "common/ACommon.h"
#include "common/PCommon.h"
#include "refuge/RefugeRecords.h"

#include <QDir>
#include <QFile>

namespace {

// Works on the setup records in a refuge group folder named on the command line, without going
// through the site store. One command puts the group and stop into fresh records and writes the
// default files; the other reads a folder back into an ID record and a setup record, turns both
// into JSON objects and prints those as JSON or as plain lines.
int RefugeDefaults(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(
            Args, {},
            {QStringLiteral("--group"), QStringLiteral("--stop"), QStringLiteral("--firmware")},
            A) ||
        A.Positional.size() != 1 || !A.Has(QStringLiteral("--group")) ||
        !A.Has(QStringLiteral("--stop")))
        return Cli::Usage(QStringLiteral("refuge defaults"));
    int Group = 1, Stop = 1;
    if (!Cli::IntOption(A, QStringLiteral("--group"), 1, 50, Group))
        return Cli::Fail(QStringLiteral("The group must be a number from 1 to 50."));
    if (!Cli::IntOption(A, QStringLiteral("--stop"), 1, RefugeStops, Stop))
        return Cli::Fail(QStringLiteral("The stop must be a number from 1 to 50."));
    if (!Cli::FirmwareOption(A, FWVerRFG))
        return Cli::Fail(QStringLiteral("The firmware version must look like 1.08."));
    const QString Dir = A.Positional[0];
    // mkpath also creates missing parent folders and succeeds when the folder is already there, so
    // running the command again on the same folder gets past this step.
    if (!QDir().mkpath(Dir))
        return Cli::Fail(QStringLiteral("The folder ") + Dir +
                         QStringLiteral(" could not be created."));
    TRefugeRecords R;
    // WriteDefFiles is given only the folder, so the group and stop have to be in the records
    // before the call.
    R.CurGroup = Group;
    R.CurStop = Stop;
    QString Err;
    return R.WriteDefFiles(Dir, Err) ? Cli::Success : Cli::Fail(Err);
}

// Both output forms are built from the same two JSON objects, so a change to the serial number or
// to a field shows up in each of them.
int RefugeShow(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {QStringLiteral("--json")}, {}, A) || A.Positional.size() != 1)
        return Cli::Usage(QStringLiteral("refuge show"));
    const QString Dir = ExcludeTrailingSeparator(A.Positional[0]);
    TIDRec IDR;
    TSetUp4 SU;
    // ReadFolderRecords returns an exit code rather than a message, so it is passed on unchanged
    // instead of going through Cli::Fail.
    if (const int Rc = LanternCli::ReadFolderRecords(Dir, IDR, SU); Rc != Cli::Success)
        return Rc;
    QJsonObject Id4, Setup;
    LanternCli::RecordsJson(IDR, SU, Id4, Setup);
    // The refuge serial has eight meaningful characters: G03C12A0.
    Setup.insert(QStringLiteral("SN"),
                 QString::fromLatin1(reinterpret_cast<const char *>(SU.SN), sizeof(SU.SN)));
    QJsonObject Out;
    Out.insert(QStringLiteral("IDRec"), Id4);
    Out.insert(QStringLiteral("SetUp"), Setup);
    if (A.Has(QStringLiteral("--json"))) {
        Cli::PrintJson(Out);
        return Cli::Success;
    }
    // The plain form prints the ID record's keys first and then the setup's, without naming the
    // part, so a key present in both appears twice.
    for (const QJsonObject &Part : {Id4, Setup})
        for (auto It = Part.begin(); It != Part.end(); ++It)
            Cli::PrintLine(It.key() + QStringLiteral(" = ") + It.value().toVariant().toString());
    return Cli::Success;
}

} // namespace

PLV_CLI_COMMAND({QStringLiteral("refuge defaults"),
                 QStringLiteral("DIR --group G --stop S [--firmware X.YY]"),
                 QStringLiteral("writes a new refuge profile's ID.DAT and SETUP.CFG into DIR"),
                 false, RefugeDefaults});
PLV_CLI_COMMAND({QStringLiteral("refuge show"), QStringLiteral("DIR [--json]"),
                 QStringLiteral("the records of a refuge group folder"), false, RefugeShow});
