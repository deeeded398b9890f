// The message path in the main window, fed through the poll from the
// scripted fake library: panes, the combined pane, the decode log and the
// pane actions.

#include "FileSizeLimit.h"
#include "bridge_fixture.h"
#include "test_lines.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

std::string text(const QByteArray &line)
{
    return line.toStdString() + "\r";
}

class WindowMessages : public BridgeTest {
protected:
    Window1 *w = nullptr;

    void openWithLog(int64_t decoders = 2)
    {
        application->prefsFrequency[0] = "10000 USB";
        w = open(decoders);
        dialogs->savePath = logPath();
        w->_FileStartLogging_Action();
        ASSERT_TRUE(w->outputLoggingStream);
    }
    QString logPath() const { return docs.filePath("decodes.txt"); }
    void tick() { w->Timer1_Action(w->Timer1); }
    // Decoder 1 hears one more word, `at` seconds after T0 (then counted on),
    // and the log takes whatever it is given: the pane's line of that word.
    QString nextWord(int &at)
    {
        fake.pushText(0, text(dspLineAt(T0 + at++, '2', "K7A", "12")));
        tick();
        settleLogs(w);
        const QStringList words =
            paneText(w->TextAreaDecode(0)).split('\n', Qt::SkipEmptyParts).filter("ALE Word");
        return words.isEmpty() ? QString() : words.last();
    }
    // The log's file once every line handed over has reached it.
    QString logText(const QString &path)
    {
        settleLogs(w);
        return fileText(path);
    }
};

const QString WordTo = "[01 10000 USB 2024-01-02 03:04:05 12] ALE Word: TO K7A\n";
const QString WordTis = "[01 10000 USB 2024-01-02 03:04:06 15] ALE Word: TIS N2@\n";
// The call carries the quality of its words from the TIS word that joined it on.
const QString CallLine = "[01 10000 USB  2024-01-02 03:04:08 15] TO K7A | TIS N2\n";

} // namespace

TEST_F(WindowMessages, WordLinesAndCallInPanesAndLog)
{
    application->prefsParseAleWordsOnly = false;
    openWithLog();
    fake.pushText(0, text(dspLineAt(T0, '2', "K7A", "12")) + text(dspLineAt(T0 + 1, '5', "N2@", "15")));
    tick();
    fake.pushText(1, text(dspLineAt(T0 + 2, '2', "ABC", "07")));
    fake.pushText(0, text(dspLineAt(T0 + 3, '9', "", "")));
    tick();

    const QString pane0 = WordTo + WordTis + CallLine;
    const QString pane1 = "[02 2024-01-02 03:04:07 7] ALE Word: TO ABC\n";
    EXPECT_EQ(paneText(w->TextAreaDecode(0)), pane0);
    EXPECT_EQ(paneText(w->TextAreaDecode(1)), pane1);
    // Decoder 0's text of a tick is read before decoder 1's.
    EXPECT_EQ(paneText(w->combinedTextArea), WordTo + WordTis + CallLine + pane1);
    EXPECT_EQ(logText(logPath()), WordTo + WordTis + CallLine + pane1);
}

TEST_F(WindowMessages, WordsOnlyModeShowsOnlyCalls)
{
    openWithLog();
    fake.pushText(0, text(dspLineAt(T0, '2', "K7A", "12")) + text(dspLineAt(T0 + 1, '5', "N2@", "15")) +
                         text(dspLineAt(T0 + 3, '9', "", "")));
    tick();
    EXPECT_EQ(paneText(w->TextAreaDecode(0)), CallLine);
    EXPECT_EQ(logText(logPath()), CallLine);
}

TEST_F(WindowMessages, DuplicatesDroppedUnlessPrinted)
{
    application->prefsParseAleWordsOnly = false;
    application->prefsFrequency[0] = application->prefsFrequency[1] = "10000 USB";
    w = open(2);
    // A word, its repeat, the end; the same word later, the end again.
    const auto script = [](int64_t) {
        const QByteArray word = dspLineAt(T0, '2', "K7A", "12");
        return text(word) + text(word) + text(dspLineAt(T0 + 1, '9', "", "")) +
               text(dspLineAt(T0 + 5, '2', "K7A", "12")) + text(dspLineAt(T0 + 6, '9', "", ""));
    };
    const QString later = "[%1 10000 USB 2024-01-02 03:04:10 12] ALE Word: TO K7A\n";
    const QString call1 = "[%1 10000 USB  2024-01-02 03:04:06 12] TO K7A\n";
    const QString call2 = "[%1 10000 USB  2024-01-02 03:04:11 12] TO K7A\n";
    const QString word = "[%1 10000 USB 2024-01-02 03:04:05 12] ALE Word: TO K7A\n";

    application->prefsPrintDupes = true;
    fake.pushText(0, script(0));
    tick();
    EXPECT_EQ(paneText(w->TextAreaDecode(0)), (word + word + call1 + later + call2).arg("01"));

    application->prefsPrintDupes = false;
    fake.pushText(1, script(1));
    tick();
    EXPECT_EQ(paneText(w->TextAreaDecode(1)), (word + call1 + later).arg("02"));
}

TEST_F(WindowMessages, EndLineCompletesTheHandshakeOnlyFromThree)
{
    w = open(2);
    w->recordingPartDecoder = 1;
    for (int64_t state : {3, 2}) {
        w->stillDecodingState = state;
        fake.pushText(1, text(dspLineAt(T0, '9', "", "")));
        tick();
        EXPECT_EQ(w->stillDecodingState, state == 3 ? 0 : state);
    }
}

TEST_F(WindowMessages, ReceivedTextIsInsertedAsPlainText)
{
    application->prefsParseAleWordsOnly = false;
    w = open(1);
    fake.pushText(0, text(dspLineAt(T0, '0', "<b>", "00")));
    tick();
    EXPECT_EQ(paneText(w->TextAreaDecode(0)), "[01 2024-01-02 03:04:05 ] ALE Word: DATA <b>\n");
}

TEST_F(WindowMessages, CommandWordHoldingZeroBytesIsKept)
{
    application->prefsParseAleWordsOnly = false;
    openWithLog(1);
    fake.pushText(0, text(dspLine("1704164645", '6', std::string("a\0\x05", 3), "00")));
    tick();
    const QString line = "[01 10000 USB 2024-01-02 03:04:05 ] ALE Word: CMD KA=0 MP=0 SINAD=0 BER=5\n";
    EXPECT_EQ(paneText(w->TextAreaDecode(0)), line);
    EXPECT_EQ(logText(logPath()), line);
}

TEST_F(WindowMessages, LogFilesAppendAndNeverReplace)
{
    QFile existing(logPath());
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("earlier line\n");
    existing.close();

    openWithLog();
    EXPECT_TRUE(dialogs->fileDialogTitles().contains("Select save decodes file|Untitled.txt"));
    fake.pushText(0, text(dspLineAt(T0, '2', "K7A", "12")) + text(dspLineAt(T0 + 3, '9', "", "")));
    tick();
    const QString call = "[01 10000 USB  2024-01-02 03:04:08 12] TO K7A\n";
    EXPECT_EQ(logText(logPath()), "earlier line\n" + call);

    // Cancelling the dialog keeps the open log.
    dialogs->savePath.clear();
    EXPECT_TRUE(w->_FileStartLogging_Action());
    EXPECT_TRUE(w->outputLoggingStream);
    EXPECT_TRUE(w->_FileStopLogging_Action());
    EXPECT_FALSE(w->outputLoggingStream);
    EXPECT_TRUE(w->_FileStopLogging_Action());
    // Lines after the stop reach the panes only.
    fake.pushText(0, text(dspLineAt(T0 + 5, '2', "K7B", "12")) + text(dspLineAt(T0 + 9, '9', "", "")));
    tick();
    EXPECT_EQ(logText(logPath()), "earlier line\n" + call);
    EXPECT_TRUE(paneText(w->TextAreaDecode(0)).endsWith("TO K7B\n"));
}

TEST_F(WindowMessages, AutomaticLogFile)
{
    const QString autoPath = docs.filePath("auto.txt");
    application->prefsAutoLog = true;
    application->prefsAutoLoggingFilePath = autoPath;
    openWithLog(); // opened at start-up, then replaced by the chosen one
    EXPECT_EQ(w->outputLoggingStream->fileName(), logPath());
    w->OpenAutoLoggingFile();
    EXPECT_EQ(w->outputLoggingStream->fileName(), autoPath);
    settleLogs(w);
    EXPECT_TRUE(QFile::exists(autoPath));

    // Turned off, or no file: whatever is open stays open.
    application->prefsAutoLog = false;
    w->OpenAutoLoggingFile();
    EXPECT_EQ(w->outputLoggingStream->fileName(), autoPath);
    application->prefsAutoLog = true;
    application->prefsAutoLoggingFilePath.clear();
    w->OpenAutoLoggingFile();
    EXPECT_EQ(w->outputLoggingStream->fileName(), autoPath);

    // A log that cannot be opened leaves no log, and says why in decoder 1's
    // pane; opening never waits, not even on a FIFO that nobody reads.
    const QString fifo = docs.filePath("reader.fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        QString path;
        int error;
    } cases[] = {
        {docs.filePath("gone/auto.txt"), ENOENT},
        {fifo, ENXIO},
        {docs.path(), EISDIR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        w->TextAreaDecode(0)->clear();
        application->prefsAutoLoggingFilePath = c.path;
        w->OpenAutoLoggingFile();
        settleLogs(w);
        EXPECT_FALSE(w->outputLoggingStream);
        EXPECT_EQ(paneText(w->TextAreaDecode(0)), "Could not open log file " + c.path +
                                                      "\nError: " + QString::number(c.error) + ' ' +
                                                      QString::fromLocal8Bit(std::strerror(c.error)) + '\n');
    }
}

// A log the disk stops taking (full, or a file size limit): the panes go on,
// the user is told once when writing fails and once when it works again,
// with the count of lines the file missed, and the file never holds a line
// cut short or two lines run together.
TEST_F(WindowMessages, FailedLogWritesAreToldAndNeverLeaveAHalfLine)
{
    application->prefsParseAleWordsOnly = false;
    openWithLog(1);
    const QString log = logPath();
    auto words = [&](int at, int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += ::text(dspLineAt(T0 + at + i, '2', "K7A", "12"));
        fake.pushText(0, text);
        tick();
        // The limit below holds for the writes of these words, and no others.
        settleLogs(w);
    };
    words(0, 1);
    const qint64 before = QFileInfo(log).size();
    ASSERT_GT(before, 0);

    // The file may grow by 10 bytes only: the next line is cut short and
    // the four after it cannot be written at all.
    FileSizeLimit small(static_cast<rlim_t>(before + 10));
    ASSERT_TRUE(small.active());
    words(1, 5);
    ASSERT_TRUE(small.lift());
    words(6, 1);

    const QString pane = paneText(w->TextAreaDecode(0));
    EXPECT_EQ(pane.count("Could not write to log file " + log + "\nError: " + QString::number(EFBIG) + ' ' +
                         QString::fromLocal8Bit(std::strerror(EFBIG)) + '\n'),
              1)
        << pane.toStdString();
    EXPECT_EQ(
        pane.count("Writing to log file " + log + " again; 4 line(s) shown meanwhile are missing from it\n"),
        1)
        << pane.toStdString();
    // The file: the first word, the word cut short and completed, the last word.
    QStringList shown;
    for (const QString &line : pane.split('\n', Qt::SkipEmptyParts))
        if (line.contains("ALE Word"))
            shown << line;
    ASSERT_EQ(shown.size(), 7);
    EXPECT_EQ(fileText(log), shown[0] + '\n' + shown[1] + '\n' + shown[6] + '\n');

    // A disk that never takes a line: told once, and the count at the stop.
    w->TextAreaDecode(0)->clear();
    dialogs->savePath = "/dev/full";
    w->_FileStartLogging_Action();
    ASSERT_TRUE(w->outputLoggingStream);
    words(10, 3);
    EXPECT_TRUE(w->_FileStopLogging_Action());
    settleLogs(w);
    const QString full = paneText(w->TextAreaDecode(0));
    EXPECT_EQ(full.count("Could not write to log file /dev/full\nError: " + QString::number(ENOSPC)), 1)
        << full.toStdString();
    EXPECT_EQ(
        full.count("Log file /dev/full closed; 3 line(s) shown since writing failed are missing from it\n"),
        1)
        << full.toStdString();
    EXPECT_EQ(full.count("ALE Word"), 3);
}

// A log closed while its file holds only the start of a line (the disk was
// still full at the stop, or at quit) leaves that line cut short; the next log
// on that file, in this run or the next, starts on a line of its own rather
// than running its first line into that one. So does a log on a file that some
// other writer left without a final line end.
TEST_F(WindowMessages, ALogOpenedOnALineCutShortStartsOnALineOfItsOwn)
{
    application->prefsParseAleWordsOnly = false;
    openWithLog(1);
    const QString log = logPath();
    int at = 0;
    auto word = [&] { return nextWord(at); };
    const QString first = word();
    const qint64 before = QFileInfo(log).size();

    FileSizeLimit small(static_cast<rlim_t>(before + 10));
    ASSERT_TRUE(small.active());
    const QString cut = word();
    EXPECT_TRUE(w->_FileStopLogging_Action());
    settleLogs(w);
    ASSERT_TRUE(small.lift());
    ASSERT_EQ(fileText(log), first + '\n' + cut.left(10));

    dialogs->savePath = log;
    ASSERT_TRUE(w->_FileStartLogging_Action());
    const QString after = word();
    EXPECT_EQ(fileText(log), first + '\n' + cut.left(10) + '\n' + after + '\n');

    // Text of another writer that ends without a line end.
    const QString other = docs.filePath("other.txt");
    QFile existing(other);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("written elsewhere");
    existing.close();
    dialogs->savePath = other;
    ASSERT_TRUE(w->_FileStartLogging_Action());
    const QString next = word();
    EXPECT_EQ(fileText(other), "written elsewhere\n" + next + '\n');
    EXPECT_EQ(paneText(w->TextAreaDecode(0)).count("missing from it"), 1)
        << "only the line cut short at the stop is missing";
    EXPECT_TRUE(w->_FileStopLogging_Action());
    settleLogs(w);
}

// A log moved away (rotated by hand or by a tool) or deleted while the
// program runs goes on in a new file of its name, and the user is told; the
// lines before the move stay in the moved file. A name that cannot be opened
// again leaves the lines going to the moved file until it can.
TEST_F(WindowMessages, ALogMovedOrDeletedGoesOnInANewFileOfItsName)
{
    application->prefsParseAleWordsOnly = false;
    w = open(1);
    const QString folder = docs.filePath("logs");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString log = folder + "/decodes.txt";
    dialogs->savePath = log;
    ASSERT_TRUE(w->_FileStartLogging_Action());
    int at = 0;
    auto word = [&] { return nextWord(at) + '\n'; };
    auto told = [&](const QString &text) { return paneText(w->TextAreaDecode(0)).count(text); };
    const QString movedLine =
        "Log file " + log + " was moved or deleted; writing on to a new file of that name\n";

    const QString first = word();
    ASSERT_TRUE(QFile::rename(log, log + ".1"));
    const QString second = word();
    const QString third = word();
    EXPECT_EQ(fileText(log + ".1"), first);
    EXPECT_EQ(fileText(log), second + third);
    EXPECT_EQ(told(movedLine), 1);

    ASSERT_TRUE(QFile::remove(log));
    const QString fourth = word();
    EXPECT_EQ(fileText(log), fourth);
    EXPECT_EQ(told(movedLine), 2);

    // The folder itself moved: the name cannot be opened again for now.
    ASSERT_TRUE(QDir().rename(folder, folder + ".old"));
    const QString fifth = word();
    const QString sixth = word();
    EXPECT_EQ(fileText(folder + ".old/decodes.txt"), fourth + fifth + sixth);
    EXPECT_EQ(told("Log file " + log +
                   " was moved or deleted, and could not be opened again under its name\n"
                   "Error: " +
                   QString::number(ENOENT)),
              1)
        << paneText(w->TextAreaDecode(0)).toStdString();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString seventh = word();
    EXPECT_EQ(fileText(log), seventh);
    EXPECT_EQ(told(movedLine), 3);
    EXPECT_EQ(told("missing"), 0) << paneText(w->TextAreaDecode(0)).toStdString();

    // A file system whose files keep no one identity: nothing is taken for a
    // move there, and the lines go on to the one file.
    struct NoIdentities : DecodeLogFiles {
        int open(const QString &path, int &error) const override
        {
            ++opened;
            return real().open(path, error);
        }
        int64_t write(int fd, const char *bytes, int64_t size, int &error) const override
        {
            return real().write(fd, bytes, size, error);
        }
        void close(int fd) const override { real().close(fd); }
        bool stillNamed(int, const QString &) const override { return false; }
        bool endsInsideALine(int fd, const QString &path) const override
        {
            return real().endsInsideALine(fd, path);
        }
        mutable std::atomic<int> opened{0};
    };
    static NoIdentities noIdentities;
    w->decodeLogs.setFileSystem(noIdentities);
    ASSERT_TRUE(w->_FileStopLogging_Action());
    const QString other = docs.filePath("other.txt");
    dialogs->savePath = other;
    ASSERT_TRUE(w->_FileStartLogging_Action());
    const QString eighth = word();
    const QString ninth = word();
    EXPECT_EQ(fileText(other), eighth + ninth);
    EXPECT_EQ(noIdentities.opened, 2) << "the log's own opening and one try";
    EXPECT_EQ(told("Log file " + other), 0) << paneText(w->TextAreaDecode(0)).toStdString();
    ASSERT_TRUE(w->_FileStopLogging_Action());
    settleLogs(w);
    w->decodeLogs.setFileSystem(DecodeLogFiles::real());
}

// Two copies of the program share one settings file, so both log to one
// file. A full disk cuts a line of one copy short; once there is room again,
// the other copy's next line must not run on from that start, and the end
// of the line cut short must not turn up later as a line of its own. The
// line cut short counts as missing, and is told so, in the copy that
// showed it.
TEST_F(WindowMessages, TwoCopiesOnOneLogNeverRunTheirLinesTogether)
{
    // The disk as copy A sees it: it takes `room` more bytes (-1: any).
    struct FillingDisk : DecodeLogFiles {
        int open(const QString &path, int &error) const override { return real().open(path, error); }
        int64_t write(int fd, const char *bytes, int64_t size, int &error) const override
        {
            const int64_t left = room;
            if (left == 0) {
                error = ENOSPC;
                return -1;
            }
            const int64_t n = real().write(fd, bytes, left < 0 ? size : std::min(size, left), error);
            if (left > 0 && n > 0)
                room = left - n;
            return n;
        }
        void close(int fd) const override { real().close(fd); }
        bool stillNamed(int fd, const QString &path) const override { return real().stillNamed(fd, path); }
        bool endsInsideALine(int fd, const QString &path) const override
        {
            return real().endsInsideALine(fd, path);
        }
        bool writtenByOthers(int fd) const override { return real().writtenByOthers(fd); }
        mutable std::atomic<int64_t> room{-1};
    };
    static FillingDisk disk;

    application->prefsParseAleWordsOnly = false;
    w = open(1);
    w->decodeLogs.setFileSystem(disk);
    int at = 0;
    auto word = [&] { return nextWord(at); };

    const struct {
        const char *name;
        bool otherOpensAfterTheCut; // started while the line cut short is the file's last
    } cases[] = {{"both logging all along", false}, {"the other copy started meanwhile", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString log = docs.filePath(QString::fromLatin1(c.name) + ".txt");
        dialogs->savePath = log;
        ASSERT_TRUE(w->_FileStartLogging_Action());
        w->TextAreaDecode(0)->clear();

        // The other copy: a log of its own on the same file.
        DecodeLogRunner otherCopy;
        QStringList otherTold;
        std::unique_ptr<DecodeLogStream> other;
        auto otherWrites = [&](const QString &line) {
            if (!other)
                other = otherCopy.open(log, [&](const DecodeLogRunner::Report &r) { otherTold += r.lines; });
            other->write((line + '\n').toUtf8());
            ASSERT_TRUE(waitUntil([&] { return otherCopy.idle(); }, 240000));
        };
        const QString otherLine =
            "[02 7000 USB 2024-01-02 03:04:05 10] ALE Word: TIS W1@ from the other copy";

        QString expected = word() + '\n';
        if (!c.otherOpensAfterTheCut) {
            otherWrites(otherLine);
            expected += otherLine + '\n';
        }
        disk.room = 10;
        expected += word().left(10) + '\n';
        disk.room = -1;
        otherWrites(otherLine);
        expected += otherLine + '\n';
        expected += word() + '\n';

        EXPECT_EQ(fileText(log), expected);
        const QString pane = paneText(w->TextAreaDecode(0));
        EXPECT_EQ(pane.count("Could not write to log file " + log + "\nError: " + QString::number(ENOSPC)), 1)
            << pane.toStdString();
        EXPECT_EQ(pane.count("Writing to log file " + log +
                             " again; 1 line(s) shown meanwhile are missing from it\n"),
                  1)
            << pane.toStdString();
        EXPECT_TRUE(otherTold.isEmpty()) << otherTold.join('\n').toStdString();

        other.reset();
        ASSERT_TRUE(waitUntil([&] { return otherCopy.idle(); }, 240000));
        ASSERT_TRUE(w->_FileStopLogging_Action());
        settleLogs(w);
    }
    w->decodeLogs.setFileSystem(DecodeLogFiles::real());
}

TEST_F(WindowMessages, StartUpOpensTheAutomaticLog)
{
    application->prefsAutoLog = true;
    application->prefsAutoLoggingFilePath = docs.filePath("auto.txt");
    w = open(1);
    ASSERT_TRUE(w->outputLoggingStream);
    EXPECT_EQ(w->outputLoggingStream->fileName(), docs.filePath("auto.txt"));
}

TEST_F(WindowMessages, ClearActionsAndTyping)
{
    application->prefsParseAleWordsOnly = false;
    w = open(3);
    for (int d = 0; d < 3; ++d)
        fake.pushText(d, text(dspLineAt(T0 + d, '0', "ABC", "00")));
    tick();

    // Typing changes nothing.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(w->TextAreaDecode(0), &key);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(w->combinedTextArea, &del);
    EXPECT_TRUE(paneText(w->TextAreaDecode(0)).endsWith("DATA ABC\n"));
    EXPECT_EQ(paneText(w->combinedTextArea).count('\n'), 3);

    // Clear Decodes on decoder 2's page: only that pane.
    w->TabPanel1->setValue(1);
    EXPECT_TRUE(w->_EditClearDecodes_Action());
    EXPECT_TRUE(paneText(w->TextAreaDecode(1)).isEmpty());
    EXPECT_EQ(paneText(w->combinedTextArea).count('\n'), 3);
    // On "Combined": only the combined pane.
    w->TabPanel1->setValue(3);
    w->_EditClearDecodes_Action();
    EXPECT_TRUE(paneText(w->combinedTextArea).isEmpty());
    EXPECT_FALSE(paneText(w->TextAreaDecode(0)).isEmpty());

    // The context menu's "Clear text" empties the pane it was opened on.
    QMenu menu;
    EXPECT_TRUE(w->TextAreaDecode_ConstructContextualMenu(w->TextAreaDecode(2), &menu, 0, 0));
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_EQ(menu.actions().at(2)->text(), "Clear text");
    w->TextAreaDecode_ContextualMenuAction(w->TextAreaDecode(2), menu.actions().at(2));
    EXPECT_TRUE(paneText(w->TextAreaDecode(2)).isEmpty());
    EXPECT_FALSE(paneText(w->TextAreaDecode(0)).isEmpty());

    // After clearing, the next line is the pane's first.
    fake.pushText(2, text(dspLineAt(T0 + 9, '0', "XYZ", "00")));
    tick();
    EXPECT_EQ(paneText(w->TextAreaDecode(2)), "[03 2024-01-02 03:04:14 ] ALE Word: DATA XYZ\n");

    EXPECT_TRUE(w->_EditClearAllDecodes_Action());
    for (int d = 0; d < 3; ++d)
        EXPECT_TRUE(paneText(w->TextAreaDecode(d)).isEmpty());
    EXPECT_TRUE(paneText(w->combinedTextArea).isEmpty());
}

TEST_F(WindowMessages, StoredWordsTimerTicksEveryHalfSecondToNoEffect)
{
    application->prefsParseAleWordsOnly = false;
    openWithLog();
    fake.pushText(0, text(dspLineAt(T0, '2', "K7A", "12")));
    tick();
    ASSERT_EQ(paneText(w->TextAreaDecode(0)), WordTo);
    ASSERT_TRUE(w->TimerCheckStoredWords);
    EXPECT_EQ(w->TimerCheckStoredWords->interval(), 500);
    EXPECT_TRUE(w->TimerCheckStoredWords->isActive());
    EXPECT_FALSE(w->TimerCheckStoredWords->isSingleShot());

    int ticks = 0;
    Window1::eventObserver = [&ticks](const char *handler, int64_t) {
        ticks += QLatin1String(handler) == QLatin1String("Window1.TimerCheckStoredWords_Action");
    };
    fake.calls(true);
    const QString pane = w->TextAreaDecode(0)->toPlainText();
    const QString combined = w->combinedTextArea->toPlainText();
    const QString title = w->windowTitle();
    QMetaObject::invokeMethod(w->TimerCheckStoredWords, "timeout");
    Window1::eventObserver = nullptr;

    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(w->TextAreaDecode(0)->toPlainText(), pane);
    EXPECT_EQ(w->combinedTextArea->toPlainText(), combined);
    EXPECT_EQ(w->windowTitle(), title);
    EXPECT_TRUE(fake.calls().empty());
    EXPECT_EQ(logText(logPath()), pane);
}
