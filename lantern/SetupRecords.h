#pragma once
// The binary setup records a QV-64 lantern-line unit reads from its card: the identity record
// (ID.DAT), the 512-byte settings record (SETUP.CFG), the 102-byte record older firmware reads
// (SETUP.DAT), the second record (SETUP2.DAT) and its older layout, plus the packing rules for
// the serial, the dial numbers and the access codes. All numbers are little-endian words.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

// Identity record, 144 bytes: four length-prefixed short strings.
struct TIDRec {
    uint8_t Car[41];    // site name of the car, up to 40 characters
    uint8_t City[41];   // street address, up to 40
    uint8_t Dealer[31]; // up to 30
    uint8_t ID[31];     // state elevator identifier, up to 30

    void Clear();
    QString GetCar() const;
    QString GetCity() const;
    QString GetDealer() const;
    QString GetID() const;
    // Texts longer than the field are cut; characters outside Windows-1252 become '?'.
    void SetCar(const QString &Text);
    void SetCity(const QString &Text);
    void SetDealer(const QString &Text);
    void SetID(const QString &Text);

    QByteArray ToBytes() const;
    bool FromBytes(const QByteArray &Bytes); // false unless exactly 144 bytes
};

// The fields shared by SETUP.DAT and the first 102 bytes of SETUP.CFG.
#define PLV_SETUP_COMMON_FIELDS                                                                    \
    uint8_t SN[8];                                                                                 \
    uint16_t HardwareVer, FirmwareVer, SetupVer, Validated, RingDelay, Sensitivity, Speaker_Vol,   \
        Mic_Vol, Min_Dig_Time, SU_Flag1, SU_SyPrVol, SU_XWaitingVol, SU_AD_TO, SU_AD_MAX,          \
        SU_P_DType, SU_ExNo, SU_TimeOut, SU_TTVol, SU_DLoops, SU_TT_ON, SU_TT_VOL, BackColorIdx,   \
        SU_Ann_Loops;                                                                              \
    uint16_t SU_PhoneNo1[4], SU_PhoneNo2[4], SU_PhoneNo3[4], SU_PhoneNo4[4];                       \
    uint16_t SU_Remote[2];                                                                         \
    uint16_t AD_KeyL, AD_KeyH, ELU_Duty, LT_DueDate, SU_Flag2, Controller;

// Current settings record, 512 bytes (SETUP.CFG).
struct TSetUp4 {
    PLV_SETUP_COMMON_FIELDS
    uint16_t PIVol, AltFlags, TTIn_Scale;
    uint8_t Other[404];

    QByteArray ToBytes() const;
    bool FromBytes(const QByteArray &Bytes); // false unless exactly 512 bytes
};

// Settings record of older firmware, 102 bytes (SETUP.DAT).
struct TSetUp {
    PLV_SETUP_COMMON_FIELDS

    QByteArray ToBytes() const;
    bool FromBytes(const QByteArray &Bytes);
};
#undef PLV_SETUP_COMMON_FIELDS

// Second record, 102 bytes (SETUP2.DAT).
struct TSetUp2 {
    uint16_t Count, PIVol, AltFlags, TTIn_Scale;
    uint8_t Other[94];

    QByteArray ToBytes() const;
    bool FromBytes(const QByteArray &Bytes);
};

// SETUP2.DAT as older units wrote it (read only).
struct TSetUp2Old {
    uint16_t Count, EnunVol, V2Hdw, AltFlags, TTIn_Scale;
    uint8_t Other[92];

    QByteArray ToBytes() const;
    bool FromBytes(const QByteArray &Bytes);
};

static_assert(sizeof(TIDRec) == 144);
static_assert(sizeof(TSetUp4) == 512);
static_assert(sizeof(TSetUp) == 102);
static_assert(sizeof(TSetUp2) == 102);
static_assert(sizeof(TSetUp2Old) == 102);
static_assert(offsetof(TSetUp4, SU_PhoneNo1) == 54 && offsetof(TSetUp4, SU_Remote) == 86 &&
              offsetof(TSetUp4, Controller) == 100 && offsetof(TSetUp4, TTIn_Scale) == 106 &&
              offsetof(TSetUp4, Other) == 108);

// Serial text: the first six characters, padded with blanks, then "A0"; the eight characters
// in order are the eight bytes of SN (each word low byte first).
void PackSN(const QString &SN, uint16_t &SW1, uint16_t &SW2, uint16_t &SW3, uint16_t &SW4);
void PackSN(const QString &SN, uint8_t (&Bytes)[8]);
// The six characters of the first three words; a zero byte reads as "0".
QString UnpackSN(uint16_t W1, uint16_t W2, uint16_t W3, uint16_t W4);
QString UnpackSN(const uint8_t (&Bytes)[8]);
// "G" + group as two digits + "_C" + car + "A0".
QString CarSerial(int Group, int Car);

// Dial text: up to 16 characters, one nibble each, "1"-"9" as 1-9, "0" as 10, "*" as 11, any
// other character as 0; the first character of each word in its highest nibble.
void PackCode(const QString &Value, uint16_t &W1, uint16_t &W2, uint16_t &W3, uint16_t &W4);
void PackCode(const QString &Value, uint16_t (&Words)[4]);
// Zero nibbles and 12-15 give no character.
QString UnpackCode(uint16_t W1, uint16_t W2, uint16_t W3, uint16_t W4);
QString UnpackCode(const uint16_t (&Words)[4]);

// The unit's five-digit setup access code (SU_Remote). A character that is not a digit counts as
// the digit of the default code in its place.
inline const QString DefaultRemoteCode = QStringLiteral("46917");
void PackRemote(const QString &Code, uint16_t (&Words)[2]);
// The five digits as a number (zero nibbles read as 0); the default code when not a number.
int UnpackRemote(const uint16_t (&Words)[2]);
// Five characters with leading zeros, as the access code edit shows it.
QString RemoteText(int Code);

// The 32-bit USB access code 0-99999999 in AD_KeyL / AD_KeyH.
void SetUSBAccessCode(TSetUp4 &SU4, uint32_t Code);
uint32_t USBAccessCode(const TSetUp4 &SU4);

// The 13-digit service number a new car dials as its second alert number.
inline const QString DefaultServiceNumber = QStringLiteral("1800555010123");

// Defaults of a new car (group and car number, firmware version x 100).
void DefaultSetUp4(TSetUp4 &SU4, int Group, int Car, int FirmwareVer);
// SETUP.DAT from SETUP.CFG: bytes 0-101, with HardwareVer 1, FirmwareVer 309, SetupVer 1.
TSetUp SetUpFromSetUp4(const TSetUp4 &SU4);
// SETUP2.DAT from SETUP.CFG: Count 3 and the three copied words, the rest zero.
TSetUp2 SetUp2FromSetUp4(const TSetUp4 &SU4);

// TTIn_Scale outside 8-32 is read as 16.
inline uint16_t SaneTTInScale(uint16_t Value) {
    return Value < 8 || Value > 32 ? 16 : Value;
}
// Firmware version x 100, rounded to the nearest integer.
int FirmwareWord(double Version);
