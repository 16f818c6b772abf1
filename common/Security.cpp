/*
 * Adds to every byte the current key position and the key byte there, modulo 256, stepping through
 * the key and wrapping at its end. The start position goes out as the first byte, which tells
 * DecBytes where to begin subtracting.
 */
#include "common/Security.h"

#include <QRandomGenerator>
#include <atomic>

namespace {
// Instances are counted; the random source is seeded by the first one of a run.
std::atomic<int> InstanceCount{0};
QRandomGenerator Random;
} // namespace

TASecurity::TASecurity() {
    if (InstanceCount.fetch_add(1) == 0)
        Random.seed(QRandomGenerator::system()->generate());
}

TASecurity::~TASecurity() {
    InstanceCount.fetch_sub(1);
}

// Positions count from 1. With key "AB", Start 1 and input "C" the output is 0x01, 0x85 (0x43 + 1
// + 0x41).
QByteArray TASecurity::EncBytesAt(const QByteArray &In, int Start) const {
    if (In.isEmpty() || !HasKey())
        return {};
    const int L = int(FKey.size());
    int P = Start;
    QByteArray Out;
    Out.reserve(In.size() + 1);
    Out.append(char(P));
    for (char B : In) {
        Out.append(char(
            (static_cast<unsigned char>(B) + P + static_cast<unsigned char>(FKey[P - 1])) & 0xFF));
        if (++P > L)
            P = 1;
    }
    return Out;
}

QByteArray TASecurity::EncBytes(const QByteArray &In) const {
    if (!HasKey())
        return {};
    // bounded gives 0 to size - 2, so the start is 1 to size - 1; HasKey keeps its argument above
    // zero.
    return EncBytesAt(In, 1 + int(Random.bounded(quint32(FKey.size() - 1))));
}

QByteArray TASecurity::DecBytes(const QByteArray &In) const {
    if (In.size() <= 1 || !HasKey())
        return {};
    const int L = int(FKey.size());
    int P = static_cast<unsigned char>(In[0]);
    if (P < 1 || P > L)
        return {}; // not written with this key
    QByteArray Out;
    Out.reserve(In.size() - 1);
    for (qsizetype I = 1; I < In.size(); ++I) {
        Out.append(
            char((static_cast<unsigned char>(In[I]) - P - static_cast<unsigned char>(FKey[P - 1])) &
                 0xFF));
        if (++P > L)
            P = 1;
    }
    return Out;
}
