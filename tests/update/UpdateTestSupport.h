#pragma once
// Test helpers for the update check: zip files made with libzip, and a real FTPS server on
// 127.0.0.1 (pyftpdlib) with a throw-away certificate.
#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <utility>

using TZipContent = QList<std::pair<QString, QByteArray>>;

// Writes a zip holding the given entries (names as stored; a name ending in '/' is a folder).
bool WriteTestZip(const QString &Path, const TZipContent &Entries);

class TFtpsTestServer {
public:
    ~TFtpsTestServer() { Stop(); }
    // Starts serving Root; CutName: a file whose download breaks off half-way; Options: the
    // server script's options ("write", "cut-upload=N", "full"). False when the server did not
    // come up (the reason in Error).
    bool Start(const QString &Root, const QString &User, const QString &Password,
               const QString &CutName = QString(), const QStringList &Options = {});
    void Stop();
    int Port() const { return FPort; }
    // The certificate to trust ("FTP-CA.pem").
    QString CertFile() const { return FCertDir.filePath(QStringLiteral("cert.pem")); }
    QString Error;

private:
    QTemporaryDir FCertDir;
    QProcess FProcess;
    int FPort = 0;
};
