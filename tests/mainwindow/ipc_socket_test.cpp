#include "mainwindow/IpcSocket.h"

#include "app/ExceptionGuard.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

sockaddr_un unixAddress(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, native.constData(), sizeof address.sun_path - 1);
    return address;
}

// A socket bound at `path` by another program; -1 when it cannot be.
int boundSocket(const sockaddr_un &address)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class IpcSocketTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char arg0[] = "ipc_socket_test";
        static char *argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance())
            new QApplication(argc, argv);
    }
    void SetUp() override { socket.setPath(QDir(folder.path()).filePath(IpcSocketFileName)); }

    // Lets both ends of a local connection run until `done`; the minute is
    // only the limit of a broken socket, never of a slow machine.
    template <typename F> static bool waitFor(F done)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        return done();
    }

    QTemporaryDir folder;
    IpcSocket socket;
};

} // namespace

TEST_F(IpcSocketTest, APeerOfTheSameUserIsServedOneAtATime)
{
    QSignalSpy connected(&socket, &IpcSocket::Connected);
    QSignalSpy data(&socket, &IpcSocket::DataAvailable);
    QSignalSpy errors(&socket, &IpcSocket::Error);
    socket.Listen();
    ASSERT_TRUE(socket.IsListening());
    // Only the user may enter the socket.
    const QFile::Permissions others =
        QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup;
    EXPECT_EQ(QFileInfo(socket.Path()).permissions() & others, QFile::Permissions());

    QLocalSocket peer;
    peer.connectToServer(socket.Path());
    ASSERT_TRUE(waitFor([&] { return connected.count() == 1; }));
    EXPECT_TRUE(socket.IsConnected());

    peer.write("DEMOD\t7102\t0\t/tmp/a.wav");
    peer.flush();
    ASSERT_TRUE(waitFor([&] { return data.count() >= 1 && socket.BytesAvailable() == 23; }));
    EXPECT_EQ(socket.ReadAll(), QByteArray("DEMOD\t7102\t0\t/tmp/a.wav"));

    // A second peer is turned away while the first is connected.
    QLocalSocket second;
    second.connectToServer(socket.Path());
    waitFor([&] { return second.state() == QLocalSocket::UnconnectedState; });
    EXPECT_EQ(connected.count(), 1);

    const uint64_t first = socket.PeerId();
    EXPECT_NE(first, 0u);
    socket.Write(first, "DECODE_DONE");
    socket.Flush();
    ASSERT_TRUE(waitFor([&] { return peer.bytesAvailable() == 11; }));
    EXPECT_EQ(peer.readAll(), QByteArray("DECODE_DONE"));

    // The peer leaving is reported as an error, after which the window listens again.
    peer.disconnectFromServer();
    ASSERT_TRUE(waitFor([&] { return errors.count() >= 1; }));
    EXPECT_FALSE(socket.IsConnected());
    EXPECT_EQ(socket.PeerId(), 0u);

    // What was owed to the first peer never reaches the next one.
    QLocalSocket next;
    next.connectToServer(socket.Path());
    ASSERT_TRUE(waitFor([&] { return connected.count() == 2; }));
    EXPECT_NE(socket.PeerId(), first);
    socket.Write(first, "DECODE_DONE");
    socket.Write(socket.PeerId(), "MINE");
    socket.Flush();
    ASSERT_TRUE(waitFor([&] { return next.bytesAvailable() >= 4; }));
    EXPECT_EQ(next.readAll(), QByteArray("MINE"));
}

namespace {

// What a peer running as another user met.
enum class PeerOutcome { CouldNotConnect, Refused, Served, ChildFailed };

// Connects to `path` from a child process running as `uid` and sends a
// request; the child reports whether it could connect and whether the
// server then closed the connection without serving it. The parent lets
// the server run meanwhile.
PeerOutcome connectAs(uid_t uid, const QString &path, QSignalSpy &connected)
{
    const QByteArray native = QFile::encodeName(path);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0 || ::getuid() != uid)
            ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, native.constData(),
                    std::min(sizeof address.sun_path - 1, size_t(native.size())));
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            ::_exit(0);
        const char request[] = "DEMOD\t7102\t0\t/tmp/a.wav";
        // The server may have closed the connection already: that must not
        // kill the child with SIGPIPE.
        (void)!::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
        // A refused peer sees the connection end (closed, or reset as its
        // request went unread); a served one stays connected until the
        // parent sees it served and ends the child.
        pollfd wait{fd, POLLIN, 0};
        char byte;
        if (::poll(&wait, 1, -1) == 1 && ::read(fd, &byte, 1) <= 0)
            ::_exit(1);
        ::_exit(2);
    }
    if (child < 0)
        return PeerOutcome::ChildFailed;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!connected.isEmpty()) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return PeerOutcome::Served;
        }
        QThread::msleep(5);
    }
    if (!WIFEXITED(status))
        return PeerOutcome::ChildFailed;
    QCoreApplication::processEvents();
    switch (WEXITSTATUS(status)) {
    case 0:
        return PeerOutcome::CouldNotConnect;
    case 1:
        return connected.isEmpty() ? PeerOutcome::Refused : PeerOutcome::Served;
    case 2:
        return PeerOutcome::Served;
    default:
        return PeerOutcome::ChildFailed;
    }
}

} // namespace

TEST_F(IpcSocketTest, OnlyOurOwnUserMayTalkToIt)
{
    EXPECT_TRUE(IpcSocket::peerAllowed(::getuid()));
    EXPECT_FALSE(IpcSocket::peerAllowed(::getuid() + 1));
    if (::getuid() != 0) {
        // Only root can become another user; the check of the peer's user
        // id is then tested by its rule alone.
        EXPECT_FALSE(IpcSocket::peerAllowed(0));
        return;
    }
    // Root passes every file permission: a peer running as "nobody" shows
    // whether the server itself refuses other users.
    const uid_t nobody = 65534;
    QSignalSpy connected(&socket, &IpcSocket::Connected);
    QSignalSpy data(&socket, &IpcSocket::DataAvailable);
    socket.Listen();
    ASSERT_TRUE(socket.IsListening());

    // As the socket is made, the user's own folder and the socket's mode
    // keep the other user out already.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    EXPECT_EQ(connectAs(nobody, socket.Path(), connected), PeerOutcome::CouldNotConnect);

    // Where the file system lets the other user reach the socket, the
    // server still turns the connection away unread.
    ASSERT_EQ(::chmod(QFile::encodeName(socket.Path()).constData(), 0777), 0);
    EXPECT_EQ(connectAs(nobody, socket.Path(), connected), PeerOutcome::Refused);
    EXPECT_TRUE(connected.isEmpty());
    EXPECT_TRUE(data.isEmpty());
    EXPECT_FALSE(socket.IsConnected());

    // Our own user is still served afterwards.
    QLocalSocket own;
    own.connectToServer(socket.Path());
    ASSERT_TRUE(waitFor([&] { return connected.count() == 1; }));
}

TEST_F(IpcSocketTest, AStaleSocketFileIsReplacedButALiveOneAndOtherFilesAreKept)
{
    // A socket file left behind by a program that is gone: bound, never listened on.
    {
        const int fd = boundSocket(unixAddress(socket.Path()));
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    socket.Listen();
    EXPECT_TRUE(socket.IsListening());

    // A live socket is not taken over.
    IpcSocket rival;
    rival.setPath(socket.Path());
    QSignalSpy rivalErrors(&rival, &IpcSocket::Error);
    rival.Listen();
    EXPECT_FALSE(rival.IsListening());
    EXPECT_EQ(rivalErrors.count(), 1);
    socket.Close();

    // A plain file of that name is no socket to remove.
    QFile plain(socket.Path());
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("keep");
    plain.close();
    rival.Listen();
    EXPECT_FALSE(rival.IsListening());
    EXPECT_TRUE(QFileInfo(socket.Path()).isFile());
}

namespace {

// Which socket a path names now: a socket bound anew is another inode.
ino_t inodeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

TEST_F(IpcSocketTest, ASecondCopyLeavesTheFirstCopysSocketAlone)
{
    QSignalSpy connected(&socket, &IpcSocket::Connected);
    QSignalSpy data(&socket, &IpcSocket::DataAvailable);
    socket.Listen();
    ASSERT_TRUE(socket.IsListening());
    const ino_t first = inodeOf(socket.Path());
    ASSERT_NE(first, 0u);

    {
        // A second copy tries as its retry timer would, then quits.
        IpcSocket second;
        second.setPath(socket.Path());
        QSignalSpy errors(&second, &IpcSocket::Error);
        for (int attempt = 0; attempt < 3; ++attempt) {
            second.Listen();
            EXPECT_FALSE(second.IsListening());
            EXPECT_TRUE(second.NameInUse());
        }
        ASSERT_EQ(errors.count(), 3);
        EXPECT_TRUE(errors.last().at(0).toString().contains(QStringLiteral("another copy of the program")));
    }
    EXPECT_EQ(inodeOf(socket.Path()), first);

    // The first copy's first peer is the one that comes to ask: the second
    // copy never knocked, so it never took a turn from a real peer.
    QLocalSocket peer;
    peer.connectToServer(socket.Path());
    peer.write("DEMOD\t7102\t0\t/tmp/a.wav");
    peer.flush();
    ASSERT_TRUE(waitFor([&] { return !data.isEmpty(); }));
    EXPECT_EQ(connected.count(), 1);

    // Once the first copy stops, the name is free for the next.
    socket.Close();
    IpcSocket next;
    next.setPath(socket.Path());
    next.Listen();
    EXPECT_TRUE(next.IsListening());
    EXPECT_FALSE(next.NameInUse());
}

TEST_F(IpcSocketTest, ANameClaimedByAnotherCopyIsNotTakenBeforeItsSocketExists)
{
    // Another copy started at the same moment has claimed the name and is
    // about to bind: finding no socket file yet does not make the name free.
    const QByteArray lockPath = QFile::encodeName(IpcSocket::NameLockPath(socket.Path()));
    const int other = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    QSignalSpy errors(&socket, &IpcSocket::Error);
    socket.Listen();
    EXPECT_FALSE(socket.IsListening());
    EXPECT_TRUE(socket.NameInUse());
    EXPECT_EQ(errors.count(), 1);
    EXPECT_FALSE(QFileInfo::exists(socket.Path()));

    // The other copy ends without a word: the name is free again.
    ::close(other);
    socket.Listen();
    EXPECT_TRUE(socket.IsListening());
}

TEST_F(IpcSocketTest, AProgramTooBusyToTakeAConnectionKeepsItsSocket)
{
    // A listener whose queue of waiting connections is full: a program
    // that has not got round to accepting them. It holds no lock of ours
    // (another program, or a copy of an older version).
    const sockaddr_un address = unixAddress(socket.Path());
    const int listener = boundSocket(address);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> waiting;
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        waiting.push_back(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            ASSERT_EQ(errno, EAGAIN);
            break;
        }
        ASSERT_LT(waiting.size(), 1000u);
    }
    const ino_t theirs = inodeOf(socket.Path());

    socket.Listen();
    EXPECT_FALSE(socket.IsListening());
    EXPECT_TRUE(socket.NameInUse());
    EXPECT_EQ(inodeOf(socket.Path()), theirs);

    // Its waiting peers still reach it.
    const int accepted = ::accept(listener, nullptr, nullptr);
    EXPECT_GE(accepted, 0);
    ::close(accepted);
    for (const int fd : waiting)
        ::close(fd);
    ::close(listener);
}

TEST_F(IpcSocketTest, ListeningWithoutAPathIsReportedAsAnError)
{
    IpcSocket empty;
    QSignalSpy errors(&empty, &IpcSocket::Error);
    empty.Listen();
    EXPECT_FALSE(empty.IsListening());
    EXPECT_EQ(errors.count(), 1);
}

TEST_F(IpcSocketTest, TheStandardPathLiesInThePrivateRuntimeFolder)
{
    const QString path = IpcSocket::standardPath();
    EXPECT_TRUE(path.endsWith(QLatin1Char('/') + IpcSocketFileName));
    const QFileInfo folder(QFileInfo(path).path());
    EXPECT_TRUE(folder.isDir());
    EXPECT_EQ(folder.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther |
                                      QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup),
              QFile::Permissions());
}
