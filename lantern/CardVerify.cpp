#include "lantern/CardVerify.h"

#include "common/WorkPool.h"
#include "common/ZipArchive.h"
#include "data/TableStore.h"
#include "lantern/CardHistory.h"
#include "lantern/LanternModels.h"
#include "lantern/SetupRecords.h"
#include "media/FatImage.h"

#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <openssl/evp.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// SHA-256 through OpenSSL, which uses the processor's SHA instructions: several times the speed
// of the portable code, and a card's files are hashed twice per write.
class TSha256 {
public:
    TSha256() : FCtx(EVP_MD_CTX_new()) {
        FOk = FCtx && EVP_DigestInit_ex(FCtx, EVP_sha256(), nullptr) == 1;
    }
    ~TSha256() { EVP_MD_CTX_free(FCtx); }
    TSha256(const TSha256 &) = delete;
    TSha256 &operator=(const TSha256 &) = delete;
    void Add(const char *Data, qint64 Size) {
        FOk = FOk && EVP_DigestUpdate(FCtx, Data, size_t(Size)) == 1;
    }
    // The digest as lower-case hex; false when OpenSSL failed on the way.
    bool Hex(QByteArray &Out) {
        unsigned char Digest[EVP_MAX_MD_SIZE];
        unsigned int Size = 0;
        if (!FOk || EVP_DigestFinal_ex(FCtx, Digest, &Size) != 1)
            return false;
        Out = QByteArray(reinterpret_cast<const char *>(Digest), int(Size)).toHex();
        return true;
    }

private:
    EVP_MD_CTX *FCtx;
    bool FOk;
};

// A table compares by its name, fields and rows: two writes of the same rows differ in the file's
// own bookkeeping, not in what the unit reads.
bool HashContents(const QString &Path, qint64 &Size, QByteArray &Hex, QString &ErrStr) {
    QFile F(Path);
    if (!F.open(QIODevice::ReadOnly)) {
        ErrStr = QStringLiteral("%1 could not be read: %2").arg(Path, F.errorString());
        return false;
    }
    QByteArray Bytes = F.readAll();
    TTableDump Dump;
    QString TableErr;
    if (Bytes.startsWith(QByteArrayLiteral("SQLite format 3")) &&
        ReadTableFile(Path, Dump, TableErr)) {
        Bytes.clear();
        QDataStream Out(&Bytes, QIODevice::WriteOnly);
        Out << Dump.TableName;
        for (const TFieldDef &Field : Dump.Fields)
            Out << Field.Name;
        for (const QVariantList &Row : Dump.Rows)
            Out << Row;
    }
    Size = Bytes.size();
    TSha256 Hash;
    Hash.Add(Bytes.constData(), Bytes.size());
    if (!Hash.Hex(Hex)) {
        ErrStr = QStringLiteral("%1 could not be hashed.").arg(Path);
        return false;
    }
    return true;
}

bool HashFile(const QString &Path, bool DropCache, QByteArray &Hex, QString &ErrStr) {
    QFile F(Path);
    if (!F.open(QIODevice::ReadOnly)) {
        ErrStr = QStringLiteral("%1 could not be read back: %2").arg(Path, F.errorString());
        return false;
    }
    if (DropCache)
        ::posix_fadvise(F.handle(), 0, 0, POSIX_FADV_DONTNEED);
    TSha256 Hash;
    // One buffer per thread, kept: a card's hundreds of files are hashed on every core.
    thread_local std::vector<char> Buffer(size_t(256) << 10);
    for (;;) {
        const qint64 Got = F.read(Buffer.data(), qint64(Buffer.size()));
        if (Got < 0) {
            ErrStr = QStringLiteral("%1 could not be read back.").arg(Path);
            return false;
        }
        if (Got == 0)
            break;
        Hash.Add(Buffer.data(), Got);
    }
    if (!Hash.Hex(Hex)) {
        ErrStr = QStringLiteral("%1 could not be hashed.").arg(Path);
        return false;
    }
    return true;
}

// The words of each kind of difference, the same for a drive and for an image.
QString MissingText(const QString &Path) {
    return QStringLiteral("%1: missing on the card").arg(Path);
}
QString SizeText(const QString &Path, qint64 OnCard, qint64 Meant) {
    return QStringLiteral("%1: %2 bytes on the card, %3 meant").arg(Path).arg(OnCard).arg(Meant);
}
QString ContentText(const QString &Path, const QByteArray &OnCard, const QByteArray &Meant) {
    return QStringLiteral("%1: contents differ (SHA-256 %2 on the card, %3 meant)")
        .arg(Path, QString::fromLatin1(OnCard), QString::fromLatin1(Meant));
}
QString ExtraText(const QString &Path) {
    return QStringLiteral("%1: on the card but not meant").arg(Path);
}

void SortByPath(QList<TCardFileDigest> &Files) {
    std::sort(Files.begin(), Files.end(), [](const TCardFileDigest &L, const TCardFileDigest &R) {
        return L.Path.compare(R.Path, Qt::CaseInsensitive) < 0;
    });
}

} // namespace

bool DigestFolder(const QString &Root, QList<TCardFileDigest> &Files, QString &ErrStr,
                  bool DropCache) {
    Files.clear();
    const QDir Base(Root);
    QStringList Paths;
    QDirIterator It(Root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (It.hasNext()) {
        It.next();
        Paths << It.filePath();
        Files.append(
            TCardFileDigest{Base.relativeFilePath(It.filePath()), It.fileInfo().size(), {}});
    }
    // Every core hashes, the largest files first so that none is left to the end alone (a
    // card's site archive takes as long as all its pictures): a card holds hundreds of files,
    // and a write hashes them after the commit. The first file that cannot be read, in the
    // folder's order, is the one named.
    struct THashed {
        QByteArray Sha256;
        QString Error;
    };
    QList<qsizetype> Order(Paths.size());
    std::iota(Order.begin(), Order.end(), 0);
    std::stable_sort(Order.begin(), Order.end(),
                     [&Files](qsizetype L, qsizetype R) { return Files[L].Size > Files[R].Size; });
    QList<THashed> Hashed(Paths.size());
    QtConcurrent::blockingMap(&WorkPool(), Order, [&](qsizetype I) {
        THashed &H = Hashed[I];
        if (!HashFile(Paths[I], DropCache, H.Sha256, H.Error) && H.Error.isEmpty())
            H.Error = QStringLiteral("%1 could not be read back.").arg(Paths[I]);
    });
    for (qsizetype I = 0; I < Files.size(); ++I) {
        if (!Hashed[I].Error.isEmpty()) {
            ErrStr = Hashed[I].Error;
            Files.clear();
            return false;
        }
        Files[I].Sha256 = Hashed[I].Sha256;
    }
    SortByPath(Files);
    return true;
}

namespace {

struct TImageCheck {
    QString Difference;   // empty when the file on the card is the one meant
    QString Error;        // the file could not be read at all
    QByteArray Sha256;    // of the file meant, when it is the one on the card
    bool Differs = false; // a part of a file differs; the caller names the file
};

// The message for a file whose copy in the image differs: both digests, worked out anew.
QString MismatchText(const TFatImage &Fat, const TFatImage::TFile &OnCard, const QString &Meant,
                     const QString &Path) {
    QByteArray MeantSum, CardSum;
    TSha256 CardHash;
    QString ReadErr;
    Fat.Read(
        OnCard, [&CardHash](const char *Data, qint64 Size) { CardHash.Add(Data, Size); }, ReadErr);
    CardHash.Hex(CardSum);
    HashFile(Meant, false, MeantSum, ReadErr);
    return ContentText(Path, CardSum, MeantSum);
}

// Compares a file meant for the card with its copy in the image, byte for byte; the SHA-256 of
// both are worked out only for a message when they differ. Known, when not empty, is the digest
// of the file meant, worked out before: the file is then only compared.
TImageCheck CheckImageFile(const TFatImage &Fat, const TFatImage::TFile &OnCard,
                           const QString &Meant, const QString &Path, const QByteArray &Known) {
    TImageCheck C;
    QFile In(Meant);
    if (!In.open(QIODevice::ReadOnly)) {
        C.Error = QStringLiteral("%1 could not be read: %2").arg(Meant, In.errorString());
        return C;
    }
    bool Same = true;
    thread_local std::vector<char> Buffer;
    QString ReadErr;
    // The file meant is hashed as it is compared: the card's record of what was written needs
    // its digest, and the file is read only once.
    TSha256 MeantHash;
    if (!Fat.Read(
            OnCard,
            [&](const char *Data, qint64 Size) {
                if (!Same)
                    return;
                if (Buffer.size() < size_t(Size))
                    Buffer.resize(size_t(Size));
                Same = In.read(Buffer.data(), Size) == Size &&
                       std::memcmp(Buffer.data(), Data, size_t(Size)) == 0;
                if (Known.isEmpty())
                    MeantHash.Add(Buffer.data(), Size);
            },
            ReadErr)) {
        C.Difference = QStringLiteral("%1: %2").arg(Path, ReadErr);
        return C;
    }
    if (Same && !In.atEnd())
        C.Error = QStringLiteral("%1 could not be read whole.").arg(Meant);
    else if (Same && !Known.isEmpty())
        C.Sha256 = Known;
    else if (Same && !MeantHash.Hex(C.Sha256))
        C.Error = QStringLiteral("%1 could not be hashed.").arg(Meant);
    if (!Same)
        C.Difference = MismatchText(Fat, OnCard, Meant, Path);
    return C;
}

// Compares Size bytes from offset From of a file meant for the card with the same bytes of its
// copy in the image: one part of a large file, compared beside the others.
TImageCheck CheckImagePart(const TFatImage &Fat, const TFatImage::TFile &OnCard,
                           const QString &Meant, const QString &Path, qint64 From, qint64 Size) {
    TImageCheck C;
    const int In = ::open(QFile::encodeName(Meant).constData(), O_RDONLY | O_CLOEXEC);
    if (In < 0) {
        C.Error = QStringLiteral("%1 could not be read: %2")
                      .arg(Meant, QString::fromLocal8Bit(strerror(errno)));
        return C;
    }
    bool Same = true, Whole = true;
    qint64 At = From;
    thread_local std::vector<char> Buffer;
    QString ReadErr;
    const bool Read = Fat.ReadRange(
        OnCard, From, Size,
        [&](const char *Data, qint64 Bytes) {
            if (!Same || !Whole)
                return;
            if (Buffer.size() < size_t(Bytes))
                Buffer.resize(size_t(Bytes));
            for (qint64 Done = 0; Done < Bytes;) {
                const ssize_t Got =
                    ::pread(In, Buffer.data() + Done, size_t(Bytes - Done), At + Done);
                if (Got < 0 && errno == EINTR)
                    continue;
                if (Got <= 0) {
                    Whole = false;
                    return;
                }
                Done += Got;
            }
            Same = std::memcmp(Buffer.data(), Data, size_t(Bytes)) == 0;
            At += Bytes;
        },
        ReadErr);
    // The part that ends the file also finds nothing more in the file meant.
    char More = 0;
    if (Read && Same && Whole && From + Size >= OnCard.Size && ::pread(In, &More, 1, At) != 0)
        Whole = false;
    ::close(In);
    if (!Read)
        C.Difference = QStringLiteral("%1: %2").arg(Path, ReadErr);
    else if (!Whole)
        C.Error = QStringLiteral("%1 could not be read whole.").arg(Meant);
    else if (!Same)
        C.Differs = true;
    return C;
}

} // namespace

bool ImageDifferences(const QString &Root, const QString &Image, QStringList &Differences,
                      int &Files, QString &ErrStr, QList<TCardFileDigest> *Digests,
                      const QList<TCardFileDigest> *Known) {
    Differences.clear();
    Files = 0;
    if (Digests)
        Digests->clear();
    TFatImage Fat;
    if (!Fat.Open(Image, ErrStr))
        return false;
    QHash<QString, const TFatImage::TFile *> OnCard;
    for (const TFatImage::TFile &F : Fat.Files())
        OnCard.insert(F.Path.toCaseFolded(), &F);
    QHash<QString, QByteArray> KnownDigests;
    if (Known)
        for (const TCardFileDigest &D : *Known)
            KnownDigests.insert(D.Path, D.Sha256);
    struct TMeant {
        QString Path, File;
        qint64 Size;
        const TFatImage::TFile *OnCard;
        QByteArray Known;
    };
    QList<TMeant> Meant;
    const QDir Base(Root);
    QDirIterator It(Root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (It.hasNext()) {
        It.next();
        const QString Path = Base.relativeFilePath(It.filePath());
        Meant.append({Path, It.filePath(), It.fileInfo().size(), OnCard.take(Path.toCaseFolded()),
                      KnownDigests.value(Path)});
    }
    std::sort(Meant.begin(), Meant.end(), [](const TMeant &L, const TMeant &R) {
        return L.Path.compare(R.Path, Qt::CaseInsensitive) < 0;
    });
    Files = int(Meant.size());
    // Every core compares, the largest files first so that none is left to the end alone; the
    // image file is opened once and only read.
    QList<qsizetype> Order(Meant.size());
    std::iota(Order.begin(), Order.end(), 0);
    std::stable_sort(Order.begin(), Order.end(),
                     [&Meant](qsizetype L, qsizetype R) { return Meant[L].Size > Meant[R].Size; });
    // A large file whose digest is known already is compared in parts side by side, so that
    // the site archive is not left to one core at the end.
    constexpr qint64 PartBytes = qint64(4) << 20;
    struct TPart {
        qsizetype Index, File;
        qint64 From, Size; // Size < 0: the whole file, hashed as it is compared when needed
    };
    QList<TPart> Parts;
    for (const qsizetype I : Order) {
        const TMeant &M = Meant[I];
        if (M.OnCard && M.OnCard->Size == M.Size && !M.Known.isEmpty() && M.Size > 2 * PartBytes)
            for (qint64 From = 0; From < M.Size; From += PartBytes)
                Parts.append({Parts.size(), I, From, std::min(PartBytes, M.Size - From)});
        else
            Parts.append({Parts.size(), I, 0, -1});
    }
    QList<TImageCheck> PartChecks(Parts.size());
    QtConcurrent::blockingMap(&WorkPool(), Parts, [&](const TPart &P) {
        const TMeant &M = Meant[P.File];
        TImageCheck &C = PartChecks[P.Index];
        if (!M.OnCard)
            C.Difference = MissingText(M.Path);
        else if (M.OnCard->Size != M.Size)
            C.Difference = SizeText(M.Path, M.OnCard->Size, M.Size);
        else if (P.Size < 0)
            C = CheckImageFile(Fat, *M.OnCard, M.File, M.Path, M.Known);
        else
            C = CheckImagePart(Fat, *M.OnCard, M.File, M.Path, P.From, P.Size);
    });
    // The parts of a file make its check: the first error or difference of its parts, in order.
    QList<TImageCheck> Checks(Meant.size());
    QList<bool> Split(Meant.size(), false);
    for (qsizetype K = 0; K < Parts.size(); ++K) {
        const TPart &P = Parts[K];
        TImageCheck &C = Checks[P.File];
        if (P.Size < 0) {
            C = PartChecks[K];
            continue;
        }
        Split[P.File] = true;
        if (C.Error.isEmpty() && C.Difference.isEmpty() && !C.Differs)
            C = PartChecks[K];
    }
    for (qsizetype I = 0; I < Meant.size(); ++I) {
        if (!Split[I])
            continue;
        TImageCheck &C = Checks[I];
        if (C.Differs)
            C.Difference = MismatchText(Fat, *Meant[I].OnCard, Meant[I].File, Meant[I].Path);
        if (C.Error.isEmpty() && C.Difference.isEmpty())
            C.Sha256 = Meant[I].Known;
    }
    for (qsizetype I = 0; I < Checks.size(); ++I) {
        const TImageCheck &C = Checks[I];
        if (!C.Error.isEmpty()) {
            ErrStr = C.Error;
            if (Digests)
                Digests->clear();
            return false;
        }
        if (!C.Difference.isEmpty())
            Differences << C.Difference;
        if (Digests)
            Digests->append(TCardFileDigest{Meant[I].Path, Meant[I].Size, C.Sha256});
    }
    // Only a card that holds what was meant has the digests of everything written.
    if (Digests && !Differences.isEmpty())
        Digests->clear();
    if (Digests)
        SortByPath(*Digests);
    QStringList Extra;
    for (const TFatImage::TFile *F : std::as_const(OnCard))
        Extra << ExtraText(F->Path);
    Extra.sort(Qt::CaseInsensitive);
    Differences += Extra;
    return true;
}

bool DigestCardContents(const QString &Root, QList<TCardFileDigest> &Files, QString &ErrStr) {
    if (!DigestFolder(Root, Files, ErrStr))
        return false;
    QList<TCardFileDigest> Out;
    for (const TCardFileDigest &D : Files) {
        const QString Path = Root + QLatin1Char('/') + D.Path;
        if (!D.Path.endsWith(QStringLiteral(".ZIP"), Qt::CaseInsensitive)) {
            TCardFileDigest C = D;
            if (!HashContents(Path, C.Size, C.Sha256, ErrStr))
                return false;
            Out << C;
            continue;
        }
        QTemporaryDir Unpacked;
        QList<TCardFileDigest> Entries;
        if (!Unpacked.isValid() ||
            !ExtractZipArchive(Path, Unpacked.path(), TZipLimits(), nullptr, ErrStr) ||
            !DigestCardContents(Unpacked.path(), Entries, ErrStr)) {
            ErrStr = QStringLiteral("%1 could not be unpacked: %2").arg(D.Path, ErrStr);
            return false;
        }
        for (TCardFileDigest &E : Entries) {
            // The car's card history inside the site archive grows with every write: two
            // writes of one car still hold the same profile.
            if (QFileInfo(E.Path).fileName().compare(CardHistoryFileName, Qt::CaseInsensitive) == 0)
                continue;
            E.Path = D.Path + QLatin1Char('/') + E.Path;
            Out << E;
        }
    }
    Files = Out;
    return true;
}

QStringList CardDifferences(const QList<TCardFileDigest> &Meant,
                            const QList<TCardFileDigest> &OnCard) {
    QHash<QString, const TCardFileDigest *> Card;
    for (const TCardFileDigest &D : OnCard)
        Card.insert(D.Path.toCaseFolded(), &D);
    QStringList Out;
    for (const TCardFileDigest &M : Meant) {
        const TCardFileDigest *C = Card.take(M.Path.toCaseFolded());
        if (!C)
            Out << MissingText(M.Path);
        else if (C->Size != M.Size)
            Out << SizeText(M.Path, C->Size, M.Size);
        else if (C->Sha256 != M.Sha256)
            Out << ContentText(M.Path, C->Sha256, M.Sha256);
    }
    for (const TCardFileDigest &D : OnCard)
        if (Card.contains(D.Path.toCaseFolded()))
            Out << ExtraText(D.Path);
    return Out;
}

bool ReadBackCard(TCardVolume &Card, QList<TCardFileDigest> &Files, QString &ErrStr) {
    QString Root;
    if (Card.IsImage()) {
        // A new volume copies the image's files out afresh: what the image really holds.
        auto Fresh = TCardVolume::Open(QFileInfo(Card.Device()).absoluteFilePath(), ErrStr);
        return Fresh && Fresh->ReadableRoot(Root, ErrStr) && DigestFolder(Root, Files, ErrStr);
    }
    return Card.ReadableRoot(Root, ErrStr) && DigestFolder(Root, Files, ErrStr, true);
}

QString CardMismatchText(const QStringList &Differences) {
    return QStringLiteral("The card does NOT hold what was written!\r\n") +
           Differences.join(QStringLiteral("\r\n"));
}

bool CommitVerified(TCardVolume &Card, const QString &Root, IProgress *Progress, QString &ErrStr,
                    QList<TCardFileDigest> *Written) {
    QStringList Differences;
    int Files = 0;
    if (Written)
        Written->clear();
    if (Card.IsImage()) {
        // An image is read straight from its file and compared with what was meant byte for
        // byte: no copy of it is made. The files meant are hashed on other cores while the image
        // is filled, for the card's record of what was written, so the read-back only compares.
        QList<TCardFileDigest> Meant;
        QString HashErr;
        bool Hashed = false;
        std::thread Hashing([&] { Hashed = DigestFolder(Root, Meant, HashErr); });
        const bool Committed = Card.Commit(ErrStr, Progress);
        Hashing.join();
        if (!Committed)
            return false;
        Progress::Log(Progress, QStringLiteral("Verifying the card . . ."));
        if (!ImageDifferences(Root, QFileInfo(Card.Device()).absoluteFilePath(), Differences, Files,
                              ErrStr, Written, Hashed ? &Meant : nullptr)) {
            ErrStr = QStringLiteral("The card could not be read back to verify it.\r\n") + ErrStr;
            return false;
        }
    } else {
        QList<TCardFileDigest> Meant, OnCard;
        if (!DigestFolder(Root, Meant, ErrStr) || !Card.Commit(ErrStr, Progress))
            return false;
        Progress::Log(Progress, QStringLiteral("Verifying the card . . ."));
        if (!ReadBackCard(Card, OnCard, ErrStr)) {
            ErrStr = QStringLiteral("The card could not be read back to verify it.\r\n") + ErrStr;
            return false;
        }
        Differences = CardDifferences(Meant, OnCard);
        Files = int(Meant.size());
        if (Written && Differences.isEmpty())
            *Written = Meant;
    }
    if (!Differences.isEmpty()) {
        ErrStr = CardMismatchText(Differences);
        return false;
    }
    Progress::Log(Progress, QStringLiteral("Card verified: %1 files.").arg(Files));
    return true;
}

TCardIdentity ReadCardIdentity(const QString &Root, const QString &Label) {
    TCardIdentity Id;
    Id.Label = Label;
    const QStringList Cfgs = QDir(Root).entryList({QStringLiteral("SETUP.CFG")}, QDir::Files);
    QFile Cfg(Root + QLatin1Char('/') + Cfgs.value(0, QStringLiteral("SETUP.CFG")));
    TSetUp4 SU4;
    if (Cfg.open(QIODevice::ReadOnly) && SU4.FromBytes(Cfg.readAll())) {
        Id.Model = LanternModelInfo(ModelIndexOfHardware(SU4.HardwareVer)).ShortName;
        Id.Serial = UnpackSN(SU4.SN).trimmed();
        // "G" + two-digit group + "_C" + car; the serial holds the first digits of the car.
        const auto M = QRegularExpression(QStringLiteral("^G(\\d+)_C(\\d+)")).match(Id.Serial);
        if (M.hasMatch()) {
            Id.Group = M.captured(1).toInt();
            Id.Car = M.captured(2).toInt();
        }
    }
    const QStringList Archives =
        QDir(Root).entryList({QStringLiteral("PROFILE_*.ZIP")}, QDir::Files, QDir::Name);
    if (!Archives.isEmpty())
        Id.Site = Archives.first().mid(8, Archives.first().size() - 12);
    return Id;
}
