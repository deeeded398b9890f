#include "mainwindow/IpcSocket.h"

#include "app/ExceptionGuard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The user id of the program behind a connection, kept from the moment the
// system hands the connection over: a peer that sends its request and leaves
// before the connection is taken can still be checked then.
const char *const PeerUidProperty = "vantrelPeerUid";

std::optional<uint> socketPeerUid(qintptr descriptor)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return std::nullopt;
    return uint(credentials.uid);
}

std::optional<uint> peerUid(QLocalSocket *socket)
{
    const QVariant kept = socket->property(PeerUidProperty);
    if (kept.isValid())
        return kept.toUInt();
    return socketPeerUid(socket->socketDescriptor());
}

class CheckingServer : public QLocalServer {
public:
    using QLocalServer::QLocalServer;

protected:
    void incomingConnection(quintptr descriptor) override
    {
        const std::optional<uint> uid = socketPeerUid(qintptr(descriptor));
        QLocalServer::incomingConnection(descriptor);
        if (!uid)
            return;
        for (QLocalSocket *socket : findChildren<QLocalSocket *>(Qt::FindDirectChildrenOnly))
            if (socket->socketDescriptor() == qintptr(descriptor))
                socket->setProperty(PeerUidProperty, *uid);
    }
};

// Whether a connection to the socket file at `native` is refused, the one
// sign that nobody listens on it. A connection taken or put on hold (the
// queue of a busy program is full) means a running program, and a path that
// cannot be tried is left alone too.
bool nobodyListensOn(const QByteArray &native)
{
    sockaddr_un address{};
    if (size_t(native.size()) >= sizeof address.sun_path)
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int result = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    const int error = errno;
    ::close(fd);
    return result != 0 && error == ECONNREFUSED;
}

// Qt names some failures by the system's error number alone ("...: Unknown
// error 24"); the system's own words tell the user what ran out.
QString readableServerError(const QString &said)
{
    static const QRegularExpression numberOnly(QStringLiteral("Unknown error (\\d+)$"));
    const QRegularExpressionMatch m = numberOnly.match(said);
    return m.hasMatch() ? qt_error_string(m.captured(1).toInt()) : said;
}

} // namespace

IpcSocket::IpcSocket(QObject *parent) : QObject(parent), quiet(new QTimer(this))
{
    quiet->setSingleShot(true);
    connect(quiet, &QTimer::timeout, this, [this] { tellGathered(); });
}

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

QString IpcSocket::NameLockPath(const QString &socketPath)
{
    return socketPath + QStringLiteral(".lock");
}

void IpcSocket::Close()
{
    dropPeer();
    if (server) {
        server->close();
        delete server;
        server = nullptr;
    }
    // Only once the socket file is gone: a copy waiting for the name never
    // finds the socket of one that is about to stop.
    releaseName();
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

bool IpcSocket::SocketFileGone() const
{
    if (!IsListening())
        return false;
    struct stat info {};
    // Only a name that names nothing: whatever bears it now is left alone.
    return ::lstat(QFile::encodeName(socketPath).constData(), &info) != 0 &&
           (errno == ENOENT || errno == ENOTDIR);
}

QString IpcSocket::ListeningLost() const
{
    if (!server || server->isListening())
        return {};
    const QString said = readableServerError(server->errorString());
    return said.isEmpty() ? QStringLiteral("a connection could not be accepted") : said;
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

void IpcSocket::setQuietTime(int ms)
{
    quietMs = std::max(0, ms);
    if (quiet->isActive())
        quiet->start(quietMs);
}

void IpcSocket::gathering()
{
    if (BytesAvailable() > GatherLimit)
        tellGathered();
    else
        quiet->start(quietMs);
}

void IpcSocket::tellGathered()
{
    quiet->stop();
    if (BytesAvailable() > 0)
        emit DataAvailable();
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
    nameInUse = false;
    listenRefusal.clear();
    if (socketPath.isEmpty()) {
        refuse(QStringLiteral("The IPC socket has no path"));
        return;
    }
    // Checking the path and binding are two steps: without the lock, two
    // copies started together would both find it free.
    if (const QString refusal = claimName(); !refusal.isEmpty()) {
        refuse(QStringLiteral("Cannot listen on %1: %2").arg(socketPath, refusal));
        return;
    }
    // Qt binds a socket with access options beside the path and renames it
    // into place, which would silently replace whatever bears the name; so
    // what is there is checked first.
    if (QFileInfo::exists(socketPath) || QFileInfo(socketPath).isSymLink()) {
        if (!removeStaleSocketFile()) {
            releaseName();
            nameInUse = true;
            refuse(QStringLiteral("Cannot listen on %1: the name is in use").arg(socketPath));
            return;
        }
    }
    server = new CheckingServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server, &QLocalServer::newConnection, this, [this] { acceptPending(); });
    if (!server->listen(socketPath)) {
        // Never listened on, so never lost either.
        QString said = readableServerError(server->errorString());
        // Qt names a path too long for a socket address a "Name error"; it
        // needs room for one byte more than the system does.
        if (size_t(QFile::encodeName(socketPath).size()) + 2 > sizeof(sockaddr_un{}.sun_path))
            said =
                QStringLiteral("its path is too long for a socket (%1 bytes; at most %2). A runtime folder "
                               "(XDG_RUNTIME_DIR) with a shorter path is needed")
                    .arg(QFile::encodeName(socketPath).size())
                    .arg(sizeof(sockaddr_un{}.sun_path) - 2);
        delete server;
        server = nullptr;
        releaseName();
        refuse(QStringLiteral("Cannot listen on %1: %2").arg(socketPath, said));
    }
}

void IpcSocket::refuse(const QString &why)
{
    listenRefusal = why;
    emit Error(why);
}

QString IpcSocket::claimName()
{
    const QString lockPath = NameLockPath(socketPath);
    const QByteArray native = QFile::encodeName(lockPath);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0)
        return QStringLiteral("its lock file %1 cannot be opened: %2").arg(lockPath, qt_error_string(errno));
    // The lock goes with the descriptor: a copy that ends in any way frees the name.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK)
            return QStringLiteral("its lock file %1 cannot be locked: %2")
                .arg(lockPath, qt_error_string(error));
        nameInUse = true;
        return QStringLiteral("another copy of the program is listening on it");
    }
    nameLock = fd;
    return {};
}

void IpcSocket::releaseName()
{
    if (nameLock < 0)
        return;
    ::close(nameLock);
    nameLock = -1;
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
    if (!nobodyListensOn(native))
        return false;
    return ::unlink(native.constData()) == 0 || errno == ENOENT;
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
    while (server && server->hasPendingConnections()) {
        // A peer that connects right after the last one left is often seen
        // before that one's leaving is: it waits until the leaving has been
        // dealt with, what the last one sent included, rather than being
        // refused. The last one may be one taken just now.
        if (IsConnected() && peerHasLeft())
            return;
        QLocalSocket *incoming = server->nextPendingConnection();
        const std::optional<uint> uid = peerUid(incoming);
        // One peer at a time, and only our own user.
        if (!uid || !peerAllowed(*uid) || IsConnected()) {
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
        connect(incoming, &QLocalSocket::readyRead, this, [this] { gathering(); });
        connect(incoming, &QLocalSocket::disconnected, this, [this] { peerLeft(); });
        connect(incoming, &QLocalSocket::errorOccurred, this,
                [this, incoming](QLocalSocket::LocalSocketError e) {
                    // The end of a connection is reported once, by `disconnected`.
                    if (e != QLocalSocket::PeerClosedError)
                        emit Error(incoming->errorString());
                });
        emit Connected();
        // While it waited to be taken, the connection was read already and
        // told no one: what it sent, and its leaving, are told now, in order.
        if (peer == incoming && incoming->bytesAvailable() > 0)
            gathering();
        if (peer == incoming && incoming->state() != QLocalSocket::ConnectedState)
            peerLeft();
    }
}

void IpcSocket::peerLeft()
{
    // What it sent before it left is whole now.
    tellGathered();
    emit Error(QStringLiteral("The IPC peer closed the connection"));
    QMetaObject::invokeMethod(
        this, [this] { acceptPending(); }, Qt::QueuedConnection);
}

void IpcSocket::dropPeer()
{
    if (!peer)
        return;
    QLocalSocket *old = peer;
    peer = nullptr;
    peerNumber = 0;
    quiet->stop();
    old->disconnect(this);
    old->abort();
    old->deleteLater();
}
