#include "mainwindow/IpcSocket.h"

#include "app/ExceptionGuard.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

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

    // Lets both ends of a local connection run until `done` or a second passes.
    template <typename F> static bool waitFor(F done)
    {
        for (int i = 0; i < 100 && !done(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(10);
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

    socket.Write("DECODE_DONE");
    socket.Flush();
    ASSERT_TRUE(waitFor([&] { return peer.bytesAvailable() == 11; }));
    EXPECT_EQ(peer.readAll(), QByteArray("DECODE_DONE"));

    // The peer leaving is reported as an error, after which the window listens again.
    peer.disconnectFromServer();
    ASSERT_TRUE(waitFor([&] { return errors.count() >= 1; }));
    EXPECT_FALSE(socket.IsConnected());
}

TEST_F(IpcSocketTest, OnlyOurOwnUserMayTalkToIt)
{
    EXPECT_TRUE(IpcSocket::peerAllowed(::getuid()));
    EXPECT_FALSE(IpcSocket::peerAllowed(::getuid() + 1));
    EXPECT_FALSE(IpcSocket::peerAllowed(0) && ::getuid() != 0);
}

TEST_F(IpcSocketTest, AStaleSocketFileIsReplacedButALiveOneAndOtherFilesAreKept)
{
    // A socket file left behind by a program that is gone: bound, never listened on.
    {
        const QByteArray path = QFile::encodeName(socket.Path());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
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
