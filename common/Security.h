#pragma once
// TASecurity: the byte cipher of the enciphered settings files. Each output starts with a random
// key position, so the same input is stored differently every time.
#include <QByteArray>
#include <QString>

class TASecurity {
public:
    TASecurity();
    ~TASecurity();
    void SetKey(const QString &Key) { FKey = Key.toLatin1(); }
    bool HasKey() const { return FKey.size() >= 2; }

    // n input bytes give n + 1 output bytes; empty input gives empty output.
    QByteArray EncBytes(const QByteArray &In) const;
    // The reverse; an input of at most one byte gives empty output.
    QByteArray DecBytes(const QByteArray &In) const;
    // Enciphers with a given start position (1 .. key length - 1), for byte-exact checks.
    QByteArray EncBytesAt(const QByteArray &In, int Start) const;

private:
    QByteArray FKey;
};
