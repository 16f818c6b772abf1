#pragma once
// The FTP client of the update check and the site exchange: explicit TLS on the control and data
// connections, passive data connections, certificates verified against the system's store plus
// an optional extra CA file, listing of the current folder by pattern, downloads and uploads with
// progress, and the folder commands the site exchange needs (make a folder, rename, delete).
// Built on libcurl, which the first transfer loads (a missing library is an error text,
// not a crash); every call runs on the caller's thread and reports through the callbacks while it
// waits, so a window can keep its events running. The password is never part of an error text.
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TCurlLibrary;

struct TFTPEntry {
    QString Name;
    bool IsDirectory = false;
};

class TFTPClient {
public:
    TFTPClient();
    ~TFTPClient();
    TFTPClient(const TFTPClient &) = delete;
    TFTPClient &operator=(const TFTPClient &) = delete;

    // Host is a name or address, optionally with ":port".
    QString Hostname, Username, Password;
    // A PEM file of extra trusted authorities ("FTP-CA.pem"); ignored when it does not exist.
    QString ExtraCAFile;
    // Bounds: the connection must be made within ConnectTimeout seconds; a transfer that moves
    // no byte for StallTimeout seconds is given up.
    int ConnectTimeout = 20;
    int StallTimeout = 60;
    // The libcurl the transfers use; null for the system's (TCurlLibrary::System()).
    const TCurlLibrary *Library = nullptr;

    // Percent of the current download (only known when the server reports the size).
    std::function<void(int Percent)> OnPercentDone;
    // Called regularly while a call waits on the network.
    std::function<void()> OnIdle;
    // Asked with OnIdle; true gives the running call up ("Cancelled.").
    std::function<bool()> ShouldCancel;

    // Connects, secures the control connection and logs in.
    bool Connect();
    // Changes the folder the next listings and downloads work in (relative to the current one;
    // a leading '/' starts from the server's root).
    bool ChangeRemoteDir(const QString &Folder);
    // Lists the current folder; Pattern ("*.ZIP") filters the names, matching case as the server
    // does. Returns the number of entries, or -1 on failure.
    int List(const QString &Pattern, QList<TFTPEntry> &Entries);
    // Downloads a plain file name of the current folder into LocalPath. A failed download leaves
    // no file behind.
    bool GetFile(const QString &RemoteName, const QString &LocalPath);
    // Downloads a plain file name of the current folder into memory; a file longer than MaxBytes
    // is given up.
    bool GetBytes(const QString &RemoteName, QByteArray &Bytes, qint64 MaxBytes);
    // Uploads LocalPath as a plain file name of the current folder (replacing a file of that
    // name). Progress through OnPercentDone.
    bool PutFile(const QString &LocalPath, const QString &RemoteName);
    bool PutBytes(const QByteArray &Bytes, const QString &RemoteName);
    // Folder commands on plain names of the current folder. MakeDir fails when the folder
    // exists: the server makes it or refuses, in one step.
    bool MakeDir(const QString &Name);
    bool RemoveDir(const QString &Name);
    bool DeleteFile(const QString &Name);
    bool Rename(const QString &From, const QString &To);
    void Disconnect();
    bool IsConnected() const { return FConnected; }
    QString LastErrorText() const { return FLastError; }

    // Splits one line of a LIST reply (Unix or DOS style); false for lines that hold no entry.
    static bool ParseListLine(const QString &Line, TFTPEntry &Entry);
    // Case-sensitive DOS-style mask test ("*" and "?").
    static bool MatchesPattern(const QString &Name, const QString &Pattern);

private:
    struct TCurl;
    bool Perform(const QString &Path, QIODevice *Sink, bool NoBody, QIODevice *Source = nullptr,
                 const QStringList &Commands = {});
    bool IsPlainName(const QString &Name);
    bool Command(const QStringList &Commands);
    QString RemotePath(const QString &Name) const;
    QString Url(const QString &Path) const;

    std::unique_ptr<TCurl> FCurl;
    QStringList FFolder; // path segments below the login folder ("" first for an absolute path)
    bool FConnected = false;
    QString FEntryPath; // the login folder the server reported
    QString FLastError;
};
