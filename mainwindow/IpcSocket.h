#pragma once

// The main window's local IPC socket: listens on a path in the user's private
// runtime folder and serves one peer at a time. Only peers running as the same
// user are accepted. Its events (Connected, DataAvailable, Error) are Qt
// signals that the window binds to its handlers.
//
// Several copies of the program may run as one user. While a copy listens it
// holds an exclusive lock on a file beside the socket (NameLockPath()); a copy
// that cannot take that lock leaves the socket alone, so that no copy ever
// replaces or removes the socket of another that is still running.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

class QLocalServer;
class QLocalSocket;
class QTimer;

// The socket's file name; every program that sends requests uses the same one.
inline const QString IpcSocketFileName = QStringLiteral("vantrel-ale-ipc");

class IpcSocket : public QObject {
    Q_OBJECT
public:
    explicit IpcSocket(QObject *parent = nullptr);
    ~IpcSocket() override;

    // The folder that holds the socket: the user's runtime folder (created
    // with mode 0700 when missing). Throws IOException when there is none.
    static QString runtimeFolder();
    // The path of `IpcSocketFileName` in that folder.
    static QString standardPath();

    QString Path() const { return socketPath; }
    void setPath(const QString &path) { socketPath = path; }
    // The lock file that a listening copy holds for `socketPath`.
    static QString NameLockPath(const QString &socketPath);

    // Drops a connected peer and stops listening.
    void Close();
    // Drops a connected peer only: the next one is taken while listening goes on.
    void ClosePeer();
    // Listens on Path(). A failure is reported through the Error signal.
    void Listen();
    bool IsListening() const;
    bool IsConnected() const;
    // Whether the socket listened on has lost its name: another program
    // removed the file (a cleaner of old files, a user tidying up), so that
    // nobody can connect any more although listening goes on.
    bool SocketFileGone() const;
    // Why listening stopped without anybody asking, or an empty text while it
    // goes on or was never begun. Qt gives up the socket and its file, and
    // says nothing, when a connection cannot be accepted: the process had no
    // descriptor left for it.
    QString ListeningLost() const;
    // Whether the last Listen() failed because another program (another copy,
    // most likely) is listening on Path().
    bool NameInUse() const { return nameInUse; }
    // What the Error signal said when the last Listen() failed; empty when
    // it listens or was never asked to.
    QString ListenRefusal() const { return listenRefusal; }

    // The connected peer's number: every connection gets a new one, never 0
    // and never used again, so a reply owed to a peer that has left cannot
    // reach the next. 0 when no peer is connected.
    uint64_t PeerId() const;

    // A request has no end mark, and a peer's write may come in several
    // reads: what it sends is told (DataAvailable) once it has been quiet
    // for this long, or has left, or has sent more than `GatherLimit`.
    static constexpr int DefaultQuietMs = 150;
    static constexpr qint64 GatherLimit = 64 * 1024;
    void setQuietTime(int ms);

    qint64 BytesAvailable() const;
    QByteArray ReadAll();
    // Writes to the peer numbered `toPeer` while it is connected; to nobody
    // once it has left.
    void Write(uint64_t toPeer, const QByteArray &bytes);
    void Flush();

    // Whether a peer's user id may talk to us: only our own user.
    static bool peerAllowed(unsigned peerUid);

signals:
    void Connected();
    void DataAvailable();
    void Error(const QString &message);

private:
    void acceptPending();
    // The peer sent something: told once it is quiet, or at once past GatherLimit.
    void gathering();
    // Tells what the peer sent and was not told yet.
    void tellGathered();
    bool peerHasLeft() const;
    void peerLeft();
    void dropPeer();
    bool removeStaleSocketFile();
    // Says why Listen() failed, and keeps it for ListenRefusal().
    void refuse(const QString &why);
    // Takes the lock on the name; an empty text when it is ours now.
    QString claimName();
    void releaseName();

    QString socketPath;
    int nameLock = -1;
    bool nameInUse = false;
    QString listenRefusal;
    QLocalServer *server = nullptr;
    QPointer<QLocalSocket> peer;
    uint64_t peerNumber = 0;
    uint64_t peersAccepted = 0;
    QTimer *quiet = nullptr;
    int quietMs = DefaultQuietMs;
};
