// A queued recording on a share whose server has gone away: its header check
// and its deletion block until the share answers. The window must go on
// meanwhile, and the queue must go on correctly once it answers.

#include "FakeDsp.h"
#include "HoldGate.h"
#include "app/App.h"
#include "window_fixture.h"

#include <QFileInfo>
#include <QCoreApplication>
#include <QLabel>
#include <QTimer>

#include <cerrno>
#include <memory>
#include <sstream>
#include <vector>

using namespace recfixture;

namespace {

// A file call that can be held, as a share whose server went away holds it.
template <typename Result> class HeldCall : public HoldGate {
public:
    explicit HeldCall(std::function<Result(const QString &)> real) : real(std::move(real)) {}

    Result operator()(const QString &path) const
    {
        return pass(path, [&] { return real(path); });
    }
    std::vector<QString> pathsSoFar() const { return keys(); }

private:
    std::function<Result(const QString &)> real;
};

using HeldCheck = HeldCall<RecordingCheck>;
using HeldDelete = HeldCall<int>;

// The decoders the parts went to, in order.
std::vector<int64_t> handedTo(FakeDsp &fake)
{
    std::vector<int64_t> out;
    for (const auto &c : fake.callsTo("DecodeAleAudio")) {
        std::istringstream in(c.substr(std::string("DecodeAleAudio ").size()));
        int64_t samples = 0, rate = 0, dec = 0;
        in >> samples >> rate >> dec;
        out.push_back(dec);
    }
    return out;
}

class HeldCheckTest : public WindowTest {
protected:
    Window1 &start()
    {
        Window1 &w = open(FakeDsp::path(), 2);
        application->prefsDisplayDecodingFileText = true;
        // Shared with the worker: it may outlive the window.
        w.recordingChecks.setCheck([c = check](const QString &path) { return (*c)(path); });
        w.deleteRecordingFile = [d = remove](const QString &path) { return (*d)(path); };
        w.TabPanel1->setValue(0);
        return w;
    }
    void TearDown() override
    {
        check->release();
        remove->release();
        WindowTest::TearDown();
    }
    // The part on its way has been played to its end.
    static void finishPart(Window1 &w)
    {
        waitForHandOver(w);
        ASSERT_EQ(w.stillDecodingState, 2);
        w.stillDecodingState = 0;
    }
    static bool watcherIdle(Window1 &w)
    {
        return waitUntil([&w] { return w.folderWatcher.idle(); }, 240000);
    }

    FakeDsp fake;
    std::shared_ptr<HeldCheck> check = std::make_shared<HeldCheck>(&RecordingFile::check);
    std::shared_ptr<HeldDelete> remove = std::make_shared<HeldDelete>(&App::DeleteFile);
};

TEST_F(HeldCheckTest, NoHeaderCheckOrDeletionOfAQueuedRecordingRunsOnTheGuiThread)
{
    Window1 &w = start();
    application->prefsDeleteWaveFile = true;
    const QString tooShort = makeRecording(QStringLiteral("short.wav"), 100);
    const QString good = makeRecording(QStringLiteral("good.wav"), 2000);
    w.fileDecodeFiles = QStringList{tooShort, good};

    ASSERT_TRUE(waitUntil([&] {
        w.Timer1_Action(w.Timer1);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (w.stillDecodingState == 2)
            w.stillDecodingState = 0; // played at once
        return w.fileDecodeFiles.isEmpty() && !QFile::exists(good);
    }));
    ASSERT_TRUE(watcherIdle(w));
    EXPECT_EQ(check->pathsSoFar(), (std::vector<QString>{tooShort, good}));
    EXPECT_FALSE(check->anyOnGuiThread());
    EXPECT_EQ(remove->pathsSoFar(), std::vector<QString>{good});
    EXPECT_FALSE(remove->anyOnGuiThread());
    EXPECT_EQ(handedTo(fake), std::vector<int64_t>{0});
    const QString pane = w.TextAreaDecode(0)->toPlainText();
    EXPECT_TRUE(pane.startsWith(QStringLiteral("Could not decode %1\nError: ").arg(tooShort)))
        << pane.toStdString();
    EXPECT_TRUE(pane.endsWith(QStringLiteral("\nDecoding File good.wav\n"))) << pane.toStdString();
    EXPECT_EQ(pane.count(QLatin1Char('\n')), 3);
}

// Whoever may write into a watched folder chooses the names: a line end in
// one must not make a line of its own in the pane, which could pass for a
// decoded word.
TEST_F(HeldCheckTest, ANameWithALineEndStaysInsideItsOwnLine)
{
    Window1 &w = start();
    const QString forged = QStringLiteral("[01 7000 USB 2026-12-18 03:00:00 12] ALE Word: TO FAKE");
    const QString tooShort = makeRecording(QStringLiteral("short\r") + forged + QStringLiteral(".wav"), 100);
    const QString good = makeRecording(QStringLiteral("good\n") + forged + QStringLiteral(".wav"), 2000);
    w.fileDecodeFiles = QStringList{tooShort, good};
    ASSERT_TRUE(waitUntil([&] {
        w.Timer1_Action(w.Timer1);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return w.fileDecodeFiles.isEmpty() && w.stillDecodingState == 2;
    }));
    const QStringList lines = w.TextAreaDecode(0)->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines)
        EXPECT_FALSE(line.startsWith(QLatin1Char('['))) << line.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Decoding File good\\n") + forged + QStringLiteral(".wav")))
        << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Could not decode ") + QFileInfo(tooShort).path() +
                               QStringLiteral("/short\\r") + forged + QStringLiteral(".wav")))
        << lines.join(QLatin1Char('|')).toStdString();
}

TEST_F(HeldCheckTest, AHeldCheckHoldsUpNothingAndTheQueueGoesOnOnceItAnswers)
{
    Window1 &w = start();
    const QString a = makeRecording(QStringLiteral("a.wav"), 2000);
    const QString b = makeRecording(QStringLiteral("b.wav"), 2000);
    w.fileDecodeFiles = QStringList{a, b};
    check->hold();
    w.Timer1_Action(w.Timer1);
    ASSERT_TRUE(check->waitHeld(1));

    // The polls go on, decoder 2 shows what it plays, and the queue neither
    // moves nor asks again.
    fake.pushStatus(1, 0, 100, 50);
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    for (int i = 0; i < 3; ++i)
        w.Timer1_Action(w.Timer1);
    EXPECT_TRUE(waitUntil([&] { return timerRan; }));
    EXPECT_EQ(w.LabelStatus(1)->text(), QStringLiteral("Recording playback: 50%"));
    EXPECT_EQ(check->passes(), 1);
    EXPECT_EQ(w.fileDecodeFiles, (QStringList{a, b}));
    EXPECT_EQ(w.stillDecodingState, 0);
    EXPECT_TRUE(fake.callsTo("DecodeAleAudio").empty());
    EXPECT_TRUE(w.TextAreaDecode(0)->toPlainText().isEmpty());

    // Answered: the queue goes on where it stood, one recording after the other.
    check->release();
    waitForCheck(w);
    EXPECT_EQ(w.stillDecodingState, 1);
    EXPECT_EQ(w.fileDecodeFiles, QStringList{b});
    finishPart(w);
    askNext(w);
    finishPart(w);
    EXPECT_TRUE(w.fileDecodeFiles.isEmpty());
    EXPECT_EQ(handedTo(fake), (std::vector<int64_t>{0, 0}));
    EXPECT_EQ(w.TextAreaDecode(0)->toPlainText(),
              QStringLiteral("Decoding File a.wav\nDecoding File b.wav\n"));
    EXPECT_EQ(check->passes(), 2);
}

TEST_F(HeldCheckTest, AnAnswerThatComesAfterTheQueueMovedOnIsDropped)
{
    struct Case {
        const char *what;
        std::function<void(Window1 &)> meanwhile;
        bool queueKept;
        int64_t decoder; // where the recording plays once asked again
    };
    const Case cases[] = {
        {"abort the recording", [](Window1 &w) { w._FileAbortRecordingDecoding_Action(); }, true, 0},
        {"abort all files", [](Window1 &w) { w._FileAbortDecodingAllFiles_Action(); }, false, 0},
        {"another decoder", [](Window1 &w) { w.TabPanel1->setValue(1); }, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Window1 &w = start();
        fake.calls(true);
        const QString a = makeRecording(QStringLiteral("a.wav"), 2000);
        w.fileDecodeFiles = QStringList{a};
        check->hold();
        w.DecodeNextAudioFile();
        ASSERT_TRUE(check->waitHeld(1));
        c.meanwhile(w);
        check->release();
        waitForCheck(w);
        waitForHandOver(w);
        EXPECT_EQ(w.stillDecodingState, 0);
        EXPECT_TRUE(fake.callsTo("DecodeAleAudio").empty());
        EXPECT_TRUE(w.TextAreaDecode(0)->toPlainText().isEmpty());
        EXPECT_EQ(w.fileDecodeFiles, c.queueKept ? QStringList{a} : QStringList{});
        // The next poll asks again, and the recording plays once.
        startNext(w);
        EXPECT_EQ(handedTo(fake), c.queueKept ? std::vector<int64_t>{c.decoder} : std::vector<int64_t>{});
        application.reset();
        check = std::make_shared<HeldCheck>(&RecordingFile::check);
    }
}

TEST_F(HeldCheckTest, ARequestIsAnsweredOnlyOnceItsCheckIsBackAndItsPartPlayed)
{
    Window1 &w = start();
    w.TabPanel1->setValue(1);
    const QString wav = makeRecording(QStringLiteral("request.wav"), 2000);
    // The request came in over the socket for decoder 2, whose part decoder 1 does not hold up.
    w.ipcRepliesOwed = {{1, 0}};
    check->hold();
    EXPECT_TRUE(w.DecodeAudioFile(wav, 0, 0.0, 0, 0));
    ASSERT_TRUE(check->waitHeld(1));
    EXPECT_TRUE(w.RequestedPartsToCome(1));
    for (int i = 0; i < 3; ++i)
        w.Timer1_Action(w.Timer1);
    EXPECT_EQ(w.ipcRepliesOwed.size(), 1);

    check->release();
    waitForHandOver(w);
    EXPECT_EQ(handedTo(fake), std::vector<int64_t>{1});
    EXPECT_EQ(w.TextAreaDecode(1)->toPlainText(), QStringLiteral("Decoding File request.wav\n"));
    EXPECT_FALSE(w.RequestedPartsToCome(1));
    // Played: the reply goes.
    w.Timer1_Action(w.Timer1);
    EXPECT_TRUE(w.ipcRepliesOwed.isEmpty());
    EXPECT_FALSE(check->anyOnGuiThread());
}

TEST_F(HeldCheckTest, ClosingTheWindowDoesNotWaitForAHeldCheck)
{
    Window1 &w = start();
    w.fileDecodeFiles = QStringList{makeRecording(QStringLiteral("a.wav"), 2000)};
    check->hold();
    w.DecodeNextAudioFile();
    ASSERT_TRUE(check->waitHeld(1));
    application.reset();
    EXPECT_FALSE(check->everyHeldCameBack());
    // The answer goes nowhere, and the worker left behind can be freed.
    check->release();
    EXPECT_TRUE(waitUntil([&] { return check->everyHeldCameBack(); }, 240000));
    QCoreApplication::processEvents();
    EXPECT_EQ(WorkerThread::reapLeft(240000), 0);
    EXPECT_TRUE(fake.callsTo("DecodeAleAudio").empty());
}

TEST_F(HeldCheckTest, AHeldDeletionHoldsUpNothingAndAFailureIsSaidOnceItAnswers)
{
    Window1 &w = start();
    application->prefsDeleteWaveFile = true;
    const QString wav = makeRecording(QStringLiteral("played.wav"), 2000);
    remove = std::make_shared<HeldDelete>([](const QString &) { return EACCES; });
    w.deleteRecordingFile = [d = remove](const QString &path) { return (*d)(path); };
    remove->hold();
    w.fileToDeleteWhenDoneProcessing = wav;
    w.fileToDeleteAsDecoded = RecordingFile::identityOf(wav);
    w.Timer1_Action(w.Timer1);
    ASSERT_TRUE(remove->waitHeld(1));

    // The decoder is done with the recording; the window goes on.
    EXPECT_TRUE(w.fileToDeleteWhenDoneProcessing.isEmpty());
    fake.pushStatus(1, 0, 100, 25);
    w.Timer1_Action(w.Timer1);
    EXPECT_EQ(w.LabelStatus(1)->text(), QStringLiteral("Recording playback: 25%"));
    EXPECT_EQ(remove->passes(), 1);
    EXPECT_TRUE(w.TextAreaDecode(0)->toPlainText().isEmpty());

    remove->release();
    ASSERT_TRUE(watcherIdle(w));
    EXPECT_EQ(w.TextAreaDecode(0)->toPlainText(),
              QStringLiteral("Could not delete %1\nError: %2 Permission denied\n").arg(wav).arg(EACCES));
    EXPECT_FALSE(remove->anyOnGuiThread());
    EXPECT_TRUE(QFile::exists(wav));
}

} // namespace
