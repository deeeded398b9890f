/*
 * Runs the main window against a scripted library that records the calls made to it. A test
 * typically stores preferences, opens the window, queues what the library is to say, runs a timer
 * tick or a handler by hand, and compares the recorded calls, the panes and the files. Preferences
 * that start-up applies have to be set before open(), which creates the window. Log writing and
 * folder watching finish in their own time, so the tests wait for them before looking at files.
 * The last tests call the poll's formatting and geometry functions directly, without a window.
 */
#include "bridge_fixture.h"
#include "dsp/DecoderPoll.h"
#include "dsp/SyslogWindow.h"
#include "messages/AleParserClass.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTimer>

#include <chrono>

namespace {

// A library line has 18 characters: the time padded to 12, one preamble code, three characters and
// two digits of quality, as in "1704164645  2K7A12". The caller adds the CR that ends it.
std::string line18(const std::string &time, char code, const std::string &word, const std::string &quality)
{
    std::string t = time;
    t.resize(12, ' ');
    return t + code + word + quality;
}

} // namespace

TEST_F(BridgeTest, StartUpCapsDecodersAndRegistersBuffersBeforeTheThread)
{
    application->prefsSuppressBad[1] = 1;
    application->prefsSuppressBad[2] = 2;
    Window1 *w = open(5);
    EXPECT_EQ(w->numberDecoders, 3);
    EXPECT_EQ(application->prefsNumDecoders, 3);

    // indexOf gives -1 for a missing call. Since buf0 is at least 0, the chain of strict
    // comparisons also shows that the other calls were made.
    const auto calls = fake.calls();
    const long buf0 = indexOf(calls, "SetAleAudioDisplayBuf 0");
    const long buf2 = indexOf(calls, "SetAleAudioDisplayBuf 2");
    const long thread = indexOf(calls, "CreateAleBackgroundThread");
    const long settings = indexOf(calls, "SetAleSettings");
    ASSERT_GE(buf0, 0);
    EXPECT_LT(buf0, buf2);
    EXPECT_LT(buf2, thread);
    EXPECT_LT(thread, settings);
    EXPECT_EQ(indexOf(calls, "SetAleAudioDisplayBuf 3"), -1);
    EXPECT_EQ(calls[thread], "CreateAleBackgroundThread 3");
    EXPECT_EQ(calls[settings], "SetAleSettings 10000 30 0 1000 1 48");
    // Parity reaches the library only for a stored 1, after the settings.
    EXPECT_EQ(fake.callsTo("SetAcarsParity"), std::vector<std::string>{"SetAcarsParity 1 1"});
    EXPECT_GT(indexOf(calls, "SetAcarsParity"), settings);
    EXPECT_EQ(application->prefsSuppressBad[2], 2);

    // The library is handed the address of the window's own buffer, so that buffer must neither
    // move nor go while the library uses it. The fourth, beyond the cap, is not allocated.
    for (int j = 0; j < 3; ++j) {
        ASSERT_TRUE(w->audioMB[j]);
        EXPECT_EQ(w->audioMB[j]->size(), 50000u);
        EXPECT_EQ(fake.displayBuffer(j), w->audioMB[j]->data());
    }
    EXPECT_FALSE(w->audioMB[3]);
    for (const auto &parser : w->aleParsers) {
        ASSERT_TRUE(parser);
        EXPECT_EQ(parser->lastPreamble, -1);
    }
    ASSERT_TRUE(w->textBuf);
    EXPECT_EQ(w->textBuf->size(), 50000u);
    EXPECT_FALSE(SyslogWindow::exists());
}

TEST_F(BridgeTest, StartUpWithTheOptionKeepsTheCount)
{
    application->prefsEnable24Decoders = true;
    Window1 *w = open(5);
    EXPECT_EQ(w->numberDecoders, 5);
    EXPECT_EQ(fake.callsTo("CreateAleBackgroundThread"),
              std::vector<std::string>{"CreateAleBackgroundThread 5"});
    EXPECT_EQ(fake.callsTo("SetAleAudioDisplayBuf").size(), 5u);
}

// A hidden graph gives its room to the text pane: the top goes from 138 up to 92 while the bottom
// stays, so the pane grows by 46 pixels.
TEST_F(BridgeTest, StartUpAppliesAStoredGraphOffAsWellAsOn)
{
    application->prefsGraphing[0] = 1;
    application->prefsGraphing[1] = 0;
    Window1 *w = open(2);
    EXPECT_TRUE(w->CheckBoxGraph(0)->isChecked());
    EXPECT_FALSE(w->CanvasDemod(0)->isHidden());
    EXPECT_EQ(w->TextAreaDecode(0)->geometry().top(), 138);
    EXPECT_FALSE(w->CheckBoxGraph(1)->isChecked());
    EXPECT_TRUE(w->CanvasDemod(1)->isHidden());
    EXPECT_EQ(w->TextAreaDecode(1)->geometry().top(), 92);
    // Both panes end where the design puts them.
    EXPECT_EQ(w->TextAreaDecode(1)->geometry().bottom(), w->TextAreaDecode(0)->geometry().bottom());
    EXPECT_EQ(application->prefsGraphing[1], 0);
}

// Does without open(), which would stop the timer that is looked at here.
TEST_F(BridgeTest, StartUpStartsThePollTimer)
{
    application->prefsNumDecoders = 1;
    Window1 *w = application->window1();
    EXPECT_TRUE(w->Timer1->isActive());
    EXPECT_FALSE(w->Timer1->isSingleShot());
    EXPECT_EQ(w->Timer1->interval(), 250);
}

TEST_F(BridgeTest, PollReadsEveryDecoderInOrderAndSetsTheTitle)
{
    Window1 *w = open(3);
    fake.calls(true);
    fake.setVolume(0, -5);
    fake.setVolume(1, 40000);
    fake.setVolume(2, 1234);
    w->Timer1_Action(w->Timer1);

    const auto calls = fake.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "GetNumberOfLostPackets");
    std::vector<std::string> perDecoder;
    for (const auto &c : calls)
        if (c.rfind("GetAleStatus", 0) == 0 || c.rfind("GetAcarsInputVolume", 0) == 0 ||
            c.rfind("ReadAcarsDecodeText", 0) == 0)
            perDecoder.push_back(c);
    EXPECT_EQ(perDecoder, (std::vector<std::string>{
                              "GetAleStatus 0", "GetAcarsInputVolume 0", "ReadAcarsDecodeText 40000 0",
                              "GetAleStatus 1", "GetAcarsInputVolume 1", "ReadAcarsDecodeText 40000 1",
                              "GetAleStatus 2", "GetAcarsInputVolume 2", "ReadAcarsDecodeText 40000 2"}));
    // Levels outside the bar's range are clamped, not ignored.
    EXPECT_EQ(w->VolumeProgressBar(0)->value(), 0);
    EXPECT_EQ(w->VolumeProgressBar(1)->value(), 32767);
    EXPECT_EQ(w->VolumeProgressBar(2)->value(), 1234);
    EXPECT_TRUE(
        QRegularExpression("^Vantrel ALE \\d\\d:\\d\\d:\\d\\d UTC$").match(w->windowTitle()).hasMatch())
        << w->windowTitle().toStdString();
}

// The first poll brings a whole line and the first 10 characters of another, the second poll the
// other 8 and the CR. The fragments may be neither shown nor joined, so one line per decoder is
// expected. In the pane decoders count from 1, code 2 reads TO, and quality 03 loses its zero.
TEST_F(BridgeTest, PollHandsEveryPieceOnAndKeepsNothingForTheNextTick)
{
    application->prefsParseAleWordsOnly = false;
    Window1 *w = open(2);
    const std::string l1 = line18("1704164645", '2', "K7A", "12");
    const std::string l2 = line18("1704164646", '0', "BCD", "03");
    fake.pushText(0, l1 + "\r" + l1.substr(0, 10)); // the last piece lacks its CR
    fake.pushText(1, l2 + "\r");
    w->Timer1_Action(w->Timer1);
    fake.pushText(0, l1.substr(10) + "\r");
    w->Timer1_Action(w->Timer1);

    EXPECT_EQ(paneText(w->TextAreaDecode(0)), "[01 2024-01-02 03:04:05 12] ALE Word: TO K7A\n");
    EXPECT_EQ(paneText(w->TextAreaDecode(1)), "[02 2024-01-02 03:04:06 3] ALE Word: DATA BCD\n");
    EXPECT_EQ(paneText(w->combinedTextArea), paneText(w->TextAreaDecode(0)) + paneText(w->TextAreaDecode(1)));
}

// What the library tells of a decoder's sound input (unplugged, back again)
// goes into that decoder's pane, as it is told and in order, and never
// into the decode log; a flood is taken a few at each poll.
TEST_F(BridgeTest, SoundInputNoticesGoToTheirDecodersPaneOnly)
{
    Window1 *w = open(2);
    const QString log = docs.filePath("decodes.txt");
    dialogs->savePath = log;
    w->_FileStartLogging_Action();
    ASSERT_TRUE(w->outputLoggingStream);
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
    // here the c and a of card. The pane shows the control character as four plain characters.
    fake.pushNotice(1, "Sound input \"USB\x01"
                       "card\" stopped: device unplugged. Trying to open it again until it works");
    for (int i = 0; i < 20; ++i)
        fake.pushNotice(1, "Sound input \"USB card\" still out: " + std::to_string(i));
    w->Timer1_Action(w->Timer1);
    const QStringList first = paneText(w->TextAreaDecode(1)).split('\n', Qt::SkipEmptyParts);
    EXPECT_LT(first.size(), 21) << "a flood must not be taken all at once";
    // With the first poll that makes eleven polls for 21 notices, so a poll has to take about two
    // or more for the queue to be empty at the end.
    for (int tick = 0; tick < 10; ++tick)
        w->Timer1_Action(w->Timer1);

    QStringList expected{
        "Sound input \"USB\\x01card\" stopped: device unplugged. Trying to open it again until it works"};
    for (int i = 0; i < 20; ++i)
        expected << "Sound input \"USB card\" still out: " + QString::number(i);
    EXPECT_EQ(paneText(w->TextAreaDecode(1)).toStdString(), (expected.join('\n') + '\n').toStdString());
    EXPECT_EQ(paneText(w->TextAreaDecode(0)), "");
    EXPECT_EQ(paneText(w->combinedTextArea), "");
    // The log is written apart from the poll; read too early, an empty file would prove nothing.
    // fileText gives a marker for a file it cannot open, so an empty result also shows that the
    // log exists.
    settleLogs(w);
    EXPECT_EQ(fileText(log), "");
}

// 50 of 200 is 25%, and the update takes stillDecodingState from 2 to 3. The second update has
// nothing to report, which must not pass for idle: an idle decoder drops the reply owed for it, as
// the next test shows.
TEST_F(BridgeTest, PlaybackStatusAndHandshake)
{
    Window1 *w = open(2);
    QLabel *label = w->LabelStatus(0);
    w->stillDecodingState = 2;
    fake.pushStatus(0, 0, 200, 50);
    fake.pushStatus(0, -1, 0, 0);
    w->UpdateDecoderStatus(0);
    EXPECT_EQ(label->text(), "Recording playback: 25%");
    EXPECT_EQ(w->stillDecodingState, 3);
    // Nothing to report: everything stays.
    w->ipcRepliesOwed = {{0, 0}};
    w->UpdateDecoderStatus(0);
    EXPECT_EQ(label->text(), "Recording playback: 25%");
    EXPECT_EQ(w->stillDecodingState, 3);
    EXPECT_EQ(w->ipcRepliesOwed.size(), 1);
}

// Goes through the end of a recording twice, first keeping the file, then deleting it. A kept
// file's name must stay among those seen; a deleted one's must be forgotten, in its own folder
// alone.
TEST_F(BridgeTest, IdleDecoderFinishesThePendingRecording)
{
    Window1 *w = open(2);
    const QString wav = docs.filePath("rec.wav");
    // Events are processed while waiting, so that what the watcher's thread posts to this one can
    // arrive. A failed ASSERT leaves just the lambda, not the test.
    const auto settle = [w] {
        QDeadlineTimer limit(std::chrono::minutes(2));
        while (!w->folderWatcher.idle() && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(w->folderWatcher.idle());
    };
    const auto watch = [&](const QString &folder) {
        application->prefsWaveMonitorDirectory = folder;
        w->folderWatcher.switchOff();
        w->BuildInitialCheckFilesArray();
        settle();
    };
    // rec.wav exists in this folder too, so forgetting by name without regard to the folder would
    // show.
    for (const char *name : {"a.wav", "rec.wav"}) {
        QFile other(data.filePath(name));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    }
    for (bool deleteWave : {false, true}) {
        SCOPED_TRACE(deleteWave);
        QFile f(wav);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        application->prefsDeleteWaveFile = deleteWave;
        w->fileToDeleteWhenDoneProcessing = wav;
        w->fileToDeleteAsDecoded = RecordingFile::identityOf(wav);
        // The names seen in the recording's folder, and in another one.
        watch(data.path());
        watch(docs.path());
        ASSERT_TRUE(w->folderWatcher.seenNames(docs.path()).contains("rec.wav"));
        w->ipcRepliesOwed = {{1, 0}};
        w->LabelStatus(0)->setText("-");
        // Decoder 0 reports idle: it finishes the recording whichever decoder
        // played it, but the IPC request of decoder 2 waits.
        w->UpdateDecoderStatus(0);
        EXPECT_EQ(w->LabelStatus(0)->text(), "");
        EXPECT_TRUE(w->fileToDeleteWhenDoneProcessing.isEmpty());
        // Deleted on the watcher's thread.
        settle();
        EXPECT_EQ(QFile::exists(wav), !deleteWave);
        EXPECT_EQ(w->folderWatcher.seenNames(docs.path()).contains("rec.wav"), !deleteWave);
        QStringList other = w->folderWatcher.seenNames(data.path());
        other.sort();
        EXPECT_EQ(other, QStringList({"a.wav", "rec.wav"}));
        EXPECT_EQ(w->ipcRepliesOwed.size(), 1);
        w->UpdateDecoderStatus(1);
        EXPECT_TRUE(w->ipcRepliesOwed.isEmpty());
    }
}

// recordingPartDecoder names the decoder whose idle report counts. The test above does not set it,
// and there decoder 0's report is enough.
TEST_F(BridgeTest, OnlyTheDecoderPlayingTheRecordingDeletesIt)
{
    Window1 *w = open(2);
    const QString wav = docs.filePath("rec.wav");
    QFile f(wav);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    application->prefsDeleteWaveFile = true;
    w->fileToDeleteWhenDoneProcessing = wav;
    w->fileToDeleteAsDecoded = RecordingFile::identityOf(wav);
    w->recordingPartDecoder = 1;
    // The deletion runs on the watcher's thread.
    const auto settle = [w] {
        QDeadlineTimer limit(std::chrono::minutes(2));
        while (!w->folderWatcher.idle() && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(w->folderWatcher.idle());
    };

    // Decoder 0 is idle while decoder 1 still plays the last part.
    w->UpdateDecoderStatus(0);
    // Without the wait the file could still be there merely because its deletion had not run yet.
    settle();
    EXPECT_TRUE(QFile::exists(wav));
    EXPECT_EQ(w->fileToDeleteWhenDoneProcessing, wav);

    w->UpdateDecoderStatus(1);
    settle();
    EXPECT_FALSE(QFile::exists(wav));
    EXPECT_TRUE(w->fileToDeleteWhenDoneProcessing.isEmpty());
}

// The first number sent is the parity, the second the decoder. Clearing the box sends a 0, unlike
// start-up, which sends nothing for a decoder whose stored value is not 1.
TEST_F(BridgeTest, ParityIsToldBeforeTheSettingIsStored)
{
    Window1 *w = open(2);
    fake.calls(true);
    w->CheckBoxSuppress(1)->setChecked(true);
    EXPECT_EQ(application->prefsSuppressBad[1], 1);
    w->CheckBoxSuppress(1)->setChecked(false);
    EXPECT_EQ(application->prefsSuppressBad[1], 0);
    EXPECT_EQ(fake.callsTo("SetAcarsParity"),
              (std::vector<std::string>{"SetAcarsParity 1 1", "SetAcarsParity 0 1"}));
}

TEST_F(BridgeTest, StartUpStopsAtAMissingFunction)
{
    // The fixture's application goes first: assigning the new one directly would construct it
    // while the old one still lives.
    application.reset();
    application = std::make_unique<App>([this] {
        App::Environment env = App::Environment::standard();
        env.libraryPath = QString::fromStdString(FakeDsp::emptyPath());
        env.dataFolder = data.path();
        env.documentsFolder = docs.path();
        env.beginActivity = nullptr;
        return env;
    }());
    application->setDefaults();
    EXPECT_THROW(application->window1(), FunctionNotFound);
}

namespace {
// The library is picked in an override because the fixture has already built the application when
// a test body runs.
class StartUpWithoutParity : public BridgeTest {
protected:
    QString libraryPath() const override { return QString::fromStdString(FakeDsp::withoutParityPath()); }
};
} // namespace

// The restore sets the parity box, whose handler calls the missing function:
// the start-up ends there instead of going on past a swallowed error.
TEST_F(StartUpWithoutParity, MissingFunctionInARestoredControlsHandlerEndsTheStartUp)
{
    FakeDsp library(FakeDsp::withoutParityPath());
    // The parity box is restored before the frequency and the gain, so these two values would show
    // up in the window or in the calls if start-up went on.
    application->prefsSuppressBad[0] = 1;
    application->prefsFrequency[0] = QStringLiteral("7100 USB");
    application->prefsInputGain[0] = 40;
    QStringList reported;
    const guard::Reporter previous =
        guard::setReporter([&reported](const QString &, const QString &what) { reported << what; });
    try {
        application->window1();
        ADD_FAILURE() << "the start-up went on";
    } catch (const FunctionNotFound &e) {
        EXPECT_EQ(e.functionName, QStringLiteral("SetAcarsParity"));
    }
    // The reporter refers to a local list, so the previous one has to be back before the test
    // ends.
    guard::setReporter(previous);
    EXPECT_TRUE(reported.isEmpty()) << reported.join(QLatin1Char('\n')).toStdString();

    // The window outlives the failed start-up, and window1() hands it back without starting again;
    // the single SetAleSettings call bears that out.
    ASSERT_TRUE(application->hasWindow1());
    Window1 *w = application->window1();
    // The steps before the failing one are done, the ones after it are not.
    EXPECT_EQ(library.callsTo("SetAleSettings").size(), 1u);
    EXPECT_TRUE(w->TextFieldFrequency(0)->text().isEmpty());
    EXPECT_FALSE(w->Timer1->isActive());
    EXPECT_TRUE(library.callsTo("SetInputGain").empty());
}

// The auto-connect preference brings this window into being at start-up, though hidden; the first
// test, which does not set it, finds none.
TEST_F(BridgeTest, SyslogWindowCollectsTheLibraryLogOnceItExists)
{
    application->prefsIpcAutoConnect = true;
    open(1);
    ASSERT_TRUE(SyslogWindow::exists());
    SyslogWindow *log = SyslogWindow::instance();
    EXPECT_FALSE(log->isVisible());
    EXPECT_EQ(log->windowTitle(), "SysLog");
    EXPECT_TRUE(log->Timer1->isActive());
    EXPECT_EQ(log->Timer1->interval(), 1000);

    // A text of no or one character adds nothing: the empty one and the x are missing from the
    // result. The others are joined without added line breaks and read as UTF-8.
    const char *ticks[] = {"abc", "", "x", "def\n", "ü!"};
    for (const char *text : ticks) {
        fake.setSyslog(text);
        log->Timer1_Action(log->Timer1);
    }
    EXPECT_EQ(log->TextArea1->toPlainText(), QString::fromUtf8("abcdef\nü!"));

    // Days of logging keep the newest lines and no more.
    std::string many;
    // Numbering starts at 0, so the newest line carries SyslogMaxLines + 9. The text ends in a
    // line break, and the empty block after it counts towards the limit as well.
    for (int i = 0; i < SyslogMaxLines + 10; ++i)
        many += "line " + std::to_string(i) + "\n";
    fake.setSyslog(many);
    log->Timer1_Action(log->Timer1);
    EXPECT_LE(log->TextArea1->document()->blockCount(), SyslogMaxLines);
    EXPECT_TRUE(log->TextArea1->toPlainText().contains(QStringLiteral("line %1\n").arg(SyslogMaxLines + 9)));
    // The window goes with the application object.
    application.reset();
    EXPECT_FALSE(SyslogWindow::exists());
}

TEST(DecoderPoll, Title)
{
    EXPECT_EQ(pollWindowTitle(QTime(7, 5, 9), false), "Vantrel ALE 07:05:09 UTC");
    EXPECT_EQ(pollWindowTitle(QTime(7, 5, 9), true), "Vantrel ALE 07:05:09 UTC IPC Connected");
    EXPECT_EQ(pollWindowTitle(QTime(23, 59, 59), false), "Vantrel ALE 23:59:59 UTC");
    EXPECT_EQ(pollWindowTitle(QTime(0, 0, 0), false), "Vantrel ALE 00:00:00 UTC");
}

TEST(DecoderPoll, StatusTexts)
{
    // The share is rounded, 2 of 3 to 67, and not limited to 100. 4 of 1000 rounds to 0, which is
    // shown as no number at all. 2000000000 times 100 does not fit 32 bits, so the calculation
    // needs a wider type.
    const struct {
        int32_t total, progress;
        const char *text;
    } cases[] = {
        {200, 50, "Recording playback: 25%"},   {3, 2, "Recording playback: 67%"},
        {100, 100, "Recording playback: 100%"}, {100, 250, "Recording playback: 250%"},
        {1000, 4, "Recording playback: %"},     {2000000000, 2000000000, "Recording playback: 100%"}};
    for (const auto &c : cases)
        EXPECT_EQ(playbackStatusText(c.total, c.progress), c.text);
    // Lowest byte first: fe ff ff ff is 0xfffffffe, which as a signed 32-bit value is -2.
    const uint8_t block[4] = {0xfe, 0xff, 0xff, 0xff};
    EXPECT_EQ(readStatusBlockValue(block), -2);
    EXPECT_EQ(goodBadPacketsText(9, 1), "Good: 9   Bad: 1   90%");
    // 1 of 8 is 12.5%, rounded up to 13. No packets at all must give 0 rather than a division by
    // zero.
    EXPECT_EQ(goodBadPacketsText(1, 7), "Good: 1   Bad: 7   13%");
    EXPECT_EQ(goodBadPacketsText(0, 0), "Good: 0   Bad: 0   0%");
}

TEST(DecoderPoll, SyslogTextStopsAtTheBufferEnd)
{
    // With a size of 3 the d must not be read, though no zero byte comes before it. In the second
    // call the zero byte ends the text before the size does.
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(syslogText(unterminated, 3), "abc");
    EXPECT_EQ(syslogText("ab\0cd", 5), "ab");
}

TEST(DecoderPoll, SavedGeometryAgainstTheScreens)
{
    const QList<QRect> one = {QRect(0, 0, 1440, 900)};
    const QList<QRect> twoSide = {QRect(0, 0, 1920, 1080), QRect(-1280, 0, 1280, 1024)};
    const QList<QRect> twoAbove = {QRect(0, 0, 1920, 1080), QRect(0, -1080, 1920, 1080)};
    // A corner is accepted up to 100 pixels inside the right and bottom edges and 100 outside the
    // left one: 1440 - 100 = 1340, 900 - 100 = 800, -1280 - 100 = -1380. The edges are those of
    // the screens taken together: y 980 passes although the left screen is just 1024 high.
    const struct {
        const char *name;
        int64_t x, y, w, h;
        QList<QRect> screens;
        bool accepted;
        // An empty value in an accepted case means that this one is not applied, as for a top of
        // 39 or a width of 100, while a height of 101 is. A width of 0 refuses the whole geometry.
        std::optional<int> left, top, width, height;
    } cases[] = {
        {"corner at the margin", 1340, 800, 600, 400, one, true, 1340, 800, 600, 400},
        {"one right", 1341, 800, 600, 400, one, false, {}, {}, {}, {}},
        {"one down", 1340, 801, 600, 400, one, false, {}, {}, {}, {}},
        {"above left", -100, -100, 600, 400, one, true, -100, {}, 600, 400},
        {"width 0", 10, 50, 0, 400, one, false, {}, {}, {}, {}},
        {"second screen left", -1380, 980, 600, 400, twoSide, true, -1380, 980, 600, 400},
        {"beyond the left screen", -1381, 100, 600, 400, twoSide, false, {}, {}, {}, {}},
        {"second screen above", 100, -500, 600, 400, twoAbove, true, 100, {}, 600, 400},
        {"small sizes", 100, 39, 100, 101, one, true, 100, {}, {}, 101},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto g = savedGeometryToApply(c.x, c.y, c.w, c.h, c.screens);
        ASSERT_EQ(g.has_value(), c.accepted);
        if (!g)
            continue;
        EXPECT_EQ(g->left, c.left);
        EXPECT_EQ(g->top, c.top);
        EXPECT_EQ(g->width, c.width);
        EXPECT_EQ(g->height, c.height);
    }
}
