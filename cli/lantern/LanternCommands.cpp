// plv lantern defaults|show|pack-sn|pack-code: the setup records of a lantern-line car.
#include "cli/Cli.h"
#include "cli/lantern/LanternCli.h"
#include "common/ACommon.h"
#include "common/PCommon.h"
#include "lantern/LanternModels.h"
#include "lantern/LanternRecords.h"
#include "lantern/SetupParams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

namespace LanternCli {

// Moves the setup records of one car between files, readable text and packed bytes.
// ReadFolderRecords loads the two record files of a folder and RecordsJson flattens them into two
// JSON objects; lantern show runs one after the other and prints the result. lantern defaults goes
// the other way: it fills a TLanternRecords and has it write the folder. The two pack commands run
// a packing routine on their argument and print the bytes as hex. Nothing is shared between the
// commands except these helpers.
int ReadFolderRecords(const QString &Dir, TIDRec &IDR, TSetUp4 &SU4) {
    QFile Id(Dir + QStringLiteral("/ID.DAT")), Cfg(Dir + QStringLiteral("/SETUP.CFG"));
    if (!Id.open(QIODevice::ReadOnly) || !Cfg.open(QIODevice::ReadOnly))
        return Cli::Fail(QStringLiteral("The folder ") + Dir +
                         QStringLiteral(" holds no ID.DAT and SETUP.CFG."));
    // IDR is filled before SETUP.CFG is parsed, so after a failure the caller must use neither
    // record.
    if (!IDR.FromBytes(Id.readAll()))
        return Cli::Fail(QStringLiteral("ID.DAT is damaged (not 144 bytes)."));
    if (!SU4.FromBytes(Cfg.readAll()))
        return Cli::Fail(QStringLiteral("SETUP.CFG is damaged (not 512 bytes)."));
    return Cli::Success;
}

// Inserts into the caller's objects, replacing values under the same key. QJsonObject sorts its
// keys, so the order of the inserts has no effect on the output.
void RecordsJson(const TIDRec &IDR, const TSetUp4 &SU4, QJsonObject &Id4, QJsonObject &Setup) {
    Id4.insert(QStringLiteral("Car"), IDR.GetCar());
    Id4.insert(QStringLiteral("City"), IDR.GetCity());
    Id4.insert(QStringLiteral("Dealer"), IDR.GetDealer());
    Id4.insert(QStringLiteral("ID"), IDR.GetID());
    Setup.insert(QStringLiteral("SN"), UnpackSN(SU4.SN));
    // Pairs each JSON key with a pointer to its member, so one loop can copy them all. Only
    // uint16_t members fit this table; serial, phone codes and remote need unpacking and are
    // inserted separately below.
    const std::pair<const char *, uint16_t TSetUp4::*> Words[] = {
        {"HardwareVer", &TSetUp4::HardwareVer},   {"FirmwareVer", &TSetUp4::FirmwareVer},
        {"SetupVer", &TSetUp4::SetupVer},         {"Validated", &TSetUp4::Validated},
        {"RingDelay", &TSetUp4::RingDelay},       {"Sensitivity", &TSetUp4::Sensitivity},
        {"Speaker_Vol", &TSetUp4::Speaker_Vol},   {"Mic_Vol", &TSetUp4::Mic_Vol},
        {"Min_Dig_Time", &TSetUp4::Min_Dig_Time}, {"SU_Flag1", &TSetUp4::SU_Flag1},
        {"SU_SyPrVol", &TSetUp4::SU_SyPrVol},     {"SU_XWaitingVol", &TSetUp4::SU_XWaitingVol},
        {"SU_AD_TO", &TSetUp4::SU_AD_TO},         {"SU_AD_MAX", &TSetUp4::SU_AD_MAX},
        {"SU_P_DType", &TSetUp4::SU_P_DType},     {"SU_ExNo", &TSetUp4::SU_ExNo},
        {"SU_TimeOut", &TSetUp4::SU_TimeOut},     {"SU_TTVol", &TSetUp4::SU_TTVol},
        {"SU_DLoops", &TSetUp4::SU_DLoops},       {"SU_TT_ON", &TSetUp4::SU_TT_ON},
        {"SU_TT_VOL", &TSetUp4::SU_TT_VOL},       {"BackColorIdx", &TSetUp4::BackColorIdx},
        {"SU_Ann_Loops", &TSetUp4::SU_Ann_Loops}, {"AD_KeyL", &TSetUp4::AD_KeyL},
        {"AD_KeyH", &TSetUp4::AD_KeyH},           {"ELU_Duty", &TSetUp4::ELU_Duty},
        {"LT_DueDate", &TSetUp4::LT_DueDate},     {"SU_Flag2", &TSetUp4::SU_Flag2},
        {"Controller", &TSetUp4::Controller},     {"PIVol", &TSetUp4::PIVol},
        {"AltFlags", &TSetUp4::AltFlags},         {"TTIn_Scale", &TSetUp4::TTIn_Scale},
    };
    // The word is promoted to int on the way into the JSON value, so 65535 is shown as 65535 and
    // not as a negative number.
    for (const auto &[Name, Member] : Words)
        Setup.insert(QLatin1String(Name), SU4.*Member);
    Setup.insert(QStringLiteral("SU_PhoneNo1"), UnpackCode(SU4.SU_PhoneNo1));
    Setup.insert(QStringLiteral("SU_PhoneNo2"), UnpackCode(SU4.SU_PhoneNo2));
    Setup.insert(QStringLiteral("SU_PhoneNo3"), UnpackCode(SU4.SU_PhoneNo3));
    Setup.insert(QStringLiteral("SU_PhoneNo4"), UnpackCode(SU4.SU_PhoneNo4));
    Setup.insert(QStringLiteral("SU_Remote"), RemoteText(UnpackRemote(SU4.SU_Remote)));
    // The cast selects the 64-bit integer constructor of QJsonValue.
    Setup.insert(QStringLiteral("USBAccessCode"), qint64(USBAccessCode(SU4)));
}

} // namespace LanternCli

namespace {

// The bytes 0A and FF become "0A FF": toHex puts the blank between bytes, and toUpper changes only
// the letters.
QString HexBytes(const QByteArray &Bytes) {
    return QString::fromLatin1(Bytes.toHex(' ').toUpper());
}

// Checks every argument before mkpath, so a rejected call leaves no new folder behind.
int LanternDefaults(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {},
                        {QStringLiteral("--group"), QStringLiteral("--car"),
                         QStringLiteral("--model"), QStringLiteral("--firmware")},
                        A) ||
        A.Positional.size() != 1 || !A.Has(QStringLiteral("--group")) ||
        !A.Has(QStringLiteral("--car")))
        return Cli::Usage(QStringLiteral("lantern defaults"));
    // The group and car values here are only placeholders, because both options are required
    // above; without that check a forgotten option would pass as group 1 or car 0.
    int Group = 1, Car = 0, Model = 5;
    if (!Cli::IntOption(A, QStringLiteral("--group"), 1, 50, Group))
        return Cli::Fail(QStringLiteral("The group must be a number from 1 to 50."));
    if (!Cli::IntOption(A, QStringLiteral("--car"), 0, 8, Car))
        return Cli::Fail(QStringLiteral("The car must be a number from 0 to 8."));
    if (!Cli::IntOption(A, QStringLiteral("--model"), 1, 6, Model))
        return Cli::Fail(QStringLiteral("The model must be a number from 1 to 6."));
    double Firmware = 0;
    if (!Cli::FirmwareOption(A, Firmware))
        return Cli::Fail(QStringLiteral("The firmware version must look like 5.07."));
    const QString Dir = A.Positional[0];
    // mkpath also creates missing parents and succeeds when the folder already exists, so a second
    // run on the same DIR goes on to write.
    if (!QDir().mkpath(Dir))
        return Cli::Fail(QStringLiteral("The folder ") + Dir +
                         QStringLiteral(" could not be created."));
    TLanternRecords R;
    R.CurGroup = Group;
    R.CurCar = Car;
    // DefaultSetUp4 is handed only the SU4 part, so group and car are passed again although R
    // already holds them.
    DefaultSetUp4(R.SU4, Group, Car, FirmwareWord(Firmware));
    // Set after the defaults so that the chosen model stands. The range check above keeps it
    // within 1 to 6, so the narrowing loses nothing.
    R.SU4.HardwareVer = uint16_t(Model);
    QString Err;
    if (!R.WriteSUs(Dir, Err))
        return Cli::Fail(Err);
    return Cli::Success;
}

int LanternShow(const QStringList &Args) {
    Cli::TArgs A;
    if (!Cli::ParseArgs(Args, {QStringLiteral("--json")}, {}, A) || A.Positional.size() != 1)
        return Cli::Usage(QStringLiteral("lantern show"));
    // ReadFolderRecords adds "/ID.DAT" itself, so a separator at the end is taken off first.
    const QString Dir = ExcludeTrailingSeparator(A.Positional[0]);
    TIDRec IDR;
    TSetUp4 SU4;
    // The message has already been printed by then; only the exit code is passed on.
    if (const int Rc = LanternCli::ReadFolderRecords(Dir, IDR, SU4); Rc != Cli::Success)
        return Rc;

    QJsonObject Id4, Setup;
    LanternCli::RecordsJson(IDR, SU4, Id4, Setup);
    QJsonObject Out;
    Out.insert(QStringLiteral("IDRec"), Id4);
    Out.insert(QStringLiteral("SetUp4"), Setup);
    if (A.Has(QStringLiteral("--json"))) {
        Cli::PrintJson(Out);
        return Cli::Success;
    }
    // The lines come out sorted by key within each part, not in the order RecordsJson inserted
    // them.
    for (const QJsonObject &Part : {Id4, Setup})
        for (auto It = Part.begin(); It != Part.end(); ++It)
            Cli::PrintLine(It.key() + QStringLiteral(" = ") + It.value().toVariant().toString());
    // HardwareVer counts the models from 1 and the lookup from 0, so model 5 is looked up as 4.
    // The JSON form carries just the number.
    Cli::PrintLine(QStringLiteral("Model = ") + LanternModelInfo(SU4.HardwareVer - 1).ShortName);
    return Cli::Success;
}

int LanternPackSN(const QStringList &Args) {
    if (Args.size() != 1)
        return Cli::Usage(QStringLiteral("lantern pack-sn"));
    uint8_t Bytes[8];
    PackSN(Args[0], Bytes);
    // The explicit length keeps zero bytes, which would otherwise end the text early.
    Cli::PrintLine(HexBytes(QByteArray(reinterpret_cast<const char *>(Bytes), 8)));
    return Cli::Success;
}

int LanternPackCode(const QStringList &Args) {
    if (Args.size() != 1)
        return Cli::Usage(QStringLiteral("lantern pack-code"));
    TSetUp4 SU4{};
    PackCode(Args[0], SU4.SU_PhoneNo1);
    // Takes the bytes from the serialized record, so they appear exactly as the file holds them.
    // SU_PhoneNo1 is read from offset 54, bytes 54 to 61; a change to the layout before it must
    // change this offset too.
    Cli::PrintLine(HexBytes(SU4.ToBytes().mid(54, 8)));
    return Cli::Success;
}

} // namespace

PLV_CLI_COMMAND({QStringLiteral("lantern defaults"),
                 QStringLiteral("DIR --group G --car C [--model 1-6] [--firmware X.YY]"),
                 QStringLiteral("writes the four record files of a new car into DIR"), false,
                 LanternDefaults});
PLV_CLI_COMMAND({QStringLiteral("lantern show"), QStringLiteral("DIR [--json]"),
                 QStringLiteral("the records of a car folder"), false, LanternShow});
PLV_CLI_COMMAND({QStringLiteral("lantern pack-sn"), QStringLiteral("TEXT"),
                 QStringLiteral("the packed serial bytes, as stored in the file"), false,
                 LanternPackSN});
PLV_CLI_COMMAND({QStringLiteral("lantern pack-code"), QStringLiteral("TEXT"),
                 QStringLiteral("the packed dial number bytes, as stored in the file"), false,
                 LanternPackCode});
