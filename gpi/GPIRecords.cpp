// Byte layout of the graphical PI records and the profile operations on them.
#include "gpi/GPIRecords.h"

#include "common/ACommon.h"
#include "common/AtomicFile.h"
#include "common/PCommon.h"
#include "gpi/GPIRules.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace {

// The records hold nothing but 16-bit words, so their bytes are the words in file order.
template <typename Record> QByteArray WordsToBytes(const Record &R) {
    // Count is 132 for the two 264-byte setup records and 99 for CROSS.DAT. A field that is not 16
    // bits wide would break the word-by-word conversion.
    constexpr int Count = sizeof(Record) / 2;
    uint16_t Words[Count];
    std::memcpy(Words, &R, sizeof(Record));
    // The loop writes each of the 2 * Count bytes, so the buffer need not be cleared first.
    QByteArray Bytes(sizeof(Record), Qt::Uninitialized);
    for (int I = 0; I < Count; ++I)
        qToLittleEndian<quint16>(Words[I], Bytes.data() + 2 * I);
    return Bytes;
}

template <typename Record> bool BytesToWords(const QByteArray &Bytes, Record &R) {
    constexpr int Count = sizeof(Record) / 2;
    // Longer input is accepted and its tail ignored. Shorter input returns before R is touched.
    if (Bytes.size() < qsizetype(sizeof(Record)))
        return false;
    uint16_t Words[Count];
    for (int I = 0; I < Count; ++I)
        Words[I] = qFromLittleEndian<quint16>(Bytes.constData() + 2 * I);
    std::memcpy(&R, Words, sizeof(Record));
    return true;
}

// Gives the path of an existing file in whatever letter case it has, so that writing replaces a
// "setup.cfg" instead of adding a second "SETUP.CFG" beside it. Without such a file it is the path
// for a new one.
QString ProfileFile(const QString &Folder, const QString &Name) {
    const QString Found = FindEntryNoCase(ExcludeTrailingSeparator(Folder), Name);
    return Found.isEmpty() ? ExcludeTrailingSeparator(Folder) + QLatin1Char('/') + Name : Found;
}

bool ProfileFileExists(const QString &Folder, const QString &Name) {
    return !FindEntryNoCase(ExcludeTrailingSeparator(Folder), Name).isEmpty();
}

// Reads one record file; a file that cannot be read leaves the record as it was.
template <typename Record> void ReadRecord(const QString &Path, Record &R) {
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        return;
    GPI::FromBytes(File.read(sizeof(Record)), R);
}

} // namespace

namespace GPI {

QByteArray ToBytes(const TGPISetup4 &Record) {
    return WordsToBytes(Record);
}
QByteArray ToBytes(const TGPISetup &Record) {
    return WordsToBytes(Record);
}
QByteArray ToBytes(const TCrossDat &Record) {
    return WordsToBytes(Record);
}
bool FromBytes(const QByteArray &Bytes, TGPISetup4 &Record) {
    return BytesToWords(Bytes, Record);
}
bool FromBytes(const QByteArray &Bytes, TGPISetup &Record) {
    return BytesToWords(Bytes, Record);
}
bool FromBytes(const QByteArray &Bytes, TCrossDat &Record) {
    return BytesToWords(Bytes, Record);
}

bool CheckProfileFiles(const QString &Folder, QString &ErrStr) {
    // ZR35.DAT is not checked here; ReadSUs derives that record from GPISU when the file is
    // missing.
    const std::pair<QString, qint64> Files[] = {{SetupFile, qint64(sizeof(TGPISetup4))},
                                                {CrossFile, qint64(sizeof(TCrossDat))}};
    for (const auto &[Name, Size] : Files) {
        const QString Found = FindEntryNoCase(ExcludeTrailingSeparator(Folder), Name);
        if (Found.isEmpty())
            continue;
        const qint64 Have = QFileInfo(Found).size();
        // A SETUP.CFG of 200 bytes gives "it holds 200 of its 264 bytes". A longer file passes, as
        // it does in BytesToWords.
        if (Have < Size) {
            ErrStr = QStringLiteral("The profile file ") + Name +
                     QStringLiteral(" is damaged:\r\nit holds ") + QString::number(Have) +
                     QStringLiteral(" of its ") + QString::number(Size) +
                     QStringLiteral(" bytes.\r\nThe profile was not loaded, nothing was changed!");
            return false;
        }
    }
    return true;
}

QString AddressText(const TGPISetup4 &Record) {
    return WordArrayToStr(Record.Address, 49);
}

void SetAddressText(TGPISetup4 &Record, const QString &Text) {
    StrToWordArray(Text, Record.Address, 49);
}

} // namespace GPI

bool TGPIRecords::LoadSUs(const QString &SourcePath) {
    bool Result = false;
    FRefused = false;
    const QString Setup = FindEntryNoCase(ExcludeTrailingSeparator(SourcePath), GPI::SetupFile);
    // With FLoadDef set the file is not going to be read, so its size does not matter.
    if (!FLoadDef && !Setup.isEmpty() && QFileInfo(Setup).size() < qint64(sizeof(TGPISetup4))) {
        // A torn settings file would read as an all-zero record of the wrong model; it is left
        // alone and nothing is written over the profile.
        FRefused = true;
        return false;
    }
    if (FLoadDef) {
        DefaultSUs();
    } else if (ProfileFileExists(SourcePath, GPI::SetupFile)) {
        ReadSUs(SourcePath);
        Result = true;
    } else {
        DefaultSUs();
    }
    // A record in the older layout read through SETUP.CFG is brought to the current layout and
    // written back where it was read.
    if (GPISU.WordsToRead < GPI::CurrentLayout) {
        // This word is Future[0] in the older layout, which SetOldSUs fills with 0xFFFF. Taken
        // over as it stands, it would switch on every Flags2 bit.
        GPISU.Flags2 = 0;
        GPISU.WordsToRead = GPI::CurrentLayout;
        std::fill(std::begin(GPISU.Future), std::end(GPISU.Future), 0);
        WriteSUs(SourcePath);
    }
    // Replaces whatever ReadSUs took from ZR35.DAT, so after a load that was not refused the older
    // record in memory follows GPISU.
    SetOldSUs();
    // The orientation request is used up: FillDefaults has read both flags by now, and a later
    // default must not inherit them. FLoadDef is left as the caller set it.
    FChangeOrient = false;
    FNewOrient = false;
    return Result;
}

// The defaults go to GPICurrentDir whatever folder LoadSUs was given. The records must be filled
// before the write, which takes them from memory.
void TGPIRecords::DefaultSUs() {
    FillDefaults();
    WriteSUs(GPICurrentDir);
    SetOldSUs();
}

void TGPIRecords::FillDefaults() {
    // A fresh record also zeroes the address, Flags2 and the reserve.
    GPISU = TGPISetup4();
    GPISU.WordsToRead = GPI::CurrentLayout;
    GPISU.StopFloor = 1;
    // FNewOrient counts only while FChangeOrient is set; otherwise the default is horizontal.
    GPISU.SU_Flags1 = FChangeOrient && !FNewOrient ? GPI::DefaultVerticalFlags : GPI::DefaultFlags;
    GPISU.Timeout = 5;
    for (int Day = 0; Day < 7; ++Day) {
        GPISU.Start_Hour[Day] = 7;
        GPISU.Start_Minute[Day] = 0;
        GPISU.End_Hour[Day] = 19;
        GPISU.End_Minute[Day] = 0;
    }
    // Code 0 is CodeOwnNumber, so each stop shows its own number.
    CrossData = TCrossDat();
    // The older record is derived here too, so that ZR35.DAT describes the new defaults and
    // not whatever profile the records held before.
    SetOldSUs();
}

void TGPIRecords::SetOldSUs() {
    ZR35SU.WordsToRead = GPI::OlderLayout;
    // The address is not carried into the older record.
    std::fill(std::begin(ZR35SU.Address), std::end(ZR35SU.Address), 0);
    ZR35SU.Installed_Location = GPISU.StopFloor;
    // The mask drops the top three bits, both model bits among them: the default 0x8060 becomes
    // 0x0060.
    ZR35SU.Flags = GPISU.SU_Flags1 & GPI::OlderFlagsMask;
    ZR35SU.Timeout = GPISU.Timeout;
    std::copy(std::begin(GPISU.Start_Hour), std::end(GPISU.Start_Hour), ZR35SU.Start_Hour);
    std::copy(std::begin(GPISU.Start_Minute), std::end(GPISU.Start_Minute), ZR35SU.Start_Minute);
    std::copy(std::begin(GPISU.End_Hour), std::end(GPISU.End_Hour), ZR35SU.End_Hour);
    std::copy(std::begin(GPISU.End_Minute), std::end(GPISU.End_Minute), ZR35SU.End_Minute);
    std::fill(std::begin(ZR35SU.Future), std::end(ZR35SU.Future), 0xFFFF);
}

void TGPIRecords::SaveSUs() {
    GPISU.WordsToRead = GPI::CurrentLayout;
    // Must come before SetOldSUs, which copies the time-out into the older record.
    GPIRules::NormaliseSleep(GPISU);
    std::fill(std::begin(GPISU.Future), std::end(GPISU.Future), 0);
    SetOldSUs();
    WriteSUs(GPICurrentDir);
}

void TGPIRecords::ReadSUs(const QString &SourcePath) {
    // Both files are required: with SETUP.CFG alone, CrossData would keep the symbol codes of the
    // profile loaded before.
    if (ProfileFileExists(SourcePath, GPI::SetupFile) &&
        ProfileFileExists(SourcePath, GPI::CrossFile)) {
        ReadRecord(ProfileFile(SourcePath, GPI::SetupFile), GPISU);
        ReadRecord(ProfileFile(SourcePath, GPI::CrossFile), CrossData);
        if (ProfileFileExists(SourcePath, GPI::OldSetupFile))
            ReadRecord(ProfileFile(SourcePath, GPI::OldSetupFile), ZR35SU);
        else
            SetOldSUs();
    } else {
        DefaultSUs();
    }
}

bool TGPIRecords::WriteSUs(const QString &DestPath) {
    QString ErrStr;
    bool Ok = WriteFileAtomic(ProfileFile(DestPath, GPI::SetupFile), GPI::ToBytes(GPISU), ErrStr);
    // The write stands to the left of && so that it runs even when an earlier one failed. The
    // other order would skip the remaining files after the first error.
    Ok = WriteFileAtomic(ProfileFile(DestPath, GPI::CrossFile), GPI::ToBytes(CrossData), ErrStr) &&
         Ok;
    Ok = WriteFileAtomic(ProfileFile(DestPath, GPI::OldSetupFile), GPI::ToBytes(ZR35SU), ErrStr) &&
         Ok;
    return Ok;
}

bool TGPIRecords::WriteCross(const QString &DestPath, QString &ErrStr) const {
    // The setup records on disk stay as they are, so unsaved changes in GPISU are not written
    // along with a symbol.
    return WriteFileAtomic(ProfileFile(DestPath, GPI::CrossFile), GPI::ToBytes(CrossData), ErrStr);
}
