/*
 * Builds drive entries and repeatable bytes for the media tests, and runs the external FAT tools
 * on image files. The label reader and the image check both go through RunForTest, which merges a
 * tool's two output streams and folds a failed start, a timeout and a crash into -1, so a caller
 * has one number to compare.
 */
#include "tests/media/MediaTestSupport.h"

#include "media/TAShell.h"

#include <QProcess>
#include <QRandomGenerator>

TDriveInfo Stick(const QString &Id, const QString &Label, const QString &Device) {
    TDriveInfo D;
    D.Id = Id;
    D.Label = Label;
    // The LL suffix keeps the shift in 64 bits: the result, 8589934592, does not fit a 32-bit int.
    D.Size = 8LL << 30;
    D.FatType = QStringLiteral("FAT32");
    D.Removable = true;
    D.Device = Device.isEmpty() ? QStringLiteral("/dev/") + Id : Device;
    D.Disk = Id.left(3);
    return D;
}

int RunForTest(const QString &Tool, const QStringList &Args, QString *Output) {
    QProcess P;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("MTOOLS_SKIP_CHECK"), QStringLiteral("1"));
    P.setProcessEnvironment(Env);
    P.setProcessChannelMode(QProcess::MergedChannels);
    P.start(FindTool(Tool), Args);
    if (!P.waitForFinished(60000))
        return -1;
    if (Output)
        *Output = QString::fromLocal8Bit(P.readAll());
    return P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1;
}

QString MlabelOf(const QString &Image) {
    QString Out;
    RunForTest(QStringLiteral("mlabel"),
               {QStringLiteral("-s"), QStringLiteral("-i"), Image, QStringLiteral("::")}, &Out);
    Out = Out.trimmed();
    if (Out.contains(QStringLiteral("has no label")))
        return {};
    // Takes everything after the first marker; output without the marker, as from a failed run,
    // also gives an empty label.
    return Out.section(QStringLiteral("Volume label is "), 1).trimmed();
}

bool FsckClean(const QString &Image, QString *Report) {
    return RunForTest(QStringLiteral("fsck.fat"), {QStringLiteral("-n"), Image}, Report) == 0;
}

QByteArray Noise(int Size, quint32 Seed) {
    QByteArray Bytes(Size, Qt::Uninitialized);
    QRandomGenerator Gen(Seed);
    for (char &B : Bytes)
        B = char(Gen.generate() & 0xFF);
    return Bytes;
}
