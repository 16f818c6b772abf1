/*
 * Converts text to single bytes and back, one character at a time. Both directions share one table
 * for 0x80..0x9F and take other bytes as equal to their code points, so each byte survives a round
 * trip.
 */
#include "common/CodePage.h"

#include <array>

namespace {
// Unicode code points of the bytes 0x80..0x9F; 0 marks the five unused positions, which map to
// the C1 control characters of the same value.
constexpr std::array<char16_t, 32> HighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
} // namespace

QChar FromCp1252Char(unsigned char Byte) {
    if (Byte >= 0x80 && Byte <= 0x9F) {
        const char16_t Code = HighControls[Byte - 0x80];
        return QChar(Code != 0 ? Code : char16_t(Byte));
    }
    return QChar(char16_t(Byte));
}

char ToCp1252Char(QChar Ch) {
    const char16_t Code = Ch.unicode();
    if (Code < 0x80 || (Code >= 0xA0 && Code <= 0xFF))
        return char(Code);
    // Searches the table in reverse: U+20AC is found at index 0 and gives 0x80, while U+0081
    // matches the unused position 1 and gives 0x81.
    for (int I = 0; I < int(HighControls.size()); ++I) {
        const char16_t Mapped = HighControls[I] != 0 ? HighControls[I] : char16_t(0x80 + I);
        if (Mapped == Code)
            return char(0x80 + I);
    }
    return '?';
}

// Gives one byte per UTF-16 unit, so a character stored as a surrogate pair becomes two '?'.
QByteArray ToCp1252(const QString &Text) {
    QByteArray Out;
    Out.reserve(Text.size());
    for (QChar Ch : Text)
        Out.append(ToCp1252Char(Ch));
    return Out;
}

QString FromCp1252(const QByteArray &Bytes) {
    QString Out;
    Out.reserve(Bytes.size());
    for (char B : Bytes)
        Out.append(FromCp1252Char(static_cast<unsigned char>(B)));
    return Out;
}
