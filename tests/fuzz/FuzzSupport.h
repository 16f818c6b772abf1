#pragma once
// Shared pieces of the fuzz targets. Each target is one LLVMFuzzerTestOneInput that hands its
// input to one parser of the program the way the program gets such bytes: straight from memory
// where the parser takes bytes, through a scratch file where it reads a path.
//
// Use:
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
//       Fuzz::Init();
//       const QByteArray In = Fuzz::Bytes(Data, Size);
//       ParseSomething(In, ...);
//       return 0;
//   }
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace Fuzz {

inline QByteArray Bytes(const uint8_t *Data, size_t Size) {
    return QByteArray(reinterpret_cast<const char *>(Data), qsizetype(Size));
}

// Creates the application object and the scratch folder once per process.
void Init();
// The scratch folder (removed when the process ends).
QString ScratchDir();
// Writes Bytes to a file of the scratch folder and returns its path.
QString WriteInput(const QString &Name, const QByteArray &Bytes);

// Aborts with the message when a property every input must keep does not hold.
void Check(bool Holds, const char *What);

} // namespace Fuzz
