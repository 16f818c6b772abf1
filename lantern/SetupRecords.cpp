/*
 * Converts setup records to and from their file bytes, packs serials, dial numbers and access
 * codes into their words, and fills the records of a new car. The structs are laid out exactly as
 * the files are, so reading and writing is a plain copy guarded by a length check, with a byte
 * swap on big-endian hosts. Text fields go through the short string helpers, dial numbers through
 * the nibble helpers. DefaultSetUp4 builds the full settings record, and the two older records are
 * then derived from one such record.
 */
#include "lantern/SetupRecords.h"

#include "common/CodePage.h"

#include <QtEndian>
#include <cmath>
#include <cstring>

namespace {

// The records are plain words in file order; on a big-endian host the words between WordStart
// and WordEnd are swapped on the way in and out.
template <typename TRecord>
QByteArray RecordBytes(const TRecord &Record, size_t WordStart, size_t WordEnd) {
    // The buffer may start uninitialized because the copy fills all of it.
    QByteArray Bytes(int(sizeof(TRecord)), Qt::Uninitialized);
    std::memcpy(Bytes.data(), &Record, sizeof(TRecord));
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
        for (size_t At = WordStart; At + 1 < WordEnd; At += 2)
            std::swap(Bytes[int(At)], Bytes[int(At + 1)]);
    }
    (void)WordStart, (void)WordEnd;
    return Bytes;
}

template <typename TRecord>
bool RecordFromBytes(TRecord &Record, const QByteArray &Bytes, size_t WordStart, size_t WordEnd) {
    // The length is checked before anything is written, so a refused file leaves Record as it was.
    if (Bytes.size() != int(sizeof(TRecord)))
        return false;
    auto *Target = reinterpret_cast<char *>(&Record);
    for (int At = 0; At < Bytes.size(); ++At)
        Target[At] = Bytes.at(At);
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
        for (size_t At = WordStart; At + 1 < WordEnd; At += 2)
            std::swap(Target[At], Target[At + 1]);
    }
    (void)WordStart, (void)WordEnd;
    return true;
}

// The first byte holds the length. It is capped at the field size less one, so a damaged length of
// 200 in the 41-byte Car reads 40 characters and not the neighbouring field.
template <size_t N> QString ShortString(const uint8_t (&Field)[N]) {
    const int Length = std::min<int>(Field[0], int(N) - 1);
    return FromCp1252(QByteArray(reinterpret_cast<const char *>(Field + 1), Length));
}

template <size_t N> void SetShortString(uint8_t (&Field)[N], const QString &Text) {
    // Clearing first leaves no rest of a longer earlier text behind the new one, so equal texts
    // give equal record bytes.
    std::memset(Field, 0, N);
    const QByteArray Bytes = ToCp1252(Text).left(int(N) - 1);
    Field[0] = uint8_t(Bytes.size());
    std::memcpy(Field + 1, Bytes.constData(), size_t(Bytes.size()));
}

// Nibble value of one dial character.
uint16_t DialNibble(QChar Ch) {
    if (Ch >= QLatin1Char('1') && Ch <= QLatin1Char('9'))
        return uint16_t(Ch.unicode() - '0');
    if (Ch == QLatin1Char('0'))
        return 10;
    if (Ch == QLatin1Char('*'))
        return 11;
    return 0;
}

// The inverse of DialNibble. The digit 0 travels as 10 because nibble 0 means an unused place.
QString DialText(uint16_t Nibble) {
    if (Nibble >= 1 && Nibble <= 9)
        return QString(QChar(u'0' + Nibble));
    if (Nibble == 10)
        return QStringLiteral("0");
    if (Nibble == 11)
        return QStringLiteral("*");
    return {};
}

} // namespace

void TIDRec::Clear() {
    std::memset(this, 0, sizeof(*this));
}
QString TIDRec::GetCar() const {
    return ShortString(Car);
}
QString TIDRec::GetCity() const {
    return ShortString(City);
}
QString TIDRec::GetDealer() const {
    return ShortString(Dealer);
}
QString TIDRec::GetID() const {
    return ShortString(ID);
}
void TIDRec::SetCar(const QString &Text) {
    SetShortString(Car, Text);
}
void TIDRec::SetCity(const QString &Text) {
    SetShortString(City, Text);
}
void TIDRec::SetDealer(const QString &Text) {
    SetShortString(Dealer, Text);
}
void TIDRec::SetID(const QString &Text) {
    SetShortString(ID, Text);
}
QByteArray TIDRec::ToBytes() const {
    // The record holds single bytes only, so the swap range is empty.
    return RecordBytes(*this, 0, 0);
}
bool TIDRec::FromBytes(const QByteArray &Bytes) {
    return RecordFromBytes(*this, Bytes, 0, 0);
}

QByteArray TSetUp4::ToBytes() const {
    // Bytes 0-7 are the serial and Other starts at 108; both are byte arrays and must stay out of
    // the swap. The range has to follow if a word is added.
    return RecordBytes(*this, 8, 108);
}
bool TSetUp4::FromBytes(const QByteArray &Bytes) {
    return RecordFromBytes(*this, Bytes, 8, 108);
}
QByteArray TSetUp::ToBytes() const {
    return RecordBytes(*this, 8, 102);
}
bool TSetUp::FromBytes(const QByteArray &Bytes) {
    return RecordFromBytes(*this, Bytes, 8, 102);
}
QByteArray TSetUp2::ToBytes() const {
    return RecordBytes(*this, 0, 8);
}
bool TSetUp2::FromBytes(const QByteArray &Bytes) {
    return RecordFromBytes(*this, Bytes, 0, 8);
}
QByteArray TSetUp2Old::ToBytes() const {
    return RecordBytes(*this, 0, 10);
}
bool TSetUp2Old::FromBytes(const QByteArray &Bytes) {
    return RecordFromBytes(*this, Bytes, 0, 10);
}

void PackSN(const QString &SN, uint8_t (&Bytes)[8]) {
    // Cut, padded and extended to exactly eight characters, so the loop below can index without a
    // check. An empty serial gives six blanks and A0.
    const QString Text = SN.left(6).leftJustified(6, QLatin1Char(' ')) + QStringLiteral("A0");
    for (int I = 0; I < 8; ++I)
        Bytes[I] = uint8_t(ToCp1252Char(Text.at(I)));
}

void PackSN(const QString &SN, uint16_t &SW1, uint16_t &SW2, uint16_t &SW3, uint16_t &SW4) {
    uint8_t Bytes[8];
    PackSN(SN, Bytes);
    // Low byte first: a serial starting with G0 has the bytes 0x47 and 0x30 and gives the word
    // 0x3047.
    SW1 = uint16_t(Bytes[0] | Bytes[1] << 8);
    SW2 = uint16_t(Bytes[2] | Bytes[3] << 8);
    SW3 = uint16_t(Bytes[4] | Bytes[5] << 8);
    SW4 = uint16_t(Bytes[6] | Bytes[7] << 8);
}

QString UnpackSN(uint16_t W1, uint16_t W2, uint16_t W3, uint16_t W4) {
    (void)W4;
    // The fourth word holds the fixed A0 that PackSN adds, so it takes no part in the text.
    QString Text;
    for (uint16_t Word : {W1, W2, W3})
        for (int Byte : {Word & 0xFF, Word >> 8})
            Text += Byte == 0 ? QChar(u'0') : FromCp1252Char(uint8_t(Byte));
    return Text;
}

QString UnpackSN(const uint8_t (&Bytes)[8]) {
    return UnpackSN(uint16_t(Bytes[0] | Bytes[1] << 8), uint16_t(Bytes[2] | Bytes[3] << 8),
                    uint16_t(Bytes[4] | Bytes[5] << 8), uint16_t(Bytes[6] | Bytes[7] << 8));
}

QString CarSerial(int Group, int Car) {
    // Group 1 and car 2 give G01_C2A0. PackSN keeps the first six characters and adds A0 itself,
    // so the packed bytes spell the same text.
    return QStringLiteral("G%1_C%2A0").arg(Group, 2, 10, QLatin1Char('0')).arg(Car);
}

void PackCode(const QString &Value, uint16_t (&Words)[4]) {
    // The digits are merged in with OR below, so the words have to start at zero; places without a
    // character then stay unused.
    for (uint16_t &W : Words)
        W = 0;
    const int Count = std::min<int>(int(Value.size()), 16);
    for (int I = 0; I < Count; ++I)
        Words[I / 4] |= uint16_t(DialNibble(Value.at(I)) << (12 - 4 * (I % 4)));
}

void PackCode(const QString &Value, uint16_t &W1, uint16_t &W2, uint16_t &W3, uint16_t &W4) {
    uint16_t Words[4];
    PackCode(Value, Words);
    W1 = Words[0], W2 = Words[1], W3 = Words[2], W4 = Words[3];
}

QString UnpackCode(uint16_t W1, uint16_t W2, uint16_t W3, uint16_t W4) {
    QString Text;
    // Unused nibbles add nothing wherever they stand, so a gap inside the number closes up when
    // read.
    for (uint16_t Word : {W1, W2, W3, W4})
        for (int Shift = 12; Shift >= 0; Shift -= 4)
            Text += DialText(uint16_t((Word >> Shift) & 0xF));
    return Text;
}

QString UnpackCode(const uint16_t (&Words)[4]) {
    return UnpackCode(Words[0], Words[1], Words[2], Words[3]);
}

void PackRemote(const QString &Code, uint16_t (&Words)[2]) {
    // Shorter codes are read with leading zeros, as the edit shows them.
    const QString Text = Code.left(5).rightJustified(5, QLatin1Char('0'));
    int Digits[5];
    for (int I = 0; I < 5; ++I) {
        const QChar Ch = Text.at(I);
        // Limited to ASCII because isDigit also accepts digits of other scripts, whose distance
        // from '0' would not fit a nibble.
        const QChar Digit = Ch.isDigit() && Ch.unicode() < 128 ? Ch : DefaultRemoteCode.at(I);
        Digits[I] = Digit.unicode() - '0';
    }
    // Unlike dial numbers, a zero is stored here as nibble 0: the code 123 becomes 00123 and gives
    // 0x0012 and 0x3C00.
    Words[0] = uint16_t(Digits[0] << 12 | Digits[1] << 8 | Digits[2] << 4 | Digits[3]);
    Words[1] = uint16_t(Digits[4] << 12 | 0x0C00);
}

int UnpackRemote(const uint16_t (&Words)[2]) {
    const uint16_t Nibbles[5] = {uint16_t(Words[0] >> 12), uint16_t((Words[0] >> 8) & 0xF),
                                 uint16_t((Words[0] >> 4) & 0xF), uint16_t(Words[0] & 0xF),
                                 uint16_t(Words[1] >> 12)};
    QString Text;
    // Zero is accepted both as nibble 0, the way PackRemote writes it, and as the dial form 10. An
    // 11 turns into a star, which makes the conversion fail and yields the default code.
    for (uint16_t N : Nibbles)
        Text += N == 0 ? QStringLiteral("0") : DialText(N);
    bool Ok = false;
    const int Value = Text.toInt(&Ok);
    return Ok && !Text.isEmpty() ? Value : DefaultRemoteCode.toInt();
}

QString RemoteText(int Code) {
    return QStringLiteral("%1").arg(Code, 5, 10, QLatin1Char('0'));
}

void SetUSBAccessCode(TSetUp4 &SU4, uint32_t Code) {
    SU4.AD_KeyL = uint16_t(Code & 0xFFFF);
    SU4.AD_KeyH = uint16_t(Code >> 16);
}

uint32_t USBAccessCode(const TSetUp4 &SU4) {
    // The unsigned factor keeps a high word of 32768 or more from overflowing int. A code of 70000
    // is held as 4464 low and 1 high.
    return uint32_t(SU4.AD_KeyL) + 65536u * SU4.AD_KeyH;
}

int FirmwareWord(double Version) {
    // Rounding matters because the product can fall just short: 4.35 x 100 is slightly under 435
    // in binary and would be cut to 434.
    return int(std::lround(Version * 100.0));
}

void DefaultSetUp4(TSetUp4 &SU4, int Group, int Car, int FirmwareVer) {
    // Clears the third and fourth phone numbers too, which get no value below.
    std::memset(&SU4, 0, sizeof(SU4));
    PackSN(CarSerial(Group, Car), SU4.SN);
    SU4.HardwareVer = 5;
    SU4.FirmwareVer = uint16_t(FirmwareVer);
    SU4.SetupVer = 2;
    SU4.Validated = 0;
    SU4.RingDelay = 2;
    SU4.Sensitivity = 10;
    SU4.Speaker_Vol = 10;
    SU4.Mic_Vol = 14;
    SU4.Min_Dig_Time = 1;
    // Sets bits 0, 2, 3, 6, 7, 8, 10 and 11; FlagParams gives their meanings.
    SU4.SU_Flag1 = 0x0DCD;
    SU4.SU_SyPrVol = 50;
    SU4.SU_XWaitingVol = 80;
    SU4.SU_AD_TO = 600;
    SU4.SU_AD_MAX = 1;
    SU4.SU_P_DType = 1;
    SU4.SU_ExNo = uint16_t(Car);
    // Stored form, not the editor value: 240 x 20. These words have to agree with the Default
    // column of WordParams, as SU_AD_TO 600 = 40 x 15 does.
    SU4.SU_TimeOut = 4800;
    SU4.SU_TTVol = 50;
    SU4.SU_DLoops = 3;
    SU4.SU_TT_ON = 150;
    SU4.SU_TT_VOL = 50;
    SU4.BackColorIdx = 0;
    SU4.SU_Ann_Loops = 5;
    // A seven-digit placeholder number beginning with two zeros.
    SU4.SU_PhoneNo1[0] = 0xAA12;
    SU4.SU_PhoneNo1[1] = 0x3450;
    PackCode(DefaultServiceNumber, SU4.SU_PhoneNo2);
    PackRemote(DefaultRemoteCode, SU4.SU_Remote);
    SetUSBAccessCode(SU4, 8069);
    SU4.ELU_Duty = 8;
    SU4.LT_DueDate = 0;
    SU4.SU_Flag2 = 0;
    SU4.Controller = 1;
    SU4.PIVol = 50;
    SU4.AltFlags = 0;
    SU4.TTIn_Scale = 16;
    // The tail is filled with 0xFF here, while SetUp2FromSetUp4 leaves its own at zero.
    std::memset(SU4.Other, 0xFF, sizeof(SU4.Other));
}

TSetUp SetUpFromSetUp4(const TSetUp4 &SU4) {
    TSetUp SU;
    // Works because both structs begin with the same field list; a field added to just one of them
    // before byte 102 would shift what is copied.
    std::memcpy(&SU, &SU4, sizeof(SU));
    // The version words are replaced after the copy, which would otherwise overwrite them.
    SU.HardwareVer = 1;
    SU.FirmwareVer = 309;
    SU.SetupVer = 1;
    return SU;
}

TSetUp2 SetUp2FromSetUp4(const TSetUp4 &SU4) {
    TSetUp2 SU2;
    // Clears Other along with the named words.
    std::memset(&SU2, 0, sizeof(SU2));
    SU2.Count = 3;
    SU2.PIVol = SU4.PIVol;
    SU2.AltFlags = SU4.AltFlags;
    SU2.TTIn_Scale = SU4.TTIn_Scale;
    return SU2;
}
