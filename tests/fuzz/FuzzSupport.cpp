#include "tests/fuzz/FuzzSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace Fuzz {

namespace {
QTemporaryDir *Scratch = nullptr;
} // namespace

void Init() {
    static bool Done = false;
    if (Done)
        return;
    Done = true;
    static int Argc = 1;
    static char Name[] = "fuzz";
    static char *Argv[] = {Name, nullptr};
    new QCoreApplication(Argc, Argv); // lives as long as the process
    // Pictures with absurd sizes are refused by the reader instead of filling the memory.
    QImageReader::setAllocationLimit(64);
    Scratch = new QTemporaryDir();
}

QString ScratchDir() {
    return Scratch->path();
}

QString WriteInput(const QString &Name, const QByteArray &Bytes) {
    const QString Path = Scratch->filePath(Name);
    QFile File(Path);
    if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate) || File.write(Bytes) != Bytes.size())
        Check(false, "the scratch file could not be written");
    return Path;
}

void Check(bool Holds, const char *What) {
    if (Holds)
        return;
    std::fprintf(stderr, "fuzz property broken: %s\n", What);
    std::abort();
}

} // namespace Fuzz
