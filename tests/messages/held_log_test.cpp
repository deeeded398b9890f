// The decode log on a file that stops answering, as a log on a network share
// whose server went away does: through the real window, with a file system
// that notes the thread of every call and can hold the calls on one file.

#include "HoldGate.h"
#include "bridge_fixture.h"
#include "test_lines.h"

#include <QThread>

#include <map>
#include <mutex>
#include <type_traits>
#include <vector>

namespace {

// The machine's own files, reached through calls the test can hold: every
// call on a held path waits until it is released.
class HeldLogFiles : public DecodeLogFiles, public HoldGate {
public:
    enum class Call { Open, Write, Close, Check };
    struct Noted {
        Call call;
        QString path;
        QThread *thread;
    };

    int open(const QString &path, int &error) const override
    {
        const int fd = through(Call::Open, path, [&] { return real().open(path, error); });
        std::lock_guard lock(mutex);
        if (fd >= 0)
            paths[fd] = path;
        return fd;
    }
    int64_t write(int fd, const char *bytes, int64_t size, int &error) const override
    {
        return through(Call::Write, pathOf(fd), [&] { return real().write(fd, bytes, size, error); });
    }
    void close(int fd) const override
    {
        through(Call::Close, pathOf(fd), [&] { real().close(fd); });
        std::lock_guard lock(mutex);
        paths.erase(fd);
    }

    bool stillNamed(int fd, const QString &path) const override
    {
        return through(Call::Check, path, [&] { return real().stillNamed(fd, path); });
    }
    bool endsInsideALine(int fd, const QString &path) const override
    {
        return through(Call::Check, path, [&] { return real().endsInsideALine(fd, path); });
    }

    std::vector<Noted> calls() const
    {
        std::lock_guard lock(mutex);
        return callsSoFar;
    }
    int count(Call call, const QString &path) const
    {
        int n = 0;
        for (const Noted &c : calls())
            n += c.call == call && c.path == path;
        return n;
    }

private:
    QString pathOf(int fd) const
    {
        std::lock_guard lock(mutex);
        const auto it = paths.find(fd);
        return it == paths.end() ? QString() : it->second;
    }
    template <typename Work>
    std::invoke_result_t<Work> through(Call call, const QString &path, Work &&work) const
    {
        {
            std::lock_guard lock(mutex);
            callsSoFar.push_back({call, path, QThread::currentThread()});
        }
        return pass(path, std::forward<Work>(work));
    }

    // Guards what is noted here; the holding is the gate's.
    mutable std::mutex mutex;
    mutable std::vector<Noted> callsSoFar;
    mutable std::map<int, QString> paths;
};

class HeldLogTest : public BridgeTest {
protected:
    void SetUp() override
    {
        BridgeTest::SetUp();
        application->prefsParseAleWordsOnly = false;
        application->prefsFrequency[0] = "10000 USB";
        w = open(1);
        w->decodeLogs.setFileSystem(files);
    }
    void TearDown() override
    {
        files.releaseAll();
        BridgeTest::TearDown();
        // A log's thread that closing left behind reaches the held files no more.
        EXPECT_EQ(WorkerThread::reapLeft(240000), 0);
    }

    void startLogging(const QString &path)
    {
        dialogs->savePath = path;
        EXPECT_TRUE(w->_FileStartLogging_Action());
    }
    // A word line from decoder 1, shown at once in its pane: the line shown.
    QString word(int n)
    {
        const qsizetype before = shown().size();
        fake.pushText(0, dspLineAt(T0 + n, '2', "K7A", "12").toStdString() + "\r");
        w->Timer1_Action(w->Timer1);
        const QStringList now = shown();
        EXPECT_EQ(now.size(), before + 1) << "the pane must show every line at once";
        return now.isEmpty() ? QString() : now.back();
    }
    QStringList shown() const
    {
        QStringList words;
        for (const QString &line : paneText(w->TextAreaDecode(0)).split('\n', Qt::SkipEmptyParts))
            if (line.contains("ALE Word"))
                words << line;
        return words;
    }
    static QString linesOf(const QStringList &lines)
    {
        return lines.isEmpty() ? "" : lines.join('\n') + '\n';
    }
    void waitForHeldCalls(int n)
    {
        ASSERT_TRUE(waitUntil([&] { return files.heldSoFar() >= n; }, 240000));
    }
    int told(const QString &text) const { return paneText(w->TextAreaDecode(0)).count(text); }
    QString waitingLine(const QString &path) const
    {
        return "Still waiting for log file " + path + " to answer\n";
    }

    HeldLogFiles files;
    Window1 *w = nullptr;
};

} // namespace

TEST_F(HeldLogTest, NoCallToTheLogsFileRunsOnTheGuiThread)
{
    const QString log = docs.filePath("decodes.txt");
    startLogging(log);
    QStringList lines;
    for (int i = 0; i < 3; ++i)
        lines << word(i);
    EXPECT_TRUE(w->_FileStopLogging_Action());
    const QString missing = docs.filePath("gone/decodes.txt");
    startLogging(missing);
    settleLogs(w);

    EXPECT_EQ(fileText(log), linesOf(lines));
    EXPECT_EQ(files.count(HeldLogFiles::Call::Open, log), 1);
    EXPECT_EQ(files.count(HeldLogFiles::Call::Write, log), 3);
    EXPECT_EQ(files.count(HeldLogFiles::Call::Close, log), 1);
    EXPECT_EQ(files.count(HeldLogFiles::Call::Open, missing), 1);
    EXPECT_FALSE(w->outputLoggingStream);
    EXPECT_EQ(told("Could not open log file " + missing + "\nError: " + QString::number(ENOENT)), 1);
    for (const HeldLogFiles::Noted &call : files.calls())
        EXPECT_NE(call.thread, QCoreApplication::instance()->thread()) << call.path.toStdString();
}

// The panes go on while the file does not answer; the user is told once, and
// when it answers every line reaches it in order.
TEST_F(HeldLogTest, AWriteThatDoesNotComeBackHoldsUpNothing)
{
    const QString log = docs.filePath("decodes.txt");
    startLogging(log);
    QStringList lines{word(0)};
    settleLogs(w);
    files.hold(log);
    lines << word(1);
    waitForHeldCalls(1);
    // Every line from now on finds the write stuck for longer than the
    // test's limit: the user is told at the first, and not again.
    w->decodeLogs.setWaitingToldAfter(0);
    lines << word(2);
    EXPECT_EQ(told(waitingLine(log)), 1);
    for (int i = 3; i < 40; ++i)
        lines << word(i);
    EXPECT_EQ(told(waitingLine(log)), 1);
    EXPECT_EQ(files.heldSoFar(), 1);
    EXPECT_FALSE(w->decodeLogs.idle());
    EXPECT_EQ(fileText(log), linesOf(lines.mid(0, 1)));

    // The writes after the release are not stuck, however slow the machine.
    w->decodeLogs.setWaitingToldAfter(DecodeLogRunner::WaitingToldAfterMs);
    files.release(log);
    settleLogs(w);
    lines << word(40);
    settleLogs(w);
    EXPECT_EQ(fileText(log), linesOf(lines));
    EXPECT_EQ(shown(), lines);
    EXPECT_EQ(told(waitingLine(log)), 1);
    EXPECT_EQ(told("missing"), 0) << paneText(w->TextAreaDecode(0)).toStdString();
}

// Lines that find the queue full are counted, and the count told when the
// file answers again, or when it is closed.
TEST_F(HeldLogTest, LinesBeyondTheQueuesBoundAreCountedAndTold)
{
    const QString log = docs.filePath("decodes.txt");
    w->decodeLogs.setQueueBound(3);
    startLogging(log);
    QStringList written{word(0)};
    settleLogs(w);
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "closed while held" : "answering again");
        const int at = closing ? 100 : 0;
        files.hold(log);
        // One line held in its write, three queued behind it, five counted.
        written << word(at + 1);
        waitForHeldCalls(closing ? 2 : 1);
        for (int i = 2; i < 10; ++i) {
            const QString line = word(at + i);
            if (i < 5)
                written << line;
        }
        if (closing) {
            EXPECT_TRUE(w->_FileStopLogging_Action());
        }
        files.release(log);
        settleLogs(w);
        EXPECT_EQ(fileText(log), linesOf(written));
        if (!closing) {
            EXPECT_EQ(told("Writing to log file " + log +
                           " again; 5 line(s) shown meanwhile are missing from it\n"),
                      1)
                << paneText(w->TextAreaDecode(0)).toStdString();
            // The next line after the queue has room again is written.
            written << word(10);
            settleLogs(w);
            EXPECT_EQ(fileText(log), linesOf(written));
        } else {
            EXPECT_EQ(told("Log file " + log +
                           " closed; 5 line(s) shown since writing failed are missing from it\n"),
                      1)
                << paneText(w->TextAreaDecode(0)).toStdString();
        }
    }
}

// Stop Logging and a switch of log go on at once, whether the old file is
// stuck opening or writing; the lines shown while it was the log still reach
// it when it answers, and none shown afterwards does.
TEST_F(HeldLogTest, StopAndSwitchDoNotWaitForAFileThatDoesNotAnswer)
{
    for (const bool atOpen : {true, false}) {
        SCOPED_TRACE(atOpen ? "held opening" : "held writing");
        w->TextAreaDecode(0)->clear();
        const QString held = docs.filePath(atOpen ? "held-open.txt" : "held-write.txt");
        const QString other = docs.filePath(atOpen ? "other-open.txt" : "other-write.txt");
        const int heldBefore = files.heldSoFar();
        QStringList toHeld;
        if (atOpen)
            files.hold(held);
        startLogging(held);
        toHeld << word(0);
        if (!atOpen) {
            settleLogs(w);
            files.hold(held);
        }
        toHeld << word(1);
        waitForHeldCalls(heldBefore + 1);
        toHeld << word(2);

        EXPECT_TRUE(w->_FileStopLogging_Action());
        EXPECT_FALSE(w->outputLoggingStream);
        word(3);
        startLogging(other);
        const QString toOther = word(4);
        ASSERT_TRUE(waitUntil([&] { return fileText(other) == linesOf({toOther}); }, 240000));
        // The same file again, as the automatic log reopened when the
        // Settings window closes: its lines follow the ones still waiting.
        application->prefsAutoLog = true;
        application->prefsAutoLoggingFilePath = held;
        w->OpenAutoLoggingFile();
        EXPECT_EQ(w->outputLoggingStream->fileName(), held);
        toHeld << word(5);
        EXPECT_EQ(files.heldSoFar(), heldBefore + 1);

        files.release(held);
        settleLogs(w);
        EXPECT_EQ(fileText(held), linesOf(toHeld));
        EXPECT_EQ(fileText(other), linesOf({toOther}));
        EXPECT_EQ(told("missing"), 0) << paneText(w->TextAreaDecode(0)).toStdString();
        EXPECT_TRUE(w->_FileStopLogging_Action());
        application->prefsAutoLog = false;
    }
}

TEST_F(HeldLogTest, ClosingTheWindowDoesNotWaitForAHeldLog)
{
    const QString log = docs.filePath("decodes.txt");
    startLogging(log);
    const QString first = word(0);
    settleLogs(w);
    files.hold(log);
    const QString held = word(1);
    waitForHeldCalls(1);
    word(2);
    // Returns while the write is still held; the log's thread is left to it.
    application.reset();
    EXPECT_EQ(files.heldSoFar(), 1);
    EXPECT_FALSE(files.everyHeldCameBack());
    // Once the file answers, the thread writes nothing more: the program has
    // closed. It closes the file and ends.
    files.release(log);
    EXPECT_TRUE(waitUntil([&] { return files.count(HeldLogFiles::Call::Close, log) == 1; }, 240000));
    EXPECT_EQ(WorkerThread::reapLeft(240000), 0);
    EXPECT_EQ(fileText(log), linesOf({first, held}));
}
