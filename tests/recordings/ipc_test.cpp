// Decode requests from another program over the local socket, with a real
// QLocalSocket as the peer: on the scripted library for the request rules,
// and on the real library for a recording decoded from end to end.

#include "FakeDsp.h"
#include "dsp/DecoderPoll.h"
#include "dsp/SyslogWindow.h"
#include "window_fixture.h"

#include "../messages/test_lines.h"

#include <QDir>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace recfixture;

namespace {

class IpcRequestTest : public WindowTest {
protected:
    void SetUp() override
    {
        // The socket lives in a runtime folder of the test's own.
        ASSERT_TRUE(
            QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        previousRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        WindowTest::SetUp();
        // A request waits for the end line of the one before it on its decoder.
        fake.giveEndLines(true);
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        if (previousRuntime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", previousRuntime);
    }

    // The main window listening on its socket, with the timers the test runs itself.
    Window1 &listening(const std::string &library, int decoders)
    {
        Window1 &w = open(library, decoders);
        w.Timer2->stop();
        w.CheckForNewFileTimer->stop();
        EXPECT_TRUE(application->dispatchMenuItem(QStringLiteral("EditIPCListen")));
        EXPECT_TRUE(w.IPCSocket1->IsListening());
        QObject::connect(w.IPCSocket1, &IpcSocket::DataAvailable, [this] { ++reads; });
        return w;
    }
    QString socketPath() const { return QDir(runtime.path()).filePath(IpcSocketFileName); }

    // The window's side of the connected peer.
    static QLocalSocket *servedSide(Window1 &w)
    {
        for (QLocalSocket *s : w.IPCSocket1->findChildren<QLocalSocket *>(Qt::FindDirectChildrenOnly))
            if (s->state() == QLocalSocket::ConnectedState)
                return s;
        return nullptr;
    }
    // The served peer leaves, and the window, slow to read, does not see it
    // go until the test says so: `served` neither reads the end nor tells of it.
    static void leaveUnseen(QLocalSocket &peer, QLocalSocket &served)
    {
        served.blockSignals(true);
        served.setReadBufferSize(1);
        peer.write("xx");
        peer.flush();
        peer.disconnectFromServer();
        ASSERT_EQ(peer.state(), QLocalSocket::UnconnectedState);
    }
    // The window learns now that the served peer has left.
    static void leavingSeen(QLocalSocket &served)
    {
        served.blockSignals(false);
        emit served.disconnected();
    }

    bool connectPeer(Window1 &w, QLocalSocket &peer)
    {
        peer.connectToServer(socketPath());
        return waitUntil(
            [&] { return peer.state() == QLocalSocket::ConnectedState && w.IPCSocket1->IsConnected(); },
            10000);
    }
    // Sends one request and waits until the window has read it.
    void send(QLocalSocket &peer, const QByteArray &bytes)
    {
        const int before = reads;
        peer.write(bytes);
        peer.flush();
        ASSERT_TRUE(waitUntil([&] { return reads > before; }, 10000));
    }
    // Polls as the 250 ms timer does, `ticks` times, and returns what the peer received.
    QByteArray poll(Window1 &w, QLocalSocket &peer, int ticks = 4)
    {
        for (int i = 0; i < ticks; ++i) {
            waitForHandOver(w);
            w.Timer1_Action(w.Timer1);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return peer.readAll();
    }
    // What the library reports for decoder `dec` from now on; whatever it
    // was scripted to report before is used up.
    void reportStatus(int64_t dec, int32_t total, int32_t progress)
    {
        fake.pushStatus(dec, 0, total, progress);
        std::array<uint8_t, AleStatusBlockSize> a{};
        std::array<uint8_t, AleStatusBlockSize> b{};
        application->dsp().GetAleStatus(dec, a.data(), b.data());
    }
    void playing(int64_t dec) { reportStatus(dec, 100, 50); }
    void idle(int64_t dec) { reportStatus(dec, 0, 0); }
    // The library has played decoder `dec`'s part to its end line; with
    // `more`, it plays the next part as soon as it is handed over. Returns
    // what the peer received in that tick.
    QByteArray endPart(Window1 &w, int64_t dec, QLocalSocket &peer, bool more)
    {
        idle(dec);
        const QByteArray received = poll(w, peer, 1);
        if (more)
            playing(dec);
        return received;
    }
    static QString libraryLog()
    {
        SyslogWindow *log = SyslogWindow::instance();
        log->Timer1_Action(log->Timer1);
        return log->TextArea1->toPlainText();
    }
    static QByteArray request(const QByteArray &frequency, const QByteArray &start, const QString &file)
    {
        return "DEMOD\t" + frequency + '\t' + start + '\t' + QFile::encodeName(file);
    }

    QTemporaryDir runtime;
    QByteArray previousRuntime;
    // Reads of the window's socket so far.
    int reads = 0;
    FakeDsp fake;
};

// "DecodeAleAudio samples rate dec start"
std::vector<std::vector<uint64_t>> handedParts(FakeDsp &fake)
{
    std::vector<std::vector<uint64_t>> out;
    for (const auto &c : fake.callsTo("DecodeAleAudio")) {
        std::istringstream in(c.substr(std::string("DecodeAleAudio ").size()));
        std::vector<uint64_t> v(4);
        in >> v[0] >> v[1] >> v[2] >> v[3];
        out.push_back(v);
    }
    return out;
}

// The decoders of the replies the window owes, oldest first.
std::vector<int64_t> repliesOwed(const Window1 &w)
{
    std::vector<int64_t> out;
    for (const OwedIpcReply &r : w.ipcRepliesOwed)
        out.push_back(r.decoder);
    return out;
}

TEST_F(IpcRequestTest, ARequestIsDecodedOnTheSelectedDecoderAndAnsweredOnce)
{
    Window1 &w = listening(FakeDsp::path(), 3);
    const QString wav = makeRecording(QStringLiteral("request.wav"), 2000);
    w.TabPanel1->setValue(1);
    QLocalSocket peer;
    ASSERT_TRUE(connectPeer(w, peer));
    w.Timer1_Action(w.Timer1);
    EXPECT_TRUE(w.windowTitle().endsWith(QStringLiteral(" IPC Connected")));

    // Control characters never reach the frequency field.
    fake.pushStatus(1, 0, 100, 40);
    fake.pushStatus(1, 0, 0, 0);
    send(peer, request("7102.5 USB\r\n\x01", "3786912000.75", wav));
    EXPECT_EQ(w.TextFieldFrequency(1)->text(), QStringLiteral("7102.5 USB"));
    EXPECT_EQ(application->prefsFrequency[1], QStringLiteral("7102.5 USB"));
    EXPECT_EQ(repliesOwed(w), std::vector<int64_t>{1});
    EXPECT_TRUE(w.fileDecodeFiles.isEmpty());

    // Playing: no reply yet. Idle: one reply, and only one.
    EXPECT_EQ(poll(w, peer, 1), QByteArray());
    const auto parts = handedParts(fake);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0], (std::vector<uint64_t>{1000 + 24000, 8000, 1, 1704067200}));
    EXPECT_EQ(w.stillDecodingState, 3);
    EXPECT_EQ(poll(w, peer, 1), QByteArray("DECODE_DONE"));
    EXPECT_TRUE(w.ipcRepliesOwed.isEmpty());
    EXPECT_EQ(poll(w, peer), QByteArray());

    // A name with a frequency and mode wins over the request's; field 3
    // that is no number takes the time from the name.
    const QString named = path(QStringLiteral("14109.5 lsb 01-jan-2022 00:00:30.wav"));
    ASSERT_TRUE(QFile::copy(wav, named));
    for (const QByteArray &start : {QByteArray("0"), QByteArray("-5"), QByteArray(""), QByteArray("soon"),
                                    QByteArray("1e12"), QByteArray("99999999999999999999")}) {
        SCOPED_TRACE(start.toStdString());
        send(peer, request("7102.5", start, named));
        waitForHandOver(w);
        EXPECT_EQ(w.TextFieldFrequency(1)->text(), QStringLiteral("14109.5 LSB"));
        EXPECT_EQ(poll(w, peer, 1), QByteArray("DECODE_DONE"));
        EXPECT_EQ(handedParts(fake).back()[3], 1640995230u);
    }
}

TEST_F(IpcRequestTest, AnythingButOneRequestIsDroppedWithALogLine)
{
    Window1 &w = listening(FakeDsp::path(), 2);
    const QString wav = makeRecording(QStringLiteral("a.wav"), 2000);
    w.TabPanel1->setValue(0);
    QLocalSocket peer;
    ASSERT_TRUE(connectPeer(w, peer));
    const QByteArray good = request("7102", "0", wav);
    const QByteArray malformed[] = {
        "DEMOD\t7102\t0",
        "DEMOD\t7102\t0\t" + QFile::encodeName(wav) + "\textra",
        "7102\tDEMOD\t0\t" + QFile::encodeName(wav),
        "hello",
    };
    for (const QByteArray &bytes : malformed) {
        SCOPED_TRACE(bytes.toStdString());
        const QString line = QStringLiteral("IPC: dropped %1 bytes").arg(bytes.size());
        const qsizetype before = libraryLog().count(line);
        send(peer, bytes);
        EXPECT_EQ(poll(w, peer), QByteArray());
        EXPECT_EQ(libraryLog().count(line), before + 1);
    }
    EXPECT_TRUE(fake.callsTo("DecodeAleAudio").empty());
    EXPECT_TRUE(w.ipcRepliesOwed.isEmpty());
    EXPECT_TRUE(w.TextAreaDecode(0)->toPlainText().isEmpty());
    EXPECT_TRUE(w.combinedTextArea->toPlainText().isEmpty());
    // The connection stays, and the next request is read afresh.
    send(peer, good);
    EXPECT_EQ(poll(w, peer), QByteArray("DECODE_DONE"));
    EXPECT_EQ(fake.callsTo("DecodeAleAudio").size(), 1u);
}

TEST_F(IpcRequestTest, APathThatNamesNoRecordingIsReportedAndStillAnswered)
{
    Window1 &w = listening(FakeDsp::path(), 2);
    w.TabPanel1->setValue(1);
    QLocalSocket peer;
    ASSERT_TRUE(connectPeer(w, peer));
    const QString missing = path(QStringLiteral("missing.wav"));
    const QString wav = makeRecording(QStringLiteral("there.wav"), 2000);
    const auto system = [](int number) { return QString::fromLocal8Bit(std::strerror(number)); };
    struct Case {
        QByteArray path;
        QString shown;
        QString error;
    };
    const Case cases[] = {
        {"recordings/there.wav", QStringLiteral("recordings/there.wav"),
         QStringLiteral("Error: 22 the path is not absolute")},
        {QFile::encodeName(missing), missing, QStringLiteral("Error: %1 %2").arg(ENOENT).arg(system(ENOENT))},
        // A line end after the path belongs to it.
        {QFile::encodeName(wav) + "\n", wav + QStringLiteral("\\n"),
         QStringLiteral("Error: %1 %2").arg(ENOENT).arg(system(ENOENT))},
        {QFile::encodeName(runtime.path()), runtime.path(),
         QStringLiteral("Error: %1 %2").arg(EISDIR).arg(system(EISDIR))},
        // Written by a peer in a Latin-1 locale: no name the program holds opens it.
        {QFile::encodeName(path(QStringLiteral("Empf"))) + "\xe4nger.wav",
         path(QStringLiteral("Empf\\xe4nger.wav")),
         QStringLiteral("Error: %1 the path is not valid UTF-8").arg(EILSEQ)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        w.TextAreaDecode(1)->clear();
        send(peer, "DEMOD\t7102\t0\t" + c.path);
        waitForHandOver(w);
        EXPECT_EQ(w.TextAreaDecode(1)->toPlainText(),
                  QStringLiteral("Could not decode %1\n%2\n").arg(c.shown, c.error));
        EXPECT_EQ(poll(w, peer), QByteArray("DECODE_DONE"));
    }
    EXPECT_TRUE(fake.callsTo("DecodeAleAudio").empty());
    EXPECT_TRUE(w.TextAreaDecode(0)->toPlainText().isEmpty());
}

TEST_F(IpcRequestTest, TheCombinedPageRefusesARequest)
{
    Window1 &w = listening(FakeDsp::path(), 2);
    const QString wav = makeRecording(QStringLiteral("a.wav"), 2000);
    QLocalSocket peer;
    ASSERT_TRUE(connectPeer(w, peer));
    // A request on decoder 1 waits for its reply while the Combined page is chosen.
    w.TabPanel1->setValue(0);
    fake.pushStatus(0, 0, 100, 40);
    fake.pushStatus(0, 0, 0, 0);
    send(peer, request("7102", "0", wav));
    waitForHandOver(w);
    w.TabPanel1->setValue(w.TabPanel1->PanelCount() - 1);
    send(peer, request("7102", "0", wav));
    EXPECT_EQ(w.combinedTextArea->toPlainText(), QStringLiteral("Cannot decode into the combined display\n"));
    EXPECT_EQ(fake.callsTo("DecodeAleAudio").size(), 1u);
    // The refused request is answered at once; the earlier one still waits for its decoder.
    EXPECT_TRUE(waitUntil([&] { return peer.bytesAvailable() > 0; }, 10000));
    EXPECT_EQ(peer.readAll(), QByteArray("DECODE_DONE"));
    EXPECT_EQ(repliesOwed(w), std::vector<int64_t>{0});
    EXPECT_EQ(poll(w, peer), QByteArray("DECODE_DONE"));
}

TEST_F(IpcRequestTest, ASecondCopySaysOnceThatTheSocketIsTakenAndListensOnceItIsFree)
{
    // The copy of the program started first.
    auto first = std::make_unique<IpcSocket>();
    first->setPath(socketPath());
    first->Listen();
    ASSERT_TRUE(first->IsListening());

    Window1 &w = open(FakeDsp::path(), 1);
    w.Timer2->stop();
    w.CheckForNewFileTimer->stop();
    EXPECT_TRUE(application->dispatchMenuItem(QStringLiteral("EditIPCListen")));
    EXPECT_FALSE(w.IPCSocket1->IsListening());
    const QString inUse =
        QStringLiteral(
            "IPC: Cannot listen on %1: another copy of the program is listening on it. Requests go "
            "to that program; this copy listens once it stops.\n")
            .arg(socketPath());
    EXPECT_EQ(w.TextAreaDecode(0)->toPlainText(), inUse);
    // Trying again every 5 seconds says nothing more while the first copy runs.
    for (int tick = 0; tick < 3; ++tick) {
        ASSERT_TRUE(w.needToConnectIpc);
        w.Timer2_Action(w.Timer2);
    }
    EXPECT_FALSE(w.IPCSocket1->IsListening());
    EXPECT_EQ(w.TextAreaDecode(0)->toPlainText(), inUse);
    // The user asking again is answered again.
    EXPECT_TRUE(application->dispatchMenuItem(QStringLiteral("EditIPCListen")));
    EXPECT_EQ(w.TextAreaDecode(0)->toPlainText(), inUse + inUse);

    first.reset();
    w.Timer2_Action(w.Timer2);
    EXPECT_TRUE(w.IPCSocket1->IsListening());
    EXPECT_EQ(w.TextAreaDecode(0)->toPlainText(),
              inUse + inUse + QStringLiteral("IPC: listening on %1 now\n").arg(socketPath()));
    QLocalSocket peer;
    EXPECT_TRUE(connectPeer(w, peer));
}

// Started where no socket can be made (from cron or a service, with an
// odd environment), the program says so in sight once, takes requests once
// the cause has gone, and says that too.
TEST_F(IpcRequestTest, ASocketThatCannotBeMadeIsSaidOnceAndListenedOnOnceItCan)
{
    // Socket addresses hold 108 bytes: a deep runtime folder leaves no room.
    const QString deep = QDir(runtime.path()).filePath(QString(120, QLatin1Char('r')));
    ASSERT_TRUE(QDir().mkdir(deep));
    ASSERT_TRUE(QFile::setPermissions(deep, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // A TMPDIR that is a file leaves Qt no runtime folder to fall back on.
    const QString notAFolder = QDir(runtime.path()).filePath(QStringLiteral("tmp"));
    {
        QFile f(notAFolder);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct Case {
        const char *what;
        QByteArray runtimeDir;
        QByteArray tmpDir;
        QString said;
    };
    const Case cases[] = {
        {"socket path too long",
         QFile::encodeName(deep),
         {},
         QStringLiteral("IPC: Cannot listen on %1/%2: its path is too long for a socket")
             .arg(deep, IpcSocketFileName)},
        {"no runtime folder", QFile::encodeName(notAFolder + QStringLiteral("/run")),
         QFile::encodeName(notAFolder),
         QStringLiteral("IPC: There is no private runtime folder for the IPC socket")},
    };
    Window1 &w = open(FakeDsp::path(), 1);
    w.Timer2->stop();
    w.CheckForNewFileTimer->stop();
    const QByteArray previousTmp = qgetenv("TMPDIR");
    const auto restoreTmp = [&] {
        if (previousTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", previousTmp);
    };
    const auto restoredAtEnd = qScopeGuard(restoreTmp);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        w.TextAreaDecode(0)->clear();
        qputenv("XDG_RUNTIME_DIR", c.runtimeDir);
        if (!c.tmpDir.isEmpty())
            qputenv("TMPDIR", c.tmpDir);
        EXPECT_TRUE(application->dispatchMenuItem(QStringLiteral("EditIPCListen")));
        for (int tick = 0; tick < 3; ++tick)
            w.Timer2_Action(w.Timer2);
        EXPECT_FALSE(w.IPCSocket1->IsListening());
        const QStringList said =
            w.TextAreaDecode(0)->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(said.size(), 1) << w.TextAreaDecode(0)->toPlainText().toStdString();
        EXPECT_TRUE(said[0].startsWith(c.said)) << said[0].toStdString();
        EXPECT_TRUE(
            said[0].endsWith(QStringLiteral("Requests from other programs are not taken; trying again "
                                            "every 5 seconds.")))
            << said[0].toStdString();

        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        restoreTmp();
        w.Timer2_Action(w.Timer2);
        EXPECT_TRUE(w.IPCSocket1->IsListening());
        EXPECT_EQ(w.TextAreaDecode(0)->toPlainText(),
                  said[0] + QStringLiteral("\nIPC: listening on %1 now\n").arg(socketPath()));
        QLocalSocket peer;
        EXPECT_TRUE(connectPeer(w, peer));
        w.IPCSocket1->Close();
    }
}

TEST_F(IpcRequestTest, APeerThatSendsWithoutEndIsCutOff)
{
    Window1 &w = listening(FakeDsp::path(), 1);
    QLocalSocket peer;
    ASSERT_TRUE(connectPeer(w, peer));
    peer.write(QByteArray(1 << 20, 'x'));
    ASSERT_TRUE(waitUntil([&] { return peer.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_FALSE(w.IPCSocket1->IsConnected());
    EXPECT_TRUE(libraryLog().contains(QStringLiteral("without a complete request and was disconnected")));
    // Listening again at the next tick of the 5 s timer.
    EXPECT_TRUE(w.needToConnectIpc);
    w.Timer2_Action(w.Timer2);
    QLocalSocket next;
    EXPECT_TRUE(connectPeer(w, next));
}

TEST_F(IpcRequestTest, APeerIsNeverDroppedSilently)
{
    Window1 &w = listening(FakeDsp::path(), 1);
    const QString wav = makeRecording(QStringLiteral("a.wav"), 2000);
    w.TabPanel1->setValue(0);
    QLocalSocket first;
    ASSERT_TRUE(connectPeer(w, first));

    // A second peer while the first is served: its connection is closed at once.
    QLocalSocket second;
    second.connectToServer(socketPath());
    EXPECT_TRUE(waitUntil([&] { return second.state() == QLocalSocket::UnconnectedState; }, 10000));
    send(first, request("7102", "0", wav));
    EXPECT_EQ(poll(w, first), QByteArray("DECODE_DONE"));

    // The first leaves and the next connects before the window has seen it
    // go (the system accepts the connection at once): the next is served,
    // and the 5 s timer's tick that follows the leaving does not drop it.
    first.disconnectFromServer();
    QLocalSocket next;
    next.connectToServer(socketPath());
    ASSERT_EQ(next.state(), QLocalSocket::ConnectedState);
    send(next, request("7102", "0", wav));
    EXPECT_TRUE(w.needToConnectIpc);
    w.Timer2_Action(w.Timer2);
    EXPECT_FALSE(w.needToConnectIpc);
    EXPECT_EQ(poll(w, next), QByteArray("DECODE_DONE"));
    EXPECT_EQ(next.state(), QLocalSocket::ConnectedState);
    w.Timer1_Action(w.Timer1);
    EXPECT_TRUE(w.windowTitle().endsWith(QStringLiteral(" IPC Connected")));

    // One that connects after the window has seen the last one go is served too.
    next.disconnectFromServer();
    ASSERT_TRUE(waitUntil([&] { return !w.IPCSocket1->IsConnected(); }, 10000));
    w.Timer1_Action(w.Timer1);
    EXPECT_FALSE(w.windowTitle().endsWith(QStringLiteral(" IPC Connected")));
    QLocalSocket retry;
    ASSERT_TRUE(connectPeer(w, retry));
    send(retry, request("7102", "0", wav));
    EXPECT_EQ(poll(w, retry), QByteArray("DECODE_DONE"));

    // IPC Listen drops a connected peer and listens again at once.
    EXPECT_TRUE(w._EditIPCListen_Action());
    EXPECT_TRUE(waitUntil([&] { return retry.state() == QLocalSocket::UnconnectedState; }, 10000));
    EXPECT_TRUE(w.IPCSocket1->IsListening());
}

// A socket file removed by another program while listening goes on (a
// cleaner of old files, a user tidying the runtime folder): nobody could
// connect any more. The 5 s timer makes it again, once the peer served on the
// old one has had its reply, and the pane says so.
TEST_F(IpcRequestTest, ASocketWhoseFileWasRemovedIsListenedOnAgain)
{
    Window1 &w = listening(FakeDsp::path(), 1);
    const QString wav = makeRecording(QStringLiteral("a.wav"), 2000);
    w.TabPanel1->setValue(0);
    QLocalSocket served;
    ASSERT_TRUE(connectPeer(w, served));
    ASSERT_TRUE(QFile::remove(socketPath()));
    w.Timer2_Action(w.Timer2);
    EXPECT_FALSE(QFileInfo::exists(socketPath())) << "the connected peer must not be dropped";
    send(served, request("7102", "0", wav));
    EXPECT_EQ(poll(w, served), QByteArray("DECODE_DONE"));
    served.disconnectFromServer();
    ASSERT_TRUE(waitUntil([&] { return !w.IPCSocket1->IsConnected(); }, 10000));

    w.Timer2_Action(w.Timer2);
    EXPECT_TRUE(w.IPCSocket1->IsListening());
    QLocalSocket next;
    ASSERT_TRUE(connectPeer(w, next));
    send(next, request("7102", "0", wav));
    EXPECT_EQ(poll(w, next), QByteArray("DECODE_DONE"));
    EXPECT_EQ(w.TextAreaDecode(0)->toPlainText().count(
                  QStringLiteral("IPC: the socket %1 was removed by another program; listening on it again\n")
                      .arg(socketPath())),
              1)
        << w.TextAreaDecode(0)->toPlainText().toStdString();
    next.disconnectFromServer();
    ASSERT_TRUE(waitUntil([&] { return !w.IPCSocket1->IsConnected(); }, 10000));

    // Removed with its lock file, and something that cannot be a lock file
    // put in the lock's place: said once, tried every 5 seconds, and the
    // pane says when listening works again.
    const QString lock = IpcSocket::NameLockPath(socketPath());
    ASSERT_TRUE(QFile::remove(socketPath()));
    ASSERT_TRUE(QFile::remove(lock));
    ASSERT_TRUE(QDir().mkdir(lock));
    w.Timer2_Action(w.Timer2);
    w.Timer2_Action(w.Timer2);
    EXPECT_FALSE(w.IPCSocket1->IsListening());
    const QString refused =
        QStringLiteral("IPC: the socket %1 was removed by another program and cannot be made again for now "
                       "(see the log); trying every 5 seconds\n")
            .arg(socketPath());
    EXPECT_EQ(w.TextAreaDecode(0)->toPlainText().count(refused), 1)
        << w.TextAreaDecode(0)->toPlainText().toStdString();
    ASSERT_TRUE(QDir().rmdir(lock));
    w.Timer2_Action(w.Timer2);
    EXPECT_TRUE(w.IPCSocket1->IsListening());
    EXPECT_TRUE(w.TextAreaDecode(0)->toPlainText().endsWith(
        QStringLiteral("IPC: listening on %1 now\n").arg(socketPath())));
    QLocalSocket last;
    EXPECT_TRUE(connectPeer(w, last));
}

namespace {

// The process at its limit of open descriptors, as after days with other
// programs' files open or a burst of peers: the soft limit lowered near the
// descriptors in use and every number below it taken. The limit and the
// numbers are given back when it goes.
class DescriptorsUsedUp {
public:
    DescriptorsUsedUp()
    {
        ::getrlimit(RLIMIT_NOFILE, &saved);
        const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (probe < 0)
            return;
        ::close(probe);
        rlimit lowered = saved;
        lowered.rlim_cur = std::min<rlim_t>(saved.rlim_cur, rlim_t(probe) + 8);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        takeFreed();
    }
    // Takes the numbers given up since, as other work would.
    void takeFreed()
    {
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken.push_back(fd);
        full = errno == EMFILE;
    }
    ~DescriptorsUsedUp() { release(); }
    void release()
    {
        for (const int fd : taken)
            ::close(fd);
        taken.clear();
        ::setrlimit(RLIMIT_NOFILE, &saved);
    }
    bool full = false;

private:
    rlimit saved{};
    std::vector<int> taken;
};

} // namespace

// The server cannot take a connection when the process has no descriptor
// left for it; Qt then gives up the listening socket and its file without a
// word. The 5 s timer says so in sight and listens again once descriptors
// are free and no peer is served, so requests are taken again after the
// shortage.
TEST_F(IpcRequestTest, ListeningLostForWantOfDescriptorsIsSaidAndTakenUpAgain)
{
#ifdef __SANITIZE_ADDRESS__
    // The undefined-behaviour checks of a sanitizer build look at memory
    // through a pipe of their own: with no descriptor left, every virtual
    // call they check reads as one on a broken object.
    GTEST_SKIP() << "the sanitizers need descriptors that the shortage takes away";
#endif
    Window1 &w = listening(FakeDsp::path(), 1);
    const QString wav = makeRecording(QStringLiteral("a.wav"), 2000);
    w.TabPanel1->setValue(0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(socketPath());
    ASSERT_LT(size_t(native.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    // A peer knocks while the process is short, and the 5 s timer ticks
    // `ticks` times before the shortage ends; with `lasting`, the descriptor
    // that Qt gave up with the socket is taken by other work meanwhile.
    auto knockWhileShort = [&](int ticks, bool lasting) {
        const int knocking = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(knocking, 0);
        {
            // Qt paints with threads that it starts when needed, and GLib
            // aborts a thread that it cannot give a wake-up descriptor:
            // nothing is painted while the process is short.
            w.setUpdatesEnabled(false);
            DescriptorsUsedUp shortage;
            ASSERT_TRUE(shortage.full);
            ASSERT_EQ(::connect(knocking, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
            // Qt tries to accept it, fails, and stops listening.
            ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(socketPath()); }, 10000));
            if (lasting)
                shortage.takeFreed();
            for (int tick = 0; tick < ticks; ++tick)
                w.Timer2_Action(w.Timer2);
        }
        w.setUpdatesEnabled(true);
        ::close(knocking);
    };
    const QString stopped = QStringLiteral("IPC: the socket %1 stopped taking connections (%2)")
                                .arg(socketPath(), qt_error_string(EMFILE));

    // Nobody served: listening cannot start again while the shortage lasts,
    // which is said once however many ticks it lasts.
    knockWhileShort(3, true);
    EXPECT_FALSE(w.IPCSocket1->IsListening());
    const QString pane = w.TextAreaDecode(0)->toPlainText();
    EXPECT_EQ(pane, stopped + QStringLiteral(" and cannot be listened on again for now (see the log); "
                                             "trying every 5 seconds\n"));
    EXPECT_TRUE(libraryLog().contains(stopped)) << libraryLog().toStdString();
    w.Timer2_Action(w.Timer2);
    EXPECT_TRUE(w.IPCSocket1->IsListening());
    EXPECT_EQ(w.TextAreaDecode(0)->toPlainText(),
              pane + QStringLiteral("IPC: listening on %1 now\n").arg(socketPath()));
    QLocalSocket peer;
    ASSERT_TRUE(connectPeer(w, peer));
    send(peer, request("7102", "0", wav));
    EXPECT_EQ(poll(w, peer), QByteArray("DECODE_DONE"));

    // A peer served meanwhile keeps its connection and gets its reply; the
    // socket is made again once it has left.
    w.TextAreaDecode(0)->clear();
    knockWhileShort(1, false);
    EXPECT_EQ(peer.state(), QLocalSocket::ConnectedState);
    send(peer, request("7102", "0", wav));
    EXPECT_EQ(poll(w, peer), QByteArray("DECODE_DONE"));
    peer.disconnectFromServer();
    ASSERT_TRUE(waitUntil([&] { return !w.IPCSocket1->IsConnected(); }, 10000));
    w.Timer2_Action(w.Timer2);
    EXPECT_TRUE(w.IPCSocket1->IsListening());
    EXPECT_EQ(w.TextAreaDecode(0)->toPlainText(), stopped + QStringLiteral("; listening on it again\n"));
    QLocalSocket next;
    ASSERT_TRUE(connectPeer(w, next));
    send(next, request("7102", "0", wav));
    EXPECT_EQ(poll(w, next), QByteArray("DECODE_DONE"));
}

TEST_F(IpcRequestTest, ARequestSentWhileItsConnectionWaitedToBeTakenIsServed)
{
    Window1 &w = listening(FakeDsp::path(), 1);
    const QString wav = makeRecording(QStringLiteral("a.wav"), 2000);
    w.TabPanel1->setValue(0);
    auto decoded = [&] { return fake.callsTo("DecodeAleAudio").size(); };
    // A connection the window has not taken yet that the system has already
    // handed bytes to.
    auto readWhileWaiting = [&](QLocalSocket *served) {
        return waitUntil(
            [&] {
                for (QLocalSocket *s : w.IPCSocket1->findChildren<QLocalSocket *>())
                    if (s != served && s->bytesAvailable() > 0)
                        return true;
                return false;
            },
            10000);
    };
    // How the peer after the served one can behave before the window learns
    // that the served one has left (the window is busy).
    for (const bool leavesAtOnce : {false, true}) {
        SCOPED_TRACE(leavesAtOnce ? "the next one sends and leaves" : "the next one sends and waits");
        QLocalSocket first;
        ASSERT_TRUE(connectPeer(w, first));
        QLocalSocket *served = servedSide(w);
        ASSERT_NE(served, nullptr);
        leaveUnseen(first, *served);
        QLocalSocket next;
        next.connectToServer(socketPath());
        ASSERT_EQ(next.state(), QLocalSocket::ConnectedState);
        next.write(request("7102", "0", wav));
        next.flush();
        if (leavesAtOnce)
            next.disconnectFromServer();
        ASSERT_TRUE(readWhileWaiting(served));
        const size_t before = decoded();
        leavingSeen(*served);

        if (leavesAtOnce) {
            // Its request is decoded all the same, and its leaving is seen.
            EXPECT_TRUE(waitUntil([&] { return decoded() > before; }, 10000));
            EXPECT_TRUE(waitUntil([&] { return !w.IPCSocket1->IsConnected() && w.IPCSocket1->PeerId() == 0; },
                                  10000));
            poll(w, next);
        } else {
            // Taken once the peer has been quiet a moment.
            ASSERT_TRUE(waitUntil([&] { return !w.ipcRepliesOwed.isEmpty(); }, 10000));
            EXPECT_EQ(poll(w, next), QByteArray("DECODE_DONE"));
            EXPECT_EQ(decoded(), before + 1);
            next.disconnectFromServer();
            ASSERT_TRUE(waitUntil([&] { return w.IPCSocket1->PeerId() == 0; }, 10000));
        }
    }
    // And the one after is served as usual.
    QLocalSocket last;
    ASSERT_TRUE(connectPeer(w, last));
    send(last, request("7102", "0", wav));
    EXPECT_EQ(poll(w, last), QByteArray("DECODE_DONE"));
}

TEST_F(IpcRequestTest, APeerWaitingBehindOneThatLeftBeforeItWasTakenIsServed)
{
    Window1 &w = listening(FakeDsp::path(), 1);
    const QString wav = makeRecording(QStringLiteral("a.wav"), 2000);
    w.TabPanel1->setValue(0);
    QLocalSocket first;
    ASSERT_TRUE(connectPeer(w, first));
    QLocalSocket *served = servedSide(w);
    ASSERT_NE(served, nullptr);
    auto *server = w.IPCSocket1->findChild<QLocalServer *>();
    ASSERT_NE(server, nullptr);

    // The window is slow to read: it sees neither the served peer leave nor
    // the end of the one that connects next, which sends and leaves.
    leaveUnseen(first, *served);
    QLocalSocket *quickSide = nullptr;
    QObject::connect(server, &QLocalServer::newConnection, server, [&] {
        for (QLocalSocket *s : server->findChildren<QLocalSocket *>(Qt::FindDirectChildrenOnly))
            if (!quickSide) {
                quickSide = s;
                s->setReadBufferSize(1);
            }
    });
    QLocalSocket quick;
    quick.connectToServer(socketPath());
    ASSERT_TRUE(waitUntil([&] { return quickSide && quickSide->bytesAvailable() == 0; }, 10000));
    quick.write("garbage that is no request");
    quick.flush();
    quick.disconnectFromServer();
    ASSERT_TRUE(waitUntil([&] { return quickSide->bytesAvailable() > 0; }, 10000));

    // The one after waits for its reply.
    QLocalSocket next;
    next.connectToServer(socketPath());
    ASSERT_EQ(next.state(), QLocalSocket::ConnectedState);
    next.write(request("7102", "0", wav));
    next.flush();
    ASSERT_TRUE(waitUntil(
        [&] {
            for (QLocalSocket *s : server->findChildren<QLocalSocket *>(Qt::FindDirectChildrenOnly))
                if (s != quickSide && s->bytesAvailable() > 0)
                    return true;
            return false;
        },
        10000));
    leavingSeen(*served);

    ASSERT_TRUE(waitUntil([&] { return !w.ipcRepliesOwed.isEmpty(); }, 10000));
    EXPECT_EQ(poll(w, next), QByteArray("DECODE_DONE"));
    EXPECT_EQ(next.state(), QLocalSocket::ConnectedState);
}

TEST_F(IpcRequestTest, AReplyGoesOnlyToThePeerThatAsked)
{
    Window1 &w = listening(FakeDsp::path(), 2);
    const QString wav = makeRecording(QStringLiteral("a.wav"), 2000);
    w.TabPanel1->setValue(1);
    // How a peer can leave while its recording is still playing.
    struct Way {
        const char *name;
        std::function<void(QLocalSocket &)> leave;
    };
    const Way ways[] = {
        {"closes",
         [&w](QLocalSocket &peer) {
             peer.disconnectFromServer();
             EXPECT_TRUE(waitUntil([&] { return w.needToConnectIpc; }, 10000));
             w.Timer2_Action(w.Timer2);
         }},
        {"is dropped by IPC Listen", [&w](QLocalSocket &) { EXPECT_TRUE(w._EditIPCListen_Action()); }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        QLocalSocket first;
        ASSERT_TRUE(connectPeer(w, first));
        playing(1);
        send(first, request("7102", "0", wav));
        EXPECT_EQ(poll(w, first, 1), QByteArray());
        way.leave(first);
        EXPECT_TRUE(w.ipcRepliesOwed.isEmpty());

        // The next peer connects; the first one's recording ends while it is
        // there, having asked nothing: it is told nothing.
        QLocalSocket second;
        ASSERT_TRUE(connectPeer(w, second));
        idle(1);
        EXPECT_EQ(poll(w, second), QByteArray());

        // Its own request is answered once, when its own recording has played.
        playing(1);
        send(second, request("7102", "0", wav));
        EXPECT_EQ(poll(w, second), QByteArray());
        idle(1);
        EXPECT_EQ(poll(w, second), QByteArray("DECODE_DONE"));
        EXPECT_EQ(poll(w, second), QByteArray());
        second.disconnectFromServer();
        ASSERT_TRUE(waitUntil([&] { return w.needToConnectIpc; }, 10000));
        w.Timer2_Action(w.Timer2);
    }
    // Each request was decoded, also those whose peer left.
    EXPECT_EQ(fake.callsTo("DecodeAleAudio").size(), 4u);
}

// A recorder that hands over each recording as it closes it, without waiting
// for the reply to the one before: every request is decoded once and answered
// once, when its own decoder has played it, whichever decoder took it.
TEST_F(IpcRequestTest, EveryRequestOfAPeerThatDoesNotWaitIsAnsweredWhenItsRecordingIsDone)
{
    Window1 &w = listening(FakeDsp::path(), 2);
    const QString first = makeRecording(QStringLiteral("first.wav"), 2000);
    const QString second = makeRecording(QStringLiteral("second.wav"), 2000);
    const QString missing = path(QStringLiteral("missing.wav"));
    struct End {
        int64_t decoder;
        QByteArray replies;
    };
    struct Case {
        const char *what;
        int64_t secondDecoder; // the page selected when the second request comes
        QString secondPath;
        std::vector<End> ends; // the decoders going idle in turn
        size_t decoded;
    };
    const QByteArray one("DECODE_DONE");
    const Case cases[] = {
        {"both on one decoder", 0, second, {{0, one + one}}, 2},
        {"the second on another decoder, which ends first", 1, second, {{1, one}, {0, one}}, 2},
        {"the second on another decoder, which ends last", 1, second, {{0, one}, {1, one}}, 2},
        // Said in the pane at once; answered after the one before it on its decoder.
        {"the second names no recording", 0, missing, {{0, one + one}}, 1},
    };
    QLocalSocket peer;
    ASSERT_TRUE(connectPeer(w, peer));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = fake.callsTo("DecodeAleAudio").size();
        playing(0);
        playing(1);
        w.TabPanel1->setValue(0);
        send(peer, request("7102", "0", first));
        waitForHandOver(w);
        w.TabPanel1->setValue(int(c.secondDecoder));
        send(peer, request("7102", "0", c.secondPath));
        EXPECT_EQ(poll(w, peer), QByteArray());
        for (const End &end : c.ends) {
            idle(end.decoder);
            EXPECT_EQ(poll(w, peer), end.replies) << "decoder " << end.decoder + 1 << " idle";
        }
        EXPECT_EQ(poll(w, peer), QByteArray());
        EXPECT_EQ(fake.callsTo("DecodeAleAudio").size(), before + c.decoded);
    }
}

// Requests sent one after another, which the window, busy meanwhile, reads
// at once: each is taken, decoded and answered.
TEST_F(IpcRequestTest, RequestsReadTogetherAreEachTaken)
{
    Window1 &w = listening(FakeDsp::path(), 1);
    const QString a = makeRecording(QStringLiteral("a.wav"), 2000);
    const QString b = makeRecording(QStringLiteral("b.wav"), 2000);
    w.TabPanel1->setValue(0);
    struct Case {
        const char *what;
        QList<QByteArray> sent;
        size_t decoded;
        QString pane; // what the decoder's pane says, beyond the parts started
    };
    const Case cases[] = {
        {"two", {request("7102", "0", a), request("7102", "0", b)}, 2, {}},
        {"three, the keyword in small letters",
         {request("7102", "0", a), "demod\t7102\t0\t" + QFile::encodeName(b), request("7102", "0", a)},
         3,
         {}},
        // A line end belongs to the path before it, as in a request alone.
        {"the first with a line end",
         {request("7102", "0", a) + '\n', request("7102", "0", b)},
         1,
         QStringLiteral("Could not decode %1\\n\nError: %2 %3\n")
             .arg(a)
             .arg(ENOENT)
             .arg(QString::fromLocal8Bit(std::strerror(ENOENT)))},
    };
    QLocalSocket peer;
    ASSERT_TRUE(connectPeer(w, peer));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        w.TextAreaDecode(0)->clear();
        const size_t before = fake.callsTo("DecodeAleAudio").size();
        playing(0);
        const int readsBefore = reads;
        for (const QByteArray &r : c.sent) {
            peer.write(r);
            peer.flush();
        }
        ASSERT_TRUE(waitUntil([&] { return reads > readsBefore; }, 10000));
        ASSERT_EQ(reads, readsBefore + 1) << "the requests were read apart";
        EXPECT_EQ(poll(w, peer), QByteArray());
        EXPECT_EQ(w.TextAreaDecode(0)->toPlainText(), c.pane);
        // Each reaches the library once the one before it has played.
        for (size_t k = 1; k <= c.decoded; ++k) {
            EXPECT_EQ(fake.callsTo("DecodeAleAudio").size(), before + k);
            EXPECT_EQ(endPart(w, 0, peer, k < c.decoded),
                      k < c.decoded ? QByteArray() : QByteArray("DECODE_DONE").repeated(c.sent.size()));
            waitForHandOver(w);
            EXPECT_EQ(poll(w, peer, 1), QByteArray());
        }
        EXPECT_EQ(fake.callsTo("DecodeAleAudio").size(), before + c.decoded);
    }
}

// A request has no end mark, and a peer's write may reach the window in two
// reads: what the peer sends is taken once it has been quiet a moment, so a
// request cut anywhere is taken whole, once.
TEST_F(IpcRequestTest, ARequestThatArrivesInTwoPiecesIsTakenWhole)
{
    Window1 &w = listening(FakeDsp::path(), 1);
    const QString wav = makeRecording(QStringLiteral("a recording.wav"), 2000);
    w.TabPanel1->setValue(0);
    QLocalSocket peer;
    ASSERT_TRUE(connectPeer(w, peer));
    const QByteArray whole = request("7102 USB", "0", wav);
    struct Case {
        const char *what;
        qsizetype cut;
    };
    const Case cases[] = {
        {"inside the path", whole.size() - 6},
        {"before the path", whole.indexOf('/')},
        {"inside the keyword", 3},
    };
    // Bytes the window has read from the peer and not taken yet.
    const auto gathered = [&w] {
        QLocalSocket *served = servedSide(w);
        return served ? served->bytesAvailable() : -1;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        w.TextAreaDecode(0)->clear();
        const int readsBefore = reads;
        const size_t before = fake.callsTo("DecodeAleAudio").size();
        // The pause between the pieces must not end the gathering, however
        // slow the machine: the quiet time ends when the test says.
        w.IPCSocket1->setQuietTime(3600 * 1000);
        peer.write(whole.left(c.cut));
        peer.flush();
        ASSERT_TRUE(waitUntil([&] { return reads > readsBefore || gathered() == c.cut; }, 10000));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(reads, readsBefore) << "the first piece was taken alone";
        peer.write(whole.mid(c.cut));
        peer.flush();
        ASSERT_TRUE(waitUntil([&] { return reads > readsBefore || gathered() == whole.size(); }, 10000));
        w.IPCSocket1->setQuietTime(0);
        ASSERT_TRUE(waitUntil([&] { return reads > readsBefore; }, 10000));
        EXPECT_EQ(reads, readsBefore + 1);
        waitForHandOver(w);
        EXPECT_EQ(w.TextAreaDecode(0)->toPlainText(), QString());
        EXPECT_EQ(w.TextFieldFrequency(0)->text(), QStringLiteral("7102 USB"));
        EXPECT_EQ(fake.callsTo("DecodeAleAudio").size(), before + 1);
        EXPECT_EQ(poll(w, peer), QByteArray("DECODE_DONE"));
        EXPECT_EQ(poll(w, peer), QByteArray());
    }
}

// 16-bit mono at 1 kHz, the slowest rate the library takes: an hour is 7.2 MB.
constexpr int HourOfBytes = 3600 * 1000 * 2;
constexpr uint64_t HourOfSamples = 3600 * 1000;
constexpr uint64_t Padding = 3 * 1000;

TEST_F(IpcRequestTest, ARecordingLongerThanAnHourIsDecodedInPartsAndAnsweredOnce)
{
    Window1 &w = listening(FakeDsp::path(), 2);
    application->prefsDisplayDecodingFileText = true;
    const QString big = makeRecording(QStringLiteral("big.wav"), 2 * HourOfBytes + 2000, 1000);
    const QString queued = makeRecording(QStringLiteral("queued.wav"), 2000);
    w.fileDecodeFiles = QStringList{queued};
    w.TabPanel1->setValue(1);
    QLocalSocket peer;
    ASSERT_TRUE(connectPeer(w, peer));
    playing(1);
    send(peer, request("7102", "3786912000", big));
    // Its parts stay on the decoder that took the request.
    w.TabPanel1->setValue(0);

    const uint64_t sizes[] = {HourOfSamples, HourOfSamples, 1000};
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k + 1);
        EXPECT_EQ(poll(w, peer, 1), QByteArray());
        EXPECT_EQ(w.stillDecodingState, 3);
        const auto parts = handedParts(fake);
        ASSERT_EQ(parts.size(), k + 1);
        // An hour at most is read and handed on at a time.
        EXPECT_EQ(parts[k], (std::vector<uint64_t>{sizes[k] + Padding, 1000, 1, 1704067200 + 3600 * k}));
        EXPECT_TRUE(w.TextAreaDecode(1)->toPlainText().endsWith(
            QStringLiteral("Decoding File big.wav, part %1 of 3\n").arg(k + 1)));
        // Between parts the decoder is idle, and the queued recording waits;
        // only the end of the last part is answered.
        EXPECT_EQ(endPart(w, 1, peer, k < 2), QByteArray(k == 2 ? "DECODE_DONE" : ""));
        waitForHandOver(w);
        EXPECT_EQ(w.fileDecodeFiles.size(), k == 2 ? 0 : 1);
    }
    EXPECT_EQ(poll(w, peer), QByteArray());
    // The queued recording followed, on the selected decoder.
    const auto parts = handedParts(fake);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[3][2], 0u);
}

// A recorder restarted with a backlog sends request after request without
// waiting: were each first part handed over at once, the library would hold
// an hour of audio for every one of them. Each waits behind those asked
// before it on its decoder, and they play in the order asked.
TEST_F(IpcRequestTest, RequestsSentWithoutWaitingReachTheLibraryOneAtATime)
{
    Window1 &w = listening(FakeDsp::path(), 1);
    const QString big = makeRecording(QStringLiteral("big.wav"), 2 * HourOfBytes + 2000, 1000);
    const QStringList smalls{makeRecording(QStringLiteral("s1.wav"), 2000),
                             makeRecording(QStringLiteral("s2.wav"), 4000),
                             makeRecording(QStringLiteral("s3.wav"), 6000)};
    w.TabPanel1->setValue(0);
    QLocalSocket peer;
    ASSERT_TRUE(connectPeer(w, peer));
    playing(0);
    send(peer, request("7102", "0", big));
    const char *frequencies[] = {"10145", "14109", "18106"};
    for (int k = 0; k < 3; ++k)
        send(peer, request(frequencies[k], "0", smalls[k]));
    EXPECT_EQ(repliesOwed(w), (std::vector<int64_t>{0, 0, 0, 0}));

    // Samples of each part handed over, in the order asked: big.wav's three
    // parts at 1 kHz, then the small ones at 8 kHz.
    const uint64_t expected[] = {HourOfSamples + Padding,
                                 HourOfSamples + Padding,
                                 1000 + Padding,
                                 1000 + 24000,
                                 2000 + 24000,
                                 3000 + 24000};
    const size_t count = std::size(expected);
    for (size_t k = 0; k < count; ++k) {
        SCOPED_TRACE(k + 1);
        EXPECT_EQ(poll(w, peer, 1), QByteArray());
        const auto parts = handedParts(fake);
        ASSERT_EQ(parts.size(), k + 1) << "parts reach the library only as the one before has played";
        EXPECT_EQ(parts[k][0], expected[k]);
        // Each recording's words are labelled with its own frequency while it plays.
        EXPECT_EQ(w.TextFieldFrequency(0)->text(), k < 3 ? QStringLiteral("7102") : frequencies[k - 3]);
        EXPECT_EQ(endPart(w, 0, peer, k + 1 < count),
                  k + 1 < count ? QByteArray() : QByteArray("DECODE_DONE").repeated(4));
        waitForHandOver(w);
    }
    EXPECT_EQ(poll(w, peer), QByteArray());
    EXPECT_EQ(handedParts(fake).size(), count);
    EXPECT_FALSE(w.RequestedPartsToCome(0));
}

TEST_F(IpcRequestTest, HowARequestInPartsEnds)
{
    Window1 &w = listening(FakeDsp::path(), 1);
    const QString big = makeRecording(QStringLiteral("big.wav"), 2 * HourOfBytes + 2000, 1000);
    w.TabPanel1->setValue(0);

    // Aborted during part 1: the rest is not decoded, and the reply follows.
    QLocalSocket peer;
    ASSERT_TRUE(connectPeer(w, peer));
    playing(0);
    send(peer, request("7102", "0", big));
    EXPECT_EQ(poll(w, peer, 1), QByteArray());
    EXPECT_TRUE(w._FileAbortRecordingDecoding_Action());
    idle(0);
    EXPECT_EQ(poll(w, peer), QByteArray("DECODE_DONE"));
    EXPECT_EQ(handedParts(fake).size(), 1u);

    // A peer that leaves during part 1: the recording is still decoded to its
    // end, and nobody is answered.
    playing(0);
    send(peer, request("7102", "0", big));
    EXPECT_EQ(poll(w, peer, 1), QByteArray());
    peer.disconnectFromServer();
    ASSERT_TRUE(waitUntil([&] { return w.needToConnectIpc; }, 10000));
    w.Timer2_Action(w.Timer2);
    QLocalSocket next;
    ASSERT_TRUE(connectPeer(w, next));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(poll(w, next, 1), QByteArray());
        EXPECT_EQ(endPart(w, 0, next, k < 2), QByteArray());
    }
    EXPECT_EQ(handedParts(fake).size(), 4u);
    EXPECT_FALSE(w.RequestedPartsToCome(0));

    // A recording that vanishes between its parts: said in its decoder's
    // pane, the reply follows, and the queue is not held up.
    w.fileDecodeFiles = QStringList{makeRecording(QStringLiteral("queued.wav"), 2000)};
    playing(0);
    send(next, request("7102", "0", big));
    EXPECT_EQ(poll(w, next, 1), QByteArray());
    ASSERT_TRUE(QFile::remove(big));
    EXPECT_EQ(endPart(w, 0, next, false), QByteArray());
    waitForHandOver(w);
    EXPECT_TRUE(
        w.TextAreaDecode(0)->toPlainText().endsWith(QStringLiteral("Could not decode %1\nError: %2 %3\n")
                                                        .arg(big)
                                                        .arg(ENOENT)
                                                        .arg(std::strerror(ENOENT))));
    EXPECT_EQ(poll(w, next), QByteArray("DECODE_DONE"));
    EXPECT_TRUE(w.fileDecodeFiles.isEmpty());
    EXPECT_EQ(handedParts(fake).size(), 6u);
}

// The decoders the library was told to stop, in order.
std::vector<std::string> aborted(FakeDsp &fake)
{
    return fake.callsTo("AbortAleRecordingDecode");
}

QString abortedLine(const QString &file)
{
    return QStringLiteral("Aborted: %1 was not decoded to its end").arg(file);
}

// Several requests may be under way at once, on several decoders: an abort
// stops the selected decoder, ends what was requested there, and leaves the
// recordings requested on another decoder to their end.
TEST_F(IpcRequestTest, AnAbortLeavesTheRecordingsRequestedOnAnotherDecoderToTheirEnd)
{
    Window1 &w = listening(FakeDsp::path(), 2);
    const QString big = makeRecording(QStringLiteral("big.wav"), 2 * HourOfBytes + 2000, 1000);
    const QString small = makeRecording(QStringLiteral("small.wav"), 2000);
    struct Case {
        const char *what;
        int partsPlayedFirst;   // of big.wav on decoder 1 before the abort
        bool requestOnSelected; // decoder 2 plays a requested recording of its own
    };
    const Case cases[] = {
        {"in part 1, the selected decoder idle", 1, false},
        {"in part 1, the selected decoder playing a request", 1, true},
        {"in part 2, the selected decoder idle", 2, false},
        {"in part 2, the selected decoder playing a request", 2, true},
    };
    QLocalSocket peer;
    ASSERT_TRUE(connectPeer(w, peer));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = handedParts(fake).size();
        const size_t abortsBefore = aborted(fake).size();
        w.TextAreaDecode(0)->clear();
        w.TextAreaDecode(1)->clear();
        w.TabPanel1->setValue(0);
        playing(0);
        send(peer, request("7102", "0", big));
        for (int k = 1; k < c.partsPlayedFirst; ++k) {
            EXPECT_EQ(poll(w, peer, 1), QByteArray());
            EXPECT_EQ(endPart(w, 0, peer, true), QByteArray());
            waitForHandOver(w);
        }
        EXPECT_EQ(poll(w, peer, 1), QByteArray());
        w.TabPanel1->setValue(1);
        if (c.requestOnSelected) {
            playing(1);
            send(peer, request("7102", "0", small));
            EXPECT_EQ(poll(w, peer, 1), QByteArray());
        }

        EXPECT_TRUE(w._FileAbortRecordingDecoding_Action());
        const auto stops = aborted(fake);
        ASSERT_EQ(stops.size(), abortsBefore + 1);
        EXPECT_EQ(stops.back(), "AbortAleRecordingDecode 1");
        idle(1);
        EXPECT_EQ(poll(w, peer), QByteArray(c.requestOnSelected ? "DECODE_DONE" : ""));
        EXPECT_EQ(w.TextAreaDecode(1)->toPlainText(),
                  c.requestOnSelected ? abortedLine(small) + '\n' : QString());

        // big.wav goes on to its last part, and is answered after it.
        for (int k = c.partsPlayedFirst; k <= 3; ++k) {
            EXPECT_EQ(poll(w, peer, 1), QByteArray());
            EXPECT_EQ(endPart(w, 0, peer, k < 3), QByteArray(k == 3 ? "DECODE_DONE" : "")) << "part " << k;
            waitForHandOver(w);
        }
        EXPECT_EQ(poll(w, peer), QByteArray());
        std::vector<uint64_t> decoders;
        for (const auto &part : handedParts(fake))
            decoders.push_back(part[2]);
        decoders.erase(decoders.begin(), decoders.begin() + long(before));
        std::vector<uint64_t> expected{0, 0, 0};
        if (c.requestOnSelected)
            expected.insert(expected.begin() + c.partsPlayedFirst, 1);
        EXPECT_EQ(decoders, expected) << "decoders of the parts handed over, in order";
        EXPECT_FALSE(w.TextAreaDecode(0)->toPlainText().contains(QStringLiteral("Aborted")));
        EXPECT_EQ(aborted(fake).size(), abortsBefore + 1);
    }
}

// The library discards every recording queued on the decoder it stops: each
// requested recording that the abort ends is said in its decoder's pane once,
// and every request is still answered.
TEST_F(IpcRequestTest, AnAbortSaysEveryRequestedRecordingItEnds)
{
    Window1 &w = listening(FakeDsp::path(), 2);
    const QString big = makeRecording(QStringLiteral("big.wav"), 2 * HourOfBytes + 2000, 1000);
    const QString first = makeRecording(QStringLiteral("first.wav"), 2000);
    const QString second = makeRecording(QStringLiteral("second.wav"), 2000);
    struct Case {
        const char *what;
        QStringList requested; // on decoder 1, in turn
        int played;            // of them, played to their end line before the abort
        QStringList said;
    };
    const Case cases[] = {
        {"two, the second waiting in the library", {first, second}, 0, {first, second}},
        {"two, the first played", {first, second}, 1, {second}},
        {"one in parts and one behind it", {big, first}, 0, {big, first}},
        {"one in parts, part 1 played", {big}, 1, {big}},
    };
    QLocalSocket peer;
    ASSERT_TRUE(connectPeer(w, peer));
    w.TabPanel1->setValue(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        w.TextAreaDecode(0)->clear();
        const size_t before = handedParts(fake).size();
        playing(0);
        for (const QString &r : c.requested)
            send(peer, request("7102", "0", r));
        EXPECT_EQ(poll(w, peer, 1), QByteArray());
        for (int k = 0; k < c.played; ++k) {
            // Between the parts of one recording the decoder is idle; between
            // two recordings the library goes on with the next at once.
            if (c.requested.size() == 1) {
                EXPECT_EQ(endPart(w, 0, peer, true), QByteArray());
            } else {
                fake.pushText(0, dspLineAt(T0, '9', "", "").toStdString() + "\r");
                EXPECT_EQ(poll(w, peer, 1), QByteArray());
            }
        }
        EXPECT_EQ(poll(w, peer, 1), QByteArray());
        const size_t handed = handedParts(fake).size();

        EXPECT_TRUE(w._FileAbortRecordingDecoding_Action());
        idle(0);
        EXPECT_EQ(poll(w, peer), QByteArray("DECODE_DONE").repeated(c.requested.size()));
        EXPECT_EQ(handedParts(fake).size(), handed) << "nothing more is started";
        EXPECT_GT(handed, before);
        QString said;
        for (const QString &file : c.said)
            said += abortedLine(file) + '\n';
        EXPECT_EQ(w.TextAreaDecode(0)->toPlainText(), said);
        EXPECT_TRUE(w.TextAreaDecode(1)->toPlainText().isEmpty());
    }
}

// The queue is not the requests': an abort on a decoder that plays only a
// requested recording leaves the queued recording playing on another decoder
// alone, and the queue goes on once that one ends.
TEST_F(IpcRequestTest, AnAbortOnADecoderThatPlaysOnlyARequestLeavesTheQueueAlone)
{
    Window1 &w = listening(FakeDsp::path(), 2);
    const QString small = makeRecording(QStringLiteral("small.wav"), 2000);
    const QString q1 = makeRecording(QStringLiteral("q1.wav"), 2000);
    const QString q2 = makeRecording(QStringLiteral("q2.wav"), 2000);
    w.fileDecodeFiles = QStringList{q1, q2};
    w.TabPanel1->setValue(0);
    QLocalSocket peer;
    ASSERT_TRUE(connectPeer(w, peer));
    playing(0);
    EXPECT_EQ(poll(w, peer, 2), QByteArray());
    waitForHandOver(w);
    ASSERT_EQ(handedParts(fake).size(), 1u);
    w.TabPanel1->setValue(1);
    playing(1);
    send(peer, request("7102", "0", small));
    EXPECT_EQ(poll(w, peer, 1), QByteArray());
    ASSERT_EQ(handedParts(fake).size(), 2u);

    EXPECT_TRUE(w._FileAbortRecordingDecoding_Action());
    EXPECT_EQ(aborted(fake), std::vector<std::string>{"AbortAleRecordingDecode 1"});
    idle(1);
    EXPECT_EQ(poll(w, peer), QByteArray("DECODE_DONE"));
    EXPECT_EQ(w.TextAreaDecode(1)->toPlainText(), abortedLine(small) + '\n');
    // q1 plays on: q2 waits for its end, then follows.
    EXPECT_EQ(handedParts(fake).size(), 2u);
    EXPECT_EQ(w.fileDecodeFiles, QStringList{q2});
    EXPECT_EQ(endPart(w, 0, peer, false), QByteArray());
    waitForHandOver(w);
    const auto parts = handedParts(fake);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[2][2], 1u) << "on the selected decoder";
    EXPECT_TRUE(w.fileDecodeFiles.isEmpty());
    EXPECT_EQ(aborted(fake).size(), 1u);
}

TEST_F(IpcRequestTest, TheRealLibraryDecodesARequestBeforeTheReply)
{
    const QString wav = path(QStringLiteral("7850.0 USB 15-Mar-2021 14.30.05.wav"));
    generateRecording(wav, {"TO SAM", "TIS JOE", "/", "TO BOB", "TIS ANN"});
    application.reset();
    application = nullptr;
    Window1 &w = listening(VANTREL_TEST_LIB_DIR "/libvantreldsp.so", 2);
    application->prefsParseAleWordsOnly = true;
    // A file another program names is never deleted.
    application->prefsDeleteWaveFile = true;
    w.TabPanel1->setValue(1);
    QLocalSocket peer;
    ASSERT_TRUE(connectPeer(w, peer));
    send(peer, request("7102", "0", wav));

    QByteArray reply;
    QString paneAtReply;
    ASSERT_TRUE(waitUntil(
        [&] {
            w.Timer1_Action(w.Timer1);
            reply += peer.readAll();
            if (!reply.isEmpty() && paneAtReply.isEmpty())
                paneAtReply = w.TextAreaDecode(1)->toPlainText();
            return !reply.isEmpty();
        },
        120000));
    EXPECT_EQ(reply, QByteArray("DECODE_DONE"));
    for (const char *call : {"TO SAM | TIS JOE", "TO BOB | TIS ANN"})
        EXPECT_TRUE(paneAtReply.contains(
            QRegularExpression(QStringLiteral(R"(^\[02 7850 USB +2021-03-15 14:30:\d\d \d*\] %1$)")
                                   .arg(QRegularExpression::escape(call)),
                               QRegularExpression::MultilineOption)))
            << paneAtReply.toStdString();
    EXPECT_TRUE(w.TextAreaDecode(0)->toPlainText().isEmpty());
    // One reply only.
    for (int i = 0; i < 8; ++i) {
        w.Timer1_Action(w.Timer1);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(peer.readAll(), QByteArray());
    EXPECT_TRUE(QFile::exists(wav));
}

} // namespace
