#include "serial/KP77Message.h"

#include <QByteArray>

namespace {
uint8_t CountByte(const QList<int> &Counts, int Index) {
    const int Count = Index < Counts.size() ? Counts[Index] : 1;
    return uint8_t((Count >= 1 && Count <= 127 ? Count : 1) | 0x80);
}
} // namespace

TKP77Message BuildKP77Message(const QList<int> &FaultCounts, const QList<int> &AlarmCounts,
                              const QDateTime &Stamp, bool AllowDaylightSaving) {
    TKP77Message M{};
    for (int I = 0; I < KP77EventCount; ++I) {
        M[size_t(I)] = CountByte(FaultCounts, I);
        M[size_t(12 + I)] = CountByte(AlarmCounts, I);
    }
    const QDate Date = Stamp.date();
    const QTime Time = Stamp.time();
    M[24] = uint8_t(Time.minute() | 0x80);
    M[25] = uint8_t(Time.hour() | 0x80);
    M[26] = uint8_t((Date.dayOfWeek() % 7 + 1) | 0x80);
    M[27] = uint8_t(Date.day() | 0x80);
    M[28] = uint8_t(Date.month() | (AllowDaylightSaving ? 0xC0 : 0x80));
    // The year's digits from its four-digit decimal text.
    const QString Year = QString::number(Date.year()).rightJustified(4, QLatin1Char('0'));
    for (int I = 0; I < 4; ++I)
        M[size_t(29 + I)] = uint8_t((Year[Year.size() - 1 - I].digitValue() & 0x7F) | 0x80);
    return M;
}

QString KP77EventItem(int EventNo, int Count) {
    return QString::number(EventNo) + QStringLiteral(" - ") + QString::asprintf("%.3d", Count);
}

int KP77ItemCount(const QString &Item) {
    bool Ok = false;
    const int Count = Item.right(3).trimmed().toInt(&Ok);
    return Ok ? Count : 1;
}

QStringList KP77DefaultItems() {
    QStringList Items;
    for (int I = 1; I <= KP77EventCount; ++I)
        Items.append(KP77EventItem(I, 1));
    return Items;
}

bool TMinuteAligner::Feed(const QDateTime &Reading) {
    const int Second = Reading.time().second();
    // After second 59 the next reading of a new minute ends the wait. Readings come many times a
    // second, so that is second 0; a stalled pass that skips second 0 still ends in this minute
    // instead of waiting for the next one.
    if (FSeen59 && Second < 59)
        return true;
    if (Second == 59)
        FSeen59 = true;
    return false;
}

bool IsKP77Request(const QByteArray &Chunk) {
    return !Chunk.isEmpty() && uint8_t(Chunk.back()) == KP77Request;
}
