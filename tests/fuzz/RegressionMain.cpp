// The regression runner of a fuzz target: feeds every file named on the command line, or found
// in a folder named there, to LLVMFuzzerTestOneInput once, in name order. A crash, a hang (the
// test's time-out) or a sanitizer report fails the run; otherwise it prints how many inputs ran.
// The same source file built with -fsanitize=fuzzer instead gives the libFuzzer binary.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size);

int main(int argc, char **argv) {
    QStringList Files;
    for (int I = 1; I < argc; ++I) {
        const QString Arg = QString::fromLocal8Bit(argv[I]);
        if (QFileInfo(Arg).isDir()) {
            const QDir Dir(Arg);
            for (const QString &Name : Dir.entryList(QDir::Files, QDir::Name))
                Files << Dir.filePath(Name);
        } else {
            Files << Arg;
        }
    }
    if (Files.isEmpty()) {
        std::fprintf(stderr, "usage: %s CORPUS-FOLDER-OR-FILE...\n", argv[0]);
        return 2;
    }
    for (const QString &Path : Files) {
        QFile File(Path);
        if (!File.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(Path));
            return 2;
        }
        const QByteArray Bytes = File.readAll();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(Bytes.constData()),
                               size_t(Bytes.size()));
    }
    std::printf("%lld inputs ran\n", static_cast<long long>(Files.size()));
    return 0;
}
