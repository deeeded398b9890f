#include "mainwindow/IpcSocket.h"

#include "app/ExceptionGuard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

IpcSocket::IpcSocket(QObject *parent) : QObject(parent) {}

IpcSocket::~IpcSocket()
{
    Close();
}

QString IpcSocket::runtimeFolder()
{
    // Qt creates the runtime folder with mode 0700 when it makes it, and
    // refuses one that others may enter.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        throw IOException(QStringLiteral("There is no private runtime folder for the IPC socket"));
    struct stat info {};
    const QByteArray native = QFile::encodeName(folder);
    if (::stat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw IOException(QStringLiteral("The runtime folder %1 is not private to this user").arg(folder));
    return folder;
}

QString IpcSocket::standardPath()
{
    return QDir(runtimeFolder()).filePath(IpcSocketFileName);
}

bool IpcSocket::peerAllowed(unsigned peerUid)
{
    return peerUid == ::getuid();
}

void IpcSocket::Close()
{
    dropPeer();
    if (server) {
        server->close();
        delete server;
        server = nullptr;
    }
}

void IpcSocket::ClosePeer()
{
    dropPeer();
    // A peer that connected while this one was leaving waits to be taken.
    QMetaObject::invokeMethod(
        this, [this] { acceptPending(); }, Qt::QueuedConnection);
}

bool IpcSocket::IsListening() const
{
    return server && server->isListening();
}

bool IpcSocket::IsConnected() const
{
    return peer && peer->state() == QLocalSocket::ConnectedState;
}

qint64 IpcSocket::BytesAvailable() const
{
    return peer ? peer->bytesAvailable() : 0;
}

QByteArray IpcSocket::ReadAll()
{
    return peer ? peer->readAll() : QByteArray();
}

uint64_t IpcSocket::PeerId() const
{
    return IsConnected() ? peerNumber : 0;
}

void IpcSocket::Write(uint64_t toPeer, const QByteArray &bytes)
{
    if (toPeer != 0 && PeerId() == toPeer)
        peer->write(bytes);
}

void IpcSocket::Flush()
{
    if (IsConnected())
        peer->flush();
}

void IpcSocket::Listen()
{
    Close();
    if (socketPath.isEmpty()) {
        emit Error(QStringLiteral("The IPC socket has no path"));
        return;
    }
    // Qt binds a socket with access options beside the path and renames it
    // into place, which would silently replace whatever bears the name; so
    // what is there is checked first.
    if (QFileInfo::exists(socketPath) || QFileInfo(socketPath).isSymLink()) {
        if (!removeStaleSocketFile()) {
            emit Error(QStringLiteral("Cannot listen on %1: the name is in use").arg(socketPath));
            return;
        }
    }
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server, &QLocalServer::newConnection, this, [this] { acceptPending(); });
    if (!server->listen(socketPath))
        emit Error(QStringLiteral("Cannot listen on %1: %2").arg(socketPath, server->errorString()));
}

bool IpcSocket::removeStaleSocketFile()
{
    // Only a socket file of ours is ever removed, never a file that happens
    // to bear the name.
    struct stat info {};
    const QByteArray native = QFile::encodeName(socketPath);
    if (::lstat(native.constData(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::getuid())
        return false;
    // A socket that still answers belongs to a running program: leave it.
    QLocalSocket probe;
    probe.connectToServer(socketPath);
    if (probe.waitForConnected(500)) {
        probe.abort();
        return false;
    }
    return ::unlink(native.constData()) == 0;
}

bool IpcSocket::peerHasLeft() const
{
    if (!peer)
        return true;
    struct pollfd ends {};
    ends.fd = static_cast<int>(peer->socketDescriptor());
    ends.events = POLLRDHUP;
    return ::poll(&ends, 1, 0) > 0 && (ends.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void IpcSocket::acceptPending()
{
    // A peer that connects right after the last one left is often seen before
    // that one's leaving is: it waits until the leaving has been dealt with,
    // what the last one sent included, rather than being refused.
    if (IsConnected() && peerHasLeft())
        return;
    while (server && server->hasPendingConnections()) {
        QLocalSocket *incoming = server->nextPendingConnection();
        struct ucred credentials {};
        socklen_t length = sizeof credentials;
        const bool known = ::getsockopt(static_cast<int>(incoming->socketDescriptor()), SOL_SOCKET,
                                        SO_PEERCRED, &credentials, &length) == 0 &&
                           length == sizeof credentials;
        // One peer at a time, and only our own user.
        if (!known || !peerAllowed(credentials.uid) || IsConnected()) {
            incoming->abort();
            incoming->deleteLater();
            continue;
        }
        dropPeer();
        // Ours rather than the server's: closing the server from one of the
        // peer's own signals must not delete the peer under it.
        incoming->setParent(this);
        peer = incoming;
        peerNumber = ++peersAccepted;
        connect(incoming, &QLocalSocket::readyRead, this, [this] { emit DataAvailable(); });
        connect(incoming, &QLocalSocket::disconnected, this, [this] {
            emit Error(QStringLiteral("The IPC peer closed the connection"));
            QMetaObject::invokeMethod(
                this, [this] { acceptPending(); }, Qt::QueuedConnection);
        });
        connect(incoming, &QLocalSocket::errorOccurred, this,
                [this, incoming](QLocalSocket::LocalSocketError e) {
                    // The end of a connection is reported once, by `disconnected`.
                    if (e != QLocalSocket::PeerClosedError)
                        emit Error(incoming->errorString());
                });
        emit Connected();
    }
}

void IpcSocket::dropPeer()
{
    if (!peer)
        return;
    QLocalSocket *old = peer;
    peer = nullptr;
    peerNumber = 0;
    old->disconnect(this);
    old->abort();
    old->deleteLater();
}
