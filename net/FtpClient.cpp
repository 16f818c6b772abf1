#include "net/FtpClient.h"

#include "net/CurlLibrary.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct TTransfer {
    TFTPClient *Client = nullptr;
    QIODevice *Sink = nullptr;
    QIODevice *Source = nullptr; // an upload's bytes
    int LastPercent = -1;
    const std::function<void(int)> *OnPercent = nullptr;
    const std::function<void()> *OnIdle = nullptr;
    const std::function<bool()> *ShouldCancel = nullptr;
    bool Cancelled = false;
};

size_t WriteToSink(char *Data, size_t Size, size_t Count, void *User) {
    auto *T = static_cast<TTransfer *>(User);
    const qint64 Bytes = qint64(Size * Count);
    if (!T->Sink)
        return Size * Count;
    return T->Sink->write(Data, Bytes) == Bytes ? Size * Count : 0;
}

size_t ReadFromSource(char *Data, size_t Size, size_t Count, void *User) {
    auto *T = static_cast<TTransfer *>(User);
    const qint64 Read = T->Source ? T->Source->read(Data, qint64(Size * Count)) : 0;
    return Read < 0 ? CURL_READFUNC_ABORT : size_t(Read);
}

int TransferInfo(void *User, curl_off_t DownTotal, curl_off_t DownNow, curl_off_t UpTotal,
                 curl_off_t UpNow) {
    auto *T = static_cast<TTransfer *>(User);
    const curl_off_t Total = T->Source ? UpTotal : DownTotal;
    const curl_off_t Now = T->Source ? UpNow : DownNow;
    if (T->OnPercent && *T->OnPercent && Total > 0) {
        const int Percent = int(Now * 100 / Total);
        if (Percent != T->LastPercent) {
            T->LastPercent = Percent;
            (*T->OnPercent)(Percent);
        }
    }
    if (T->OnIdle && *T->OnIdle)
        (*T->OnIdle)();
    if (T->ShouldCancel && *T->ShouldCancel && (*T->ShouldCancel)())
        T->Cancelled = true;
    return T->Cancelled ? 1 : 0;
}

// Host names and addresses with an optional port; nothing that could change the URL's meaning.
bool IsPlainHost(const QString &Host) {
    static const QRegularExpression Plain(QStringLiteral(
        "^([A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?|\\[[0-9A-Fa-f:.]+\\])(:[0-9]{1,5})?$"));
    return Plain.match(Host).hasMatch();
}

QByteArray ReadAll(const QString &Path) {
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

// Closes a socket without losing what was sent on it. A TLS 1.3 server sends its session tickets
// after the handshake; libcurl never reads them on a data connection, and closing a socket with
// unread bytes makes the kernel reset the connection instead of ending it. The reset discards
// whatever the server had not yet read, so an upload loses its last records although both sides
// report success. Ending the sending side first and reading until the server closes avoids that;
// the wait is bounded for a server that never closes.
int CloseSocketGracefully(void *, curl_socket_t Socket) {
    using namespace std::chrono;
    ::shutdown(Socket, SHUT_WR);
    const auto Deadline = steady_clock::now() + seconds(2);
    char Discard[4096];
    for (;;) {
        const auto Left = duration_cast<milliseconds>(Deadline - steady_clock::now()).count();
        pollfd P{Socket, POLLIN, 0};
        if (Left <= 0 || ::poll(&P, 1, int(Left)) <= 0)
            break;
        if (::recv(Socket, Discard, sizeof Discard, 0) <= 0)
            break;
    }
    return ::close(Socket);
}

} // namespace

struct TFTPClient::TCurl {
    const TCurlLibrary *Library = nullptr; // the one the handle was made with
    CURL *Handle = nullptr;
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray CABundle; // kept alive while the handle uses it
    void Cleanup() {
        if (Handle)
            Library->EasyCleanup(Handle); // sends QUIT on an open control connection
        Handle = nullptr;
    }
    ~TCurl() { Cleanup(); }
};

TFTPClient::TFTPClient() : FCurl(std::make_unique<TCurl>()) {}

TFTPClient::~TFTPClient() {
    Disconnect();
}

QString TFTPClient::Url(const QString &Path) const {
    QString Out = QStringLiteral("ftp://") + Hostname + QLatin1Char('/');
    QStringList Parts = FFolder;
    if (!Path.isEmpty())
        Parts.append(Path);
    for (int I = 0; I < Parts.size(); ++I) {
        if (I == 0 && Parts[I].isEmpty()) {
            Out += QStringLiteral("%2F"); // absolute folder: start at the server's root
            continue;
        }
        Out += QString::fromLatin1(QUrl::toPercentEncoding(Parts[I]));
        if (I + 1 < Parts.size() || Path.isEmpty())
            Out += QLatin1Char('/');
    }
    return Out;
}

bool TFTPClient::Perform(const QString &Path, QIODevice *Sink, bool NoBody, QIODevice *Source,
                         const QStringList &Commands) {
    FLastError.clear();
    if (!IsPlainHost(Hostname)) {
        FLastError = QStringLiteral("The FTP host name \"") + Hostname +
                     QStringLiteral("\" is not a valid host name.");
        return false;
    }
    if (!FCurl->Handle) {
        // The library is loaded by the first transfer of the process, not at start-up.
        const TCurlLibrary &Curl = Library ? *Library : TCurlLibrary::System();
        if (!Curl.Loaded()) {
            FLastError = Curl.ErrorText();
            return false;
        }
        FCurl->Library = &Curl;
        FCurl->Handle = Curl.EasyInit();
        if (!FCurl->Handle) {
            FLastError = QStringLiteral("The FTP client could not be created.");
            return false;
        }
    }
    const TCurlLibrary &Curl = *FCurl->Library;
    CURL *C = FCurl->Handle;
    Curl.EasyReset(C);
    const QByteArray UrlBytes = Url(Path).toUtf8();
    const QByteArray User = Username.toUtf8();
    const QByteArray Pass = Password.toUtf8();
    Curl.EasySetopt(C, CURLOPT_URL, UrlBytes.constData());
    Curl.EasySetopt(C, CURLOPT_PROTOCOLS_STR, "ftp");
    Curl.EasySetopt(C, CURLOPT_USERNAME, User.constData());
    Curl.EasySetopt(C, CURLOPT_PASSWORD, Pass.constData());
    Curl.EasySetopt(C, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    Curl.EasySetopt(C, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
    Curl.EasySetopt(C, CURLOPT_SSL_VERIFYPEER, 1L);
    Curl.EasySetopt(C, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ExtraCAFile.isEmpty() && QFileInfo(ExtraCAFile).isFile()) {
        // The system's authorities plus the extra file, in one bundle.
        char *DefaultBundle = nullptr;
        Curl.EasyGetinfo(C, CURLINFO_CAINFO, &DefaultBundle);
        FCurl->CABundle =
            DefaultBundle ? ReadAll(QString::fromLocal8Bit(DefaultBundle)) : QByteArray();
        FCurl->CABundle += '\n' + ReadAll(ExtraCAFile);
        curl_blob Blob{FCurl->CABundle.data(), size_t(FCurl->CABundle.size()), CURL_BLOB_NOCOPY};
        Curl.EasySetopt(C, CURLOPT_CAINFO_BLOB, &Blob);
    }
    Curl.EasySetopt(C, CURLOPT_FTPPORT, nullptr); // passive
    Curl.EasySetopt(C, CURLOPT_CONNECTTIMEOUT, long(ConnectTimeout));
    Curl.EasySetopt(C, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(StallTimeout));
    Curl.EasySetopt(C, CURLOPT_LOW_SPEED_LIMIT, 1L);
    Curl.EasySetopt(C, CURLOPT_LOW_SPEED_TIME, long(StallTimeout));
    Curl.EasySetopt(C, CURLOPT_NOSIGNAL, 1L);
    Curl.EasySetopt(C, CURLOPT_CLOSESOCKETFUNCTION, CloseSocketGracefully);
    FCurl->ErrorBuffer[0] = 0;
    Curl.EasySetopt(C, CURLOPT_ERRORBUFFER, FCurl->ErrorBuffer);
    Curl.EasySetopt(C, CURLOPT_NOBODY, NoBody ? 1L : 0L);
    Curl.EasySetopt(C, CURLOPT_DIRLISTONLY, 0L); // a folder URL lists with LIST
    TTransfer T;
    T.Client = this;
    T.Sink = Sink;
    T.Source = Source;
    T.OnPercent = &OnPercentDone;
    T.OnIdle = &OnIdle;
    T.ShouldCancel = &ShouldCancel;
    if (Source) {
        Curl.EasySetopt(C, CURLOPT_UPLOAD, 1L);
        Curl.EasySetopt(C, CURLOPT_READFUNCTION, ReadFromSource);
        Curl.EasySetopt(C, CURLOPT_READDATA, &T);
        Curl.EasySetopt(C, CURLOPT_INFILESIZE_LARGE, curl_off_t(Source->size()));
    }
    // Commands run right after the login, in the login folder (so their paths start there).
    curl_slist *Quote = nullptr;
    for (const QString &Line : Commands)
        Quote = Curl.SlistAppend(Quote, Line.toUtf8().constData());
    if (Quote)
        Curl.EasySetopt(C, CURLOPT_QUOTE, Quote);
    Curl.EasySetopt(C, CURLOPT_WRITEFUNCTION, WriteToSink);
    Curl.EasySetopt(C, CURLOPT_WRITEDATA, &T);
    Curl.EasySetopt(C, CURLOPT_NOPROGRESS, 0L);
    Curl.EasySetopt(C, CURLOPT_XFERINFOFUNCTION, TransferInfo);
    Curl.EasySetopt(C, CURLOPT_XFERINFODATA, &T);

    const CURLcode Code = Curl.EasyPerform(C);
    if (Quote) {
        Curl.EasySetopt(C, CURLOPT_QUOTE, nullptr);
        Curl.SlistFreeAll(Quote);
    }
    if (Code == CURLE_OK)
        return true;
    if (T.Cancelled) {
        FLastError = QStringLiteral("Cancelled.");
        return false;
    }
    FLastError = QString::fromUtf8(FCurl->ErrorBuffer).trimmed();
    if (FLastError.isEmpty())
        FLastError = QString::fromUtf8(Curl.EasyStrerror(Code));
    // The password travels only in its own option, never in the URL, so curl's text cannot hold
    // it and is left as it is (searching the text for it would mangle words that contain it).
    FLastError = QStringLiteral("FTP error %1: ").arg(int(Code)) + FLastError;
    return false;
}

bool TFTPClient::Connect() {
    Disconnect();
    FFolder.clear();
    FConnected = Perform(QString(), nullptr, true);
    // The login folder, so that folder commands can name absolute paths: curl sends them before
    // it changes into a transfer's folder, on a connection that may still be in another one.
    FEntryPath.clear();
    char *Entry = nullptr;
    if (FConnected &&
        FCurl->Library->EasyGetinfo(FCurl->Handle, CURLINFO_FTP_ENTRY_PATH, &Entry) == CURLE_OK &&
        Entry)
        FEntryPath = QString::fromUtf8(Entry);
    return FConnected;
}

bool TFTPClient::ChangeRemoteDir(const QString &Folder) {
    QString Path = Folder;
    Path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList Parts = FFolder;
    if (Path.startsWith(QLatin1Char('/')))
        Parts = {QString()};
    for (const QString &Part : Path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (Part == QLatin1String("."))
            continue;
        if (Part == QLatin1String("..")) {
            if (!Parts.isEmpty() && !Parts.last().isEmpty())
                Parts.removeLast();
            continue;
        }
        Parts.append(Part);
    }
    const QStringList Previous = FFolder;
    FFolder = Parts;
    if (Perform(QString(), nullptr, true))
        return true;
    FFolder = Previous;
    return false;
}

int TFTPClient::List(const QString &Pattern, QList<TFTPEntry> &Entries) {
    Entries.clear();
    QBuffer Reply;
    Reply.open(QIODevice::WriteOnly);
    if (!Perform(QString(), &Reply, false))
        return -1;
    // Listing text is taken as UTF-8, falling back to Latin-1 bytes for older servers.
    const QByteArray Bytes = Reply.data();
    QString Text = QString::fromUtf8(Bytes);
    if (Text.contains(QChar::ReplacementCharacter))
        Text = QString::fromLatin1(Bytes);
    for (const QString &Line :
         Text.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts)) {
        TFTPEntry Entry;
        if (ParseListLine(Line, Entry) && MatchesPattern(Entry.Name, Pattern))
            Entries.append(Entry);
    }
    return int(Entries.size());
}

bool TFTPClient::IsPlainName(const QString &Name) {
    FLastError.clear();
    bool Plain = !Name.isEmpty() && !Name.contains(QLatin1Char('/')) &&
                 !Name.contains(QLatin1Char('\\')) && Name != QLatin1String(".") &&
                 Name != QLatin1String("..");
    // A line break would end the command and start another one.
    for (const QChar Ch : Name)
        Plain = Plain && Ch.unicode() >= 0x20 && Ch.unicode() != 0x7F;
    if (!Plain)
        FLastError = QStringLiteral("\"") + Name + QStringLiteral("\" is not a file name.");
    return Plain;
}

bool TFTPClient::GetFile(const QString &RemoteName, const QString &LocalPath) {
    if (!IsPlainName(RemoteName))
        return false;
    QSaveFile Out(LocalPath);
    if (!Out.open(QIODevice::WriteOnly)) {
        FLastError = QStringLiteral("Could not write ") + LocalPath + QStringLiteral(": ") +
                     Out.errorString();
        return false;
    }
    if (!Perform(RemoteName, &Out, false)) {
        Out.cancelWriting();
        return false;
    }
    if (!Out.commit()) {
        FLastError = QStringLiteral("Could not write ") + LocalPath + QStringLiteral(": ") +
                     Out.errorString();
        return false;
    }
    return true;
}

namespace {

// A sink that takes at most Limit bytes; more makes the write, and so the download, fail.
class TBoundedBuffer : public QBuffer {
public:
    explicit TBoundedBuffer(qint64 Limit) : FLimit(Limit) {}

protected:
    qint64 writeData(const char *Data, qint64 Length) override {
        return size() + Length > FLimit ? -1 : QBuffer::writeData(Data, Length);
    }

private:
    qint64 FLimit;
};

} // namespace

bool TFTPClient::GetBytes(const QString &RemoteName, QByteArray &Bytes, qint64 MaxBytes) {
    Bytes.clear();
    if (!IsPlainName(RemoteName))
        return false;
    TBoundedBuffer Buffer(MaxBytes);
    Buffer.open(QIODevice::WriteOnly);
    if (!Perform(RemoteName, &Buffer, false)) {
        if (Buffer.size() >= MaxBytes)
            FLastError = QStringLiteral("\"") + RemoteName +
                         QStringLiteral("\" is longer than %1 bytes.").arg(MaxBytes);
        return false;
    }
    Bytes = Buffer.data();
    return true;
}

bool TFTPClient::PutFile(const QString &LocalPath, const QString &RemoteName) {
    if (!IsPlainName(RemoteName))
        return false;
    QFile In(LocalPath);
    if (!In.open(QIODevice::ReadOnly)) {
        FLastError =
            QStringLiteral("Could not read ") + LocalPath + QStringLiteral(": ") + In.errorString();
        return false;
    }
    return Perform(RemoteName, nullptr, false, &In);
}

bool TFTPClient::PutBytes(const QByteArray &Bytes, const QString &RemoteName) {
    if (!IsPlainName(RemoteName))
        return false;
    QBuffer In;
    In.setData(Bytes);
    In.open(QIODevice::ReadOnly);
    return Perform(RemoteName, nullptr, false, &In);
}

QString TFTPClient::RemotePath(const QString &Name) const {
    QStringList Parts = FFolder;
    Parts.append(Name);
    const QString Path = Parts.join(QLatin1Char('/')); // an absolute folder starts with '/'
    if (Path.startsWith(QLatin1Char('/')) || FEntryPath.isEmpty())
        return Path;
    return FEntryPath.endsWith(QLatin1Char('/')) ? FEntryPath + Path
                                                 : FEntryPath + QLatin1Char('/') + Path;
}

bool TFTPClient::Command(const QStringList &Commands) {
    return Perform(QString(), nullptr, true, nullptr, Commands);
}

bool TFTPClient::MakeDir(const QString &Name) {
    return IsPlainName(Name) && Command({QStringLiteral("MKD ") + RemotePath(Name)});
}

bool TFTPClient::RemoveDir(const QString &Name) {
    return IsPlainName(Name) && Command({QStringLiteral("RMD ") + RemotePath(Name)});
}

bool TFTPClient::DeleteFile(const QString &Name) {
    return IsPlainName(Name) && Command({QStringLiteral("DELE ") + RemotePath(Name)});
}

bool TFTPClient::Rename(const QString &From, const QString &To) {
    if (!IsPlainName(From) || !IsPlainName(To))
        return false;
    return Command(
        {QStringLiteral("RNFR ") + RemotePath(From), QStringLiteral("RNTO ") + RemotePath(To)});
}

void TFTPClient::Disconnect() {
    if (FCurl)
        FCurl->Cleanup();
    FConnected = false;
}

bool TFTPClient::ParseListLine(const QString &Line, TFTPEntry &Entry) {
    // Unix style: "drwxr-xr-x 1 owner group 4096 Jan 01 12:00 name"
    static const QRegularExpression Unix(
        QStringLiteral("^([bcdlps-])[rwxsStTl-]{9}\\S*\\s+\\d+\\s+\\S+\\s+(?:\\S+\\s+)?\\d+\\s+"
                       "\\w{3}\\s+\\d{1,2}\\s+(?:\\d{1,2}:\\d{2}|\\d{4})\\s(.+)$"));
    // DOS style: "01-31-24  10:00AM       <DIR>          name" or "... 1234 name"
    static const QRegularExpression Dos(QStringLiteral(
        "^\\d{2}-\\d{2}-\\d{2,4}\\s+\\d{1,2}:\\d{2}(?:[AaPp][Mm])?\\s+(<DIR>|\\d+)\\s+(.+)$"));
    QRegularExpressionMatch M = Unix.match(Line);
    if (M.hasMatch()) {
        Entry.IsDirectory = M.captured(1) == QLatin1String("d");
        Entry.Name = M.captured(2);
        if (M.captured(1) == QLatin1String("l")) {
            const qsizetype Arrow = Entry.Name.indexOf(QStringLiteral(" -> "));
            if (Arrow > 0)
                Entry.Name.truncate(Arrow);
        }
    } else if ((M = Dos.match(Line)).hasMatch()) {
        Entry.IsDirectory = M.captured(1) == QLatin1String("<DIR>");
        Entry.Name = M.captured(2);
    } else {
        return false;
    }
    return !Entry.Name.isEmpty() && Entry.Name != QLatin1String(".") &&
           Entry.Name != QLatin1String("..");
}

bool TFTPClient::MatchesPattern(const QString &Name, const QString &Pattern) {
    // Iterative '*' / '?' matcher with backtracking to the last star.
    qsizetype N = 0, P = 0, Star = -1, Mark = 0;
    while (N < Name.size()) {
        if (P < Pattern.size() && (Pattern[P] == QLatin1Char('?') || Pattern[P] == Name[N])) {
            ++N;
            ++P;
        } else if (P < Pattern.size() && Pattern[P] == QLatin1Char('*')) {
            Star = P++;
            Mark = N;
        } else if (Star >= 0) {
            P = Star + 1;
            N = ++Mark;
        } else {
            return false;
        }
    }
    while (P < Pattern.size() && Pattern[P] == QLatin1Char('*'))
        ++P;
    return P == Pattern.size();
}
