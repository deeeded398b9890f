// The update check against a local plain-http server on 127.0.0.1 that the
// test scripts: what is asked, what is offered, and that every failure ends
// as one line in the library log window with nothing shown.

#include "AppFixture.h"
#include "app/SettingsFile.h"
#include "dsp/SyslogWindow.h"
#include "update/UpdateCheckText.h"
#include "update/VersionCheck.h"

#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <functional>

namespace {

// Content-Length is computed from the body, so a scripted answer is complete for the client. Extra
// headers are put in front of the blank line that ends the head, so each one passed in must bring
// its own line end.
QByteArray httpResponse(int status, const QByteArray &body, const QByteArray &headers = {})
{
    return "HTTP/1.1 " + QByteArray::number(status) +
           " Scripted\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

// Answers each request with the next scripted response (the last one repeats).
class LocalUpdateServer : public QObject {
public:
    // What the server does once a request head has arrived. A test sets the mode before its check
    // starts.
    enum class Mode {
        Answer,  // writes the response and closes
        Silent,  // reads the request and never answers
        Hangup,  // closes without answering
        Endless, // announces 100 MB, sends 64 KiB and then nothing more
    };

    LocalUpdateServer()
    {
        // Port 0 lets the system pick a free port, so the real number can be read only after
        // listen(). The server lives in the test's own thread and answers only while events are
        // being processed, as waitUntil() does.
        server.listen(QHostAddress::LocalHost, 0);
        port = server.serverPort();
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                // Connections are counted apart from requests, so a test can also show that nobody
                // connected at all.
                ++connections;
                connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
            }
        });
    }

    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
    // Later connections to the port are refused.
    void stopListening() { server.close(); }

    Mode mode = Mode::Answer;
    QList<QByteArray> responses{httpResponse(200, "LATEST")};
    QStringList requests; // request lines, in arrival order
    int connections = 0;

private:
    // readyRead may deliver a request in pieces, so the bytes are collected per socket until the
    // blank line that ends the head. The answered set keeps later data on the same socket from
    // using up a second scripted response.
    void serve(QTcpSocket *s)
    {
        QByteArray &received = pending[s];
        received += s->readAll();
        const qsizetype headEnd = received.indexOf("\r\n\r\n");
        if (headEnd < 0 || answered.contains(s))
            return;
        answered.insert(s);
        requests << QString::fromLatin1(received.left(received.indexOf("\r\n")));
        switch (mode) {
        case Mode::Answer:
            // A response is taken off the list while others follow it, and the last one stays. One
            // entry therefore serves any number of checks, and two entries script a redirect and
            // its target.
            s->write(responses.size() > 1 ? responses.takeFirst() : responses.first());
            // disconnectFromHost() sends what has been written before it closes. The abort() of
            // the Hangup mode closes at once.
            s->disconnectFromHost();
            break;
        case Mode::Silent:
            break;
        case Mode::Hangup:
            s->abort();
            break;
        case Mode::Endless:
            // The connection stays open after the 64 KiB, so a client that waits for the announced
            // length gets neither more data nor an end.
            s->write(
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100000000\r\n\r\n1.0.2 " +
                QByteArray(64 * 1024, 'x'));
            break;
        }
    }

    QTcpServer server;
    quint16 port = 0;
    QHash<QTcpSocket *, QByteArray> pending;
    QSet<QTcpSocket *> answered;
};

// Runs the events of server and client until the condition holds, and returns false after a minute
// so that a check that never ends fails the test instead of blocking it.
bool waitUntil(const std::function<bool()> &done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Outside a running event loop, processEvents() does not delete objects that were handed
        // to deleteLater(). Without this line a finished check could remain a child of the
        // application, and checkRunning() would stay true.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }
    return true;
}

// The application under test talks to the local server and hands web addresses to a list instead
// of a browser. Each check is run to its end, and then the requests, dialogs, log lines and stored
// version are compared.
class VersionCheckTest : public AppFixture {
protected:
    // Derived fixtures change timeout and loopbackHttpAllowed in their constructors, so their
    // values are in place when the environment is filled here.
    void adjustEnvironment(App::Environment &env) override
    {
        env.updateServer = server.address();
        env.updateServerMayBeLoopbackHttp = loopbackHttpAllowed;
        env.updateTimeout = timeout;
        env.openUrl = [this](const QUrl &url) {
            opened << url.toString();
            return true;
        };
    }

    // A check counts as running for as long as its VersionCheck object exists below the
    // application.
    bool checkRunning() const { return !application->findChildren<VersionCheck *>().isEmpty(); }

    // Runs one check to its end.
    void runCheck()
    {
        application->CheckForTheLatestVersion();
        // ASSERT leaves only this function, so a test goes on to its own comparisons after a check
        // that did not end.
        ASSERT_TRUE(waitUntil([this] { return !checkRunning(); }));
    }

    void writeSettings(const std::function<void(SettingsModel &)> &change)
    {
        // Starts from the defaults, so a test names just the setting it is about. The file must be
        // written before Event_Open().
        SettingsModel stored;
        stored.setDefaults();
        change(stored);
        ASSERT_TRUE(SettingsFile::write(stored, data.path(), nullptr));
    }

    // The update check's lines in the library log window.
    QStringList logLines() const
    {
        if (!SyslogWindow::exists())
            return {};
        SyslogWindow *w = SyslogWindow::instance();
        // Both the text area and strBuf are read, so a line is found in whichever of the two it is
        // held. The filter leaves out lines from other parts of the program.
        QStringList lines = w->TextArea1->toPlainText().split(QLatin1Char('\n')) + w->strBuf;
        return lines.filter(QRegularExpression(QStringLiteral("^Update check")));
    }

    LocalUpdateServer server;
    bool loopbackHttpAllowed = true;
    // Much longer than the minute waitUntil() allows. A check that ends only by its deadline
    // therefore fails in the ordinary tests.
    std::chrono::milliseconds timeout = std::chrono::minutes(5);
    QStringList opened;
};

} // namespace

// The stored 102 is newer than the running version 101, so the query must carry 1500102. This
// shows that the settings were read before the request was made.
TEST_F(VersionCheckTest, StartUpAsksOnceWithProgramVersionAndSystem)
{
    writeSettings([](SettingsModel &m) { m.lastUpdateCheckVersion = 102; });
    application->Event_Open();
    ASSERT_TRUE(waitUntil([this] { return !checkRunning(); }));

    ASSERT_EQ(server.requests.size(), 1);
    const QString system = UpdateCheckText::osVersionField(QSysInfo::productVersion());
    EXPECT_EQ(server.requests.first(),
              QStringLiteral("GET /version/versionb.html?p=1500102L%1 HTTP/1.1").arg(system));
    // The expected system field above comes from the same function the program uses, so its form
    // is checked here on its own.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{4}$")).match(system).hasMatch());
    // "LATEST": nothing shown, nothing changed, nothing logged.
    EXPECT_TRUE(dialogs->messages.isEmpty());
    EXPECT_EQ(application->lastUpdateCheckVersion, 102);
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(VersionCheckTest, NoRequestWhenTheCheckIsTurnedOff)
{
    writeSettings([](SettingsModel &m) { m.noUpdateCheck = true; });
    application->Event_Open();
    EXPECT_FALSE(checkRunning());
    // Give a request that should not exist every chance to arrive.
    QElapsedTimer waited;
    // The absence of a request cannot be waited for, so events are processed for a fixed 300 ms.
    waited.start();
    while (waited.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(server.connections, 0);
}

TEST_F(VersionCheckTest, OfferOpensOnlyTheFixedPageOrStoresTheSkippedVersion)
{
    // The answer carries an address after the version. It must appear neither in the message nor
    // among the opened pages.
    server.responses = {httpResponse(200, "1.0.2 https://elsewhere.example/get-it-here")};
    const QString message =
        QStringLiteral("A new version of this program, 1.0.2, is now available. Would you like "
                       "your web browser to open the download page so you can get a copy? "
                       "[Yes|Skip This Version]");
    struct Case {
        Dialogs::Button answer;
        int64_t stored;
        QStringList opened;
    };
    // The stored version starts at 7 in each round. Only the alternate button replaces it, with
    // 102 for 1.0.2, and only the action button opens a page; cancelling does neither.
    const Case cases[] = {
        {Dialogs::Button::Action, 7, {App::ProductPageUrl}},
        {Dialogs::Button::Alternate, 102, {}},
        {Dialogs::Button::Cancel, 7, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        application->lastUpdateCheckVersion = 7;
        dialogs->messages.clear();
        opened.clear();
        dialogs->answer = c.answer;
        runCheck();
        EXPECT_EQ(dialogs->messages, QStringList{message});
        EXPECT_EQ(application->lastUpdateCheckVersion, c.stored);
        EXPECT_EQ(opened, c.opened);
    }
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(VersionCheckTest, RedirectWithinTheSchemeIsFollowed)
{
    // The first response sends the client to another path on the same server, and the second is
    // given to the request that follows. 1.0.3 is then stored as 103, which proves that the
    // target's answer was used.
    server.responses = {httpResponse(302, "", "Location: " + server.address().toLatin1() + "/moved\r\n"),
                        httpResponse(200, "1.0.3")};
    dialogs->answer = Dialogs::Button::Alternate;
    runCheck();
    EXPECT_EQ(server.requests.size(), 2);
    EXPECT_EQ(application->lastUpdateCheckVersion, 103);
}

TEST_F(VersionCheckTest, EachFailureIsOneLogLineAndNothingElse)
{
    struct Case {
        const char *name;
        LocalUpdateServer::Mode mode;
        QByteArray response;
        const char *logged; // part of the line
    };
    // The target uses https, while the request was made by http. Changing the scheme must end the
    // check even though host and port stay the same.
    const QByteArray toHttps = httpResponse(
        302, "",
        "Location: https://127.0.0.1:" + QByteArray::number(QUrl(server.address()).port()) + "/version\r\n");
    const Case cases[] = {
        {"error page", LocalUpdateServer::Mode::Answer, httpResponse(404, "1.0.2 Not Found"), "404"},
        {"web page", LocalUpdateServer::Mode::Answer, httpResponse(200, "<html><body>1.0.2</body></html>"),
         "web page"},
        {"empty", LocalUpdateServer::Mode::Answer, httpResponse(200, ""), "empty"},
        {"redirect to https", LocalUpdateServer::Mode::Answer, toHttps, "another scheme"},
        {"hung up", LocalUpdateServer::Mode::Hangup, {}, ""},
    };
    // With this answer an offer would overwrite the stored 7. The value is compared at the end, so
    // an offer made by mistake in one of the cases would show there too.
    dialogs->answer = Dialogs::Button::Alternate;
    application->lastUpdateCheckVersion = 7;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.mode = c.mode;
        server.responses = {c.response};
        server.requests.clear();
        // The log grows over the cases, so each one is measured against the number of lines before
        // it.
        const QStringList before = logLines();
        runCheck();
        // Qt asks again once on its own when the server hangs up; an answer is never asked twice.
        if (c.mode == LocalUpdateServer::Mode::Answer) {
            EXPECT_EQ(server.requests.size(), 1) << "a redirect is not followed";
        }
        const QStringList lines = logLines();
        ASSERT_EQ(lines.size(), before.size() + 1) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(lines.last().contains(QLatin1String(c.logged))) << lines.last().toStdString();
    }
    server.stopListening();
    runCheck();
    // One line for each case in the table and one for the refused connection.
    EXPECT_EQ(logLines().size(), std::size(cases) + 1);

    EXPECT_TRUE(dialogs->messages.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(application->lastUpdateCheckVersion, 7);
}

TEST_F(VersionCheckTest, HugeAnswerIsCutAndStillRead)
{
    // The server never finishes its 100 MB: only a client that stops after
    // the first few kilobytes gets to the offer before the deadline.
    server.mode = LocalUpdateServer::Mode::Endless;
    dialogs->answer = Dialogs::Button::Alternate;
    runCheck();
    // The version word lies before the cut and is complete, so 1.0.2 is offered and stored as 102.
    // The five minute timeout cannot help here, since waitUntil() gives up after one.
    EXPECT_EQ(application->lastUpdateCheckVersion, 102);
    EXPECT_TRUE(logLines().isEmpty()) << logLines().join(QLatin1Char('\n')).toStdString();
}

namespace {
class SlowServerTest : public VersionCheckTest {
protected:
    // Short enough for a test to wait for the deadline itself.
    SlowServerTest() { timeout = std::chrono::milliseconds(100); }
};

class PlainHttpNotAllowedTest : public VersionCheckTest {
protected:
    // Same local server, but without the permission that the other tests need in order to reach it
    // by plain http.
    PlainHttpNotAllowedTest() { loopbackHttpAllowed = false; }
};
} // namespace

TEST_F(SlowServerTest, SilentServerTimesOut)
{
    server.mode = LocalUpdateServer::Mode::Silent;
    application->lastUpdateCheckVersion = 7;
    runCheck();
    ASSERT_EQ(logLines().size(), 1);
    // The 100 ms of this fixture appear in the line as 0.1 s, so the message follows the
    // configured timeout.
    EXPECT_TRUE(logLines().first().contains(QLatin1String("no answer within 0.1 s")))
        << logLines().first().toStdString();
    EXPECT_TRUE(dialogs->messages.isEmpty());
    EXPECT_EQ(application->lastUpdateCheckVersion, 7);
}

TEST_F(PlainHttpNotAllowedTest, PlainHttpServerIsNotAsked)
{
    runCheck();
    // Connections and not requests are counted: the address is refused before a socket is opened.
    EXPECT_EQ(server.connections, 0);
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines().first().contains(QLatin1String("not an https address")));
}

TEST(UpdateServerAddress, HttpsUnlessATestAllowsItsOwnMachine)
{
    struct Case {
        const char *server;
        bool loopbackHttpAllowed;
        bool allowed;
    };
    // Plain http needs both the permission and a loopback host. A name that merely begins with
    // localhost does not count as one, the permission does not extend to ftp, and an https address
    // without a host is refused.
    const Case cases[] = {
        {"https://vantrel.example", false, true},
        {"http://vantrel.example", false, false},
        {"http://127.0.0.1:8080", false, false},
        {"http://127.0.0.1:8080", true, true},
        {"http://[::1]:8080", true, true},
        {"http://vantrel.example", true, false},
        {"http://localhost.evil.example", true, false},
        {"ftp://127.0.0.1", true, false},
        {"https://", false, false},
        {"vantrel.example", false, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VersionCheck::serverAllowed(QUrl(QString::fromLatin1(c.server), QUrl::StrictMode),
                                              c.loopbackHttpAllowed),
                  c.allowed)
            << c.server << (c.loopbackHttpAllowed ? " (loopback http allowed)" : "");

    // The environment of the real program must not inherit what the fixtures loosen: it uses
    // https, has no loopback permission and waits ten seconds.
    const App::Environment standard = App::Environment::standard();
    EXPECT_TRUE(standard.updateServer.startsWith(QLatin1String("https://")));
    EXPECT_FALSE(standard.updateServerMayBeLoopbackHttp);
    EXPECT_EQ(standard.updateTimeout, std::chrono::seconds(10));
}
