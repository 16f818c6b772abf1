// Archives are read and written through the program's own buffered file source and sink; what
// lands on disk must be exactly what libzip's own file source and writer make of the same
// entries.
#include "common/ZipWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zip.h>

namespace {

QByteArray ReadAll(const QString &Path) {
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

void Write(const QString &Path, const QByteArray &Bytes) {
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile F(Path);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    ASSERT_EQ(F.write(Bytes), Bytes.size());
}

// Pseudo-random bytes: a stored picture that does not compress.
QByteArray Noise(qsizetype Size, quint32 Seed) {
    QByteArray Bytes(Size, Qt::Uninitialized);
    for (char &B : Bytes) {
        Seed = Seed * 1664525u + 1013904223u;
        B = char(Seed >> 24);
    }
    return Bytes;
}

// Small and large entries, stored and deflated, empty ones, one that deflating makes larger, a
// name in UTF-8, a read-only file and one dated before 1980, and pieces larger than the sink's
// buffer, so that the headers libzip goes back to lie both in and before what is buffered.
TEST(ZipWriter, ANewArchiveIsByteForByteWhatLibzipWrites) {
    QTemporaryDir Dir;
    const QString Files = Dir.filePath(QStringLiteral("files"));
    const QList<QPair<QString, QByteArray>> Entries = {
        {QStringLiteral("SITE/1/1/SETUP.DAT"), QByteArray(512, 'S')},
        {QStringLiteral("SITE/1/1/EMPTY.TXT"), QByteArray()},
        {QStringLiteral("SOURCE.ADS/C001.PNG"), Noise(9 << 20, 1)},
        {QStringLiteral("SITE/1/1/PIS.DB"), QByteArray(3 << 20, 'p')},
        {QStringLiteral("SOURCE.ADS/C002.JPG"), Noise(3 << 20, 2)},
        {QStringLiteral("SOURCE.ADS/C003.PNG"), Noise(1000, 3)},
        {QStringLiteral("SOURCE.ADS/EMPTY.PNG"), QByteArray()},
        {QStringLiteral("SITE/1/1/NOISE.WAV"), Noise(70000, 5)},
        {QStringLiteral("SITE/Bâtiment Nord/ÉTAGE.DAT"), QByteArray(300, 'e')},
        {QStringLiteral("SITE/1/1/READONLY.DAT"), QByteArray(40, 'r')},
        {QStringLiteral("SITE/1/1/OLD.DAT"), QByteArray(40, 'o')},
    };
    for (const auto &[Name, Bytes] : Entries)
        Write(Files + QLatin1Char('/') + Name, Bytes);
    ASSERT_TRUE(QFile::setPermissions(Files + QStringLiteral("/SITE/1/1/READONLY.DAT"),
                                      QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    {
        QFile Old(Files + QStringLiteral("/SITE/1/1/OLD.DAT"));
        ASSERT_TRUE(Old.open(QIODevice::ReadWrite));
        ASSERT_TRUE(Old.setFileTime(QDateTime(QDate(1975, 6, 1), QTime(12, 0)),
                                    QFileDevice::FileModificationTime));
    }
    // Every entry here is one the program writes without libzip.
    QList<TNewZipEntry> New;
    for (const auto &[Name, Bytes] : Entries)
        New.append({Files + QLatin1Char('/') + Name, Name.toUtf8(), Name.endsWith(".PNG")});
    EXPECT_TRUE(CanWriteNewZip(New));

    const auto MakeArchive = [&](const QString &Path, bool Create) {
        QString Err;
        TZipWriter Zip;
        EXPECT_TRUE(Zip.Open(Path, Create, Err)) << Err.toStdString();
        for (const auto &[Name, Bytes] : Entries)
            EXPECT_TRUE(Zip.AddFile(Files + QLatin1Char('/') + Name, Name, Err))
                << Err.toStdString();
        EXPECT_TRUE(Zip.Close(Err)) << Err.toStdString();
    };
    // libzip alone, with the same choice of stored and deflated entries.
    const QString ByLibzip = Dir.filePath(QStringLiteral("libzip.zip"));
    int Error = 0;
    zip_t *Zip = zip_open(QFile::encodeName(ByLibzip).constData(), ZIP_CREATE, &Error);
    ASSERT_TRUE(Zip);
    for (const auto &[Name, Bytes] : Entries) {
        const QByteArray Source = QFile::encodeName(Files + QLatin1Char('/') + Name);
        const zip_int64_t Index =
            zip_file_add(Zip, Name.toUtf8().constData(),
                         zip_source_file(Zip, Source.constData(), 0, -1), ZIP_FL_ENC_UTF_8);
        ASSERT_GE(Index, 0);
        const bool Store =
            Name.endsWith(QStringLiteral(".PNG")) || Name.endsWith(QStringLiteral(".JPG"));
        Q_UNUSED(Bytes);
        zip_set_file_compression(Zip, zip_uint64_t(Index), Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 Store ? 0 : 1);
    }
    ASSERT_EQ(zip_close(Zip), 0);
    // The program's, over an older archive; and the same opened for update.
    const QString Buffered = Dir.filePath(QStringLiteral("buffered.zip"));
    Write(Buffered, "an older archive, replaced");
    MakeArchive(Buffered, true);
    const QString Updated = Dir.filePath(QStringLiteral("updated.zip"));
    MakeArchive(Updated, false);

    const QByteArray Expected = ReadAll(ByLibzip);
    ASSERT_GT(Expected.size(), 12 << 20);
    EXPECT_TRUE(ReadAll(Buffered) == Expected);
    EXPECT_TRUE(ReadAll(Updated) == Expected);
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files).size(), 3) << "a temporary file was left";
    struct stat St {};
    ASSERT_EQ(::stat(QFile::encodeName(Buffered).constData(), &St), 0);
    const mode_t Mask = ::umask(022);
    ::umask(Mask);
    EXPECT_EQ(St.st_mode & 0777, 0666 & ~Mask);

    // Entries added later to the new archive keep what it holds.
    QString Err;
    TZipWriter More;
    ASSERT_TRUE(More.Open(Buffered, false, Err)) << Err.toStdString();
    EXPECT_EQ(More.FileCount(), int(Entries.size()));
}

// A failed write leaves the archive that was there and no temporary file.
TEST(ZipWriter, AnArchiveThatCannotBeWrittenLeavesTheOldOne) {
    QTemporaryDir Dir;
    const QString Archive = Dir.filePath(QStringLiteral("site.zip"));
    Write(Archive, "the old archive");
    const QString Source = Dir.filePath(QStringLiteral("gone.dat"));
    Write(Source, "soon gone");
    QString Err;
    TZipWriter Zip;
    ASSERT_TRUE(Zip.Open(Archive, true, Err)) << Err.toStdString();
    ASSERT_TRUE(Zip.AddFile(Source, QStringLiteral("gone.dat"), Err)) << Err.toStdString();
    QFile::remove(Source);
    EXPECT_FALSE(Zip.Close(Err));
    EXPECT_FALSE(Err.isEmpty());
    EXPECT_EQ(ReadAll(Archive), QByteArray("the old archive"));
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("site.zip")});
}

// A write the file system refuses half way (here: the file size limit) fails the archive, with
// the old one kept and no temporary file left.
TEST(ZipWriter, AWriteRefusedHalfWayLeavesTheOldArchive) {
    QTemporaryDir Dir;
    const QString Archive = Dir.filePath(QStringLiteral("site.zip"));
    Write(Archive, "the old archive");
    const QString Source = Dir.filePath(QStringLiteral("C001.PNG"));
    Write(Source, Noise(12 << 20, 4));
    rlimit Old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &Old), 0);
    const auto OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit Small = Old;
    Small.rlim_cur = 6 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &Small), 0);
    QString Err;
    bool Closed = true;
    {
        TZipWriter Zip;
        EXPECT_TRUE(Zip.Open(Archive, true, Err)) << Err.toStdString();
        EXPECT_TRUE(Zip.AddFile(Source, QStringLiteral("C001.PNG"), Err)) << Err.toStdString();
        Closed = Zip.Close(Err);
    }
    ::setrlimit(RLIMIT_FSIZE, &Old);
    std::signal(SIGXFSZ, OldHandler);
    EXPECT_FALSE(Closed);
    EXPECT_FALSE(Err.isEmpty());
    EXPECT_EQ(ReadAll(Archive), QByteArray("the old archive"));
    QStringList Left = QDir(Dir.path()).entryList(QDir::Files);
    Left.sort();
    EXPECT_EQ(Left, (QStringList{QStringLiteral("C001.PNG"), QStringLiteral("site.zip")}));
}

// A rename that fails puts nothing in place: here the archive's name is taken by a folder. The
// folder is untouched and no temporary file is left.
TEST(ZipWriter, AFailedRenameLeavesWhatWasThereAndNoTemporaryFile) {
    QTemporaryDir Dir;
    const QString Archive = Dir.filePath(QStringLiteral("site.zip"));
    ASSERT_TRUE(QDir().mkpath(Archive + QStringLiteral("/inside")));
    const QString Source = Dir.filePath(QStringLiteral("C001.PNG"));
    Write(Source, Noise(2 << 20, 8));
    QString Err;
    TZipWriter Zip;
    ASSERT_TRUE(Zip.Open(Archive, true, Err)) << Err.toStdString();
    ASSERT_TRUE(Zip.AddFile(Source, QStringLiteral("C001.PNG"), Err)) << Err.toStdString();
    EXPECT_FALSE(Zip.Close(Err));
    EXPECT_FALSE(Err.isEmpty());
    EXPECT_TRUE(QFileInfo(Archive + QStringLiteral("/inside")).isDir());
    EXPECT_EQ(QDir(Dir.path()).entryList({QStringLiteral("site.zip.*")}, QDir::Files),
              QStringList());
}

// A file that grows or shrinks after it was added fails the archive: its entry would not hold
// what its header says. The old archive stays and no temporary file is left.
TEST(ZipWriter, AFileChangedBeforeTheArchiveIsWrittenFailsIt) {
    constexpr qsizetype Size = qsizetype(40) << 20; // written in more than one batch
    for (const qsizetype Now : {Size - 1, Size + 1}) {
        SCOPED_TRACE(Now);
        QTemporaryDir Dir;
        const QString Archive = Dir.filePath(QStringLiteral("site.zip"));
        Write(Archive, "the old archive");
        const QString Source = Dir.filePath(QStringLiteral("C001.PNG"));
        Write(Source, Noise(Size, 6));
        QString Err;
        TZipWriter Zip;
        ASSERT_TRUE(Zip.Open(Archive, true, Err)) << Err.toStdString();
        ASSERT_TRUE(Zip.AddFile(Source, QStringLiteral("C001.PNG"), Err)) << Err.toStdString();
        // Changed once the first part of the archive is written.
        QFile F(Source);
        ASSERT_TRUE(F.open(QIODevice::ReadWrite));
        bool Resized = false;
        Zip.Close(Err, [&](int, int) {
            if (!Resized)
                Resized = F.resize(Now);
        });
        EXPECT_TRUE(Resized);
        EXPECT_TRUE(Err.contains(QStringLiteral("C001.PNG"))) << Err.toStdString();
        EXPECT_EQ(ReadAll(Archive), QByteArray("the old archive"));
        EXPECT_EQ(QDir(Dir.path()).entryList({QStringLiteral("site.zip.*")}, QDir::Files),
                  QStringList());
    }
}

// What only libzip writes as it does (a name with a control character, no entries at all) is
// still written by it: the archive is the one libzip makes, or refused as libzip refuses it.
TEST(ZipWriter, ArchivesOnlyLibzipWritesAreLeftToIt) {
    QTemporaryDir Dir;
    const QString Source = Dir.filePath(QStringLiteral("A.DAT"));
    Write(Source, QByteArray(100, 'a'));
    EXPECT_FALSE(CanWriteNewZip({}));
    EXPECT_FALSE(CanWriteNewZip({{Source, QByteArray("BAD\x01NAME.DAT"), false}}));
    EXPECT_FALSE(CanWriteNewZip({{Source, QByteArray("BAD\xFFNAME.DAT"), false}}));
    EXPECT_TRUE(CanWriteNewZip({{Source, QByteArray("GOOD.DAT"), false}}));
    // No entries: libzip writes no archive, and takes away one that was there.
    const QString Archive = Dir.filePath(QStringLiteral("empty.zip"));
    Write(Archive, "the old archive");
    QString Err;
    TZipWriter Empty;
    ASSERT_TRUE(Empty.Open(Archive, true, Err)) << Err.toStdString();
    EXPECT_TRUE(Empty.Close(Err)) << Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Archive));
}

// Progress climbs to every entry done, on the thread that closes the archive.
TEST(ZipWriter, ProgressReachesEveryEntryOnTheClosingThread) {
    QTemporaryDir Dir;
    QString Err;
    TZipWriter Zip;
    ASSERT_TRUE(Zip.Open(Dir.filePath(QStringLiteral("site.zip")), true, Err));
    for (int I = 0; I < 5; ++I) {
        const QString Source = Dir.filePath(QStringLiteral("C%1.PNG").arg(I));
        Write(Source, Noise(7 << 20, quint32(I)));
        ASSERT_TRUE(Zip.AddFile(Source, QFileInfo(Source).fileName(), Err)) << Err.toStdString();
    }
    QList<int> Seen;
    bool OtherThread = false;
    const Qt::HANDLE Closing = QThread::currentThreadId();
    ASSERT_TRUE(Zip.Close(Err, [&](int Done, int Total) {
        EXPECT_EQ(Total, 5);
        OtherThread = OtherThread || QThread::currentThreadId() != Closing;
        Seen << Done;
    })) << Err.toStdString();
    EXPECT_FALSE(OtherThread);
    ASSERT_GE(Seen.size(), 2);
    EXPECT_TRUE(std::is_sorted(Seen.begin(), Seen.end()));
    EXPECT_EQ(Seen.last(), 5);
}

// The writer a kill test below ends at a chosen step: run alone in a process of its own, it
// writes the archive PLV_ZIP_CHILD_ARCHIVE from the file PLV_ZIP_CHILD_SOURCE.
TEST(ZipWriterChild, WritesTheArchiveItIsGiven) {
    const QString Archive = qEnvironmentVariable("PLV_ZIP_CHILD_ARCHIVE");
    if (Archive.isEmpty())
        GTEST_SKIP() << "run by AKilledWriteLeavesTheOldArchiveWhole";
    QString Err;
    TZipWriter Zip;
    ASSERT_TRUE(Zip.Open(Archive, true, Err)) << Err.toStdString();
    ASSERT_TRUE(
        Zip.AddFile(qEnvironmentVariable("PLV_ZIP_CHILD_SOURCE"), QStringLiteral("C001.PNG"), Err))
        << Err.toStdString();
    ASSERT_TRUE(Zip.Close(Err)) << Err.toStdString();
}

// Killed while the archive's megabytes are written and at the rename that puts it in place, a
// write leaves the old archive whole (and its temporary file beside it, as libzip's own writer
// did); the next write replaces the archive.
TEST(ZipWriter, AKilledWriteLeavesTheOldArchiveWhole) {
    QTemporaryDir Dir;
    const QString Archive = Dir.filePath(QStringLiteral("site.zip"));
    const QString Source = Dir.filePath(QStringLiteral("C001.PNG"));
    Write(Source, Noise(13 << 20, 5));
    const QByteArray Old = "the old archive";
    const auto RunChild = [&](const QString &Inject) {
        QProcess P;
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert(QStringLiteral("PLV_ZIP_CHILD_ARCHIVE"), Archive);
        Env.insert(QStringLiteral("PLV_ZIP_CHILD_SOURCE"), Source);
        P.setProcessEnvironment(Env);
        QStringList Args{QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                         QStringLiteral("/dev/null")};
        if (!Inject.isEmpty())
            Args << QStringLiteral("-e") << Inject;
        Args << QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()
             << QStringLiteral("--gtest_filter=ZipWriterChild.*");
        P.start(QStringLiteral("strace"), Args);
        EXPECT_TRUE(P.waitForFinished(120000));
        return P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1;
    };
    for (const char *Inject :
         {"inject=pwrite64:signal=SIGKILL:when=2", "inject=rename:signal=SIGKILL:when=1"}) {
        SCOPED_TRACE(Inject);
        for (const QString &Left :
             QDir(Dir.path()).entryList({QStringLiteral("site.zip.*")}, QDir::Files))
            QFile::remove(Dir.filePath(Left));
        Write(Archive, Old);
        EXPECT_NE(RunChild(QString::fromLatin1(Inject)), 0) << "the writer was not ended";
        EXPECT_EQ(ReadAll(Archive), Old);
        EXPECT_EQ(QDir(Dir.path()).entryList({QStringLiteral("site.zip.*")}, QDir::Files).size(),
                  1);
    }
    ASSERT_EQ(RunChild(QString()), 0);
    QString Err;
    TZipWriter Read;
    ASSERT_TRUE(Read.Open(Archive, false, Err)) << Err.toStdString();
    EXPECT_EQ(Read.FileCount(), 1);
}

} // namespace
