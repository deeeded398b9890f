// Decode requests from another program over the local socket, with a real
// QLocalSocket as the peer: on the scripted library for the request rules,
// and on the real library for a recording decoded from end to end.

#include "FakeDsp.h"
#include "dsp/SyslogWindow.h"
#include "window_fixture.h"

#include <QDir>
#include <QLineEdit>
#include <QLocalSocket>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <sstream>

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
    EXPECT_EQ(w.ipcDecoderNumber, 2);
    EXPECT_TRUE(w.fileDecodeFiles.isEmpty());

    // Playing: no reply yet. Idle: one reply, and only one.
    EXPECT_EQ(poll(w, peer, 1), QByteArray());
    const auto parts = handedParts(fake);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0], (std::vector<uint64_t>{1000 + 24000, 8000, 1, 1704067200}));
    EXPECT_EQ(w.stillDecodingState, 3);
    EXPECT_EQ(poll(w, peer, 1), QByteArray("DECODE_DONE"));
    EXPECT_EQ(w.ipcDecoderNumber, 0);
    EXPECT_EQ(poll(w, peer), QByteArray());

    // A name with a frequency and mode wins over the request's; field 3
    // that is no number takes the time from the name.
    const QString named = path(QStringLiteral("14109.5 lsb 01-jan-2022 00:00:30.wav"));
    ASSERT_TRUE(QFile::copy(wav, named));
    for (const QByteArray &start : {QByteArray("0"), QByteArray("-5"), QByteArray(""), QByteArray("soon"),
                                    QByteArray("1e12"), QByteArray("99999999999999999999")}) {
        SCOPED_TRACE(start.toStdString());
        send(peer, request("7102.5", start, named));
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
        good + good,
        good + '\n' + good,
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
    EXPECT_EQ(w.ipcDecoderNumber, 0);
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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        w.TextAreaDecode(1)->clear();
        send(peer, "DEMOD\t7102\t0\t" + c.path);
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
    EXPECT_EQ(w.ipcDecoderNumber, 1);
    EXPECT_EQ(poll(w, peer), QByteArray("DECODE_DONE"));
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

    // The first leaves; until the socket listens again a new peer is refused,
    // never accepted and then dropped by the re-listen.
    first.disconnectFromServer();
    ASSERT_TRUE(waitUntil([&] { return w.needToConnectIpc; }, 10000));
    EXPECT_FALSE(w.IPCSocket1->IsListening());
    QLocalSocket early;
    early.connectToServer(socketPath());
    EXPECT_TRUE(waitUntil([&] { return early.state() == QLocalSocket::UnconnectedState; }, 10000));
    w.Timer1_Action(w.Timer1);
    EXPECT_FALSE(w.windowTitle().endsWith(QStringLiteral(" IPC Connected")));

    w.Timer2_Action(w.Timer2);
    EXPECT_FALSE(w.needToConnectIpc);
    QLocalSocket retry;
    ASSERT_TRUE(connectPeer(w, retry));
    send(retry, request("7102", "0", wav));
    EXPECT_EQ(poll(w, retry), QByteArray("DECODE_DONE"));

    // IPC Listen drops a connected peer and listens again at once.
    EXPECT_TRUE(w._EditIPCListen_Action());
    EXPECT_TRUE(waitUntil([&] { return retry.state() == QLocalSocket::UnconnectedState; }, 10000));
    EXPECT_TRUE(w.IPCSocket1->IsListening());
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
