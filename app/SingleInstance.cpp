#include "app/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {
constexpr int ConnectTimeoutMs = 1000;
const QByteArray RaiseRequest = "raise\n";

bool ServerAnswers(const QString &Name) {
    QLocalSocket Probe;
    Probe.connectToServer(Name);
    return Probe.waitForConnected(ConnectTimeoutMs);
}
} // namespace

// The socket lives in the user's runtime folder, which only the user can enter: no other local
// user can take its name first or answer in its place. Qt makes a private folder of its own when
// XDG_RUNTIME_DIR is not set.
QString TASingle::SocketPath(const QString &Key) {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QLatin1Char('/') +
           Key;
}

TASingle::TASingle(const QString &Key, QObject *Parent) : QObject(Parent), FName(SocketPath(Key)) {
    if (ServerAnswers(FName))
        return; // another instance runs: this one keeps running without the lock
    auto *Server = new QLocalServer(this);
    Server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!Server->listen(FName)) {
        // A socket left behind by an instance that crashed: nobody answers on it.
        QLocalServer::removeServer(FName);
        if (!Server->listen(FName)) {
            delete Server;
            return;
        }
    }
    FServer = Server;
    connect(FServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *Client = FServer->nextPendingConnection()) {
            connect(Client, &QLocalSocket::readyRead, this, [this, Client] {
                if (Client->readAll().startsWith(RaiseRequest.trimmed()))
                    Q_EMIT RaiseRequested();
            });
            connect(Client, &QLocalSocket::disconnected, Client, &QObject::deleteLater);
        }
    });
}

TASingle::~TASingle() {
    if (FServer)
        FServer->close();
}

bool TASingle::RaisePriorInstance() {
    if (FServer)
        return false;
    QLocalSocket Socket;
    Socket.connectToServer(FName);
    if (!Socket.waitForConnected(ConnectTimeoutMs))
        return false;
    Socket.write(RaiseRequest);
    const bool Sent = Socket.waitForBytesWritten(ConnectTimeoutMs);
    Socket.disconnectFromServer();
    return Sent;
}
