// The queue, the part scheduler, the part decoder and the File menu's decode
// and abort items, against the scripted fake library.

#include "FakeDsp.h"
#include "recordings/WavRecording.h"
#include "wav_fixture.h"
#include "window_fixture.h"

#include "../messages/test_lines.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSemaphore>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include <sys/stat.h>

using namespace recfixture;
using namespace wavfixture;

namespace {

// "DecodeAleAudio samples rate dec start" as numbers.
struct Handed {
    int64_t samples, rate, dec;
    uint64_t start;
};
std::vector<Handed> handed(FakeDsp &fake)
{
    std::vector<Handed> out;
    for (const auto &c : fake.callsTo("DecodeAleAudio")) {
        std::istringstream in(c.substr(std::string("DecodeAleAudio ").size()));
        Handed h{};
        in >> h.samples >> h.rate >> h.dec >> h.start;
        out.push_back(h);
    }
    return out;
}

int16_t widen(uint8_t b)
{
    return int16_t(255 * int(b) - 32640);
}

// 8-bit mono at 1 kHz, the slowest rate the library takes: one hour is
// 3.6 MB, so a recording of several parts stays small.
constexpr uint32_t Hour = 3600 * 1000;

class RecordingQueueTest : public WindowTest {
protected:
    // Byte i of the data is i % 251.
    QString makeSlowRecording(const QString &name, uint32_t dataSize)
    {
        QByteArray data(int(dataSize), '\0');
        for (uint32_t i = 0; i < dataSize; ++i)
            data[int(i)] = char(i % 251);
        const QString p = path(name);
        EXPECT_TRUE(write(p, WavRecording::canonicalHeader(1, 1000, 8, dataSize) + data));
        return p;
    }
    // One poll of an idle handshake, and the library playing the part to its
    // end line (what the status poll and the message path do).
    void pollAndFinish(Window1 &w)
    {
        startNext(w);
        if (w.stillDecodingState == 2)
            w.stillDecodingState = 0;
    }

    FakeDsp fake;
};

constexpr uint64_t NameTime = 1615818605; // 15 March 2021 14:30:05 UTC

TEST_F(RecordingQueueTest, ChoosingFilesAppendsThemInOrder)
{
    Window1 &w = open(FakeDsp::path(), 2);
    w.fileDecodeFiles = QStringList{path("a.wav"), path("b.wav")};

    // The Combined page: a message, no dialog.
    w.TabPanel1->setValue(w.TabPanel1->PanelCount() - 1);
    EXPECT_TRUE(w._FileDecodeAudioFile_Action());
    EXPECT_EQ(dialogs->messages, QStringList{QStringLiteral("Please select a decoder pane")});
    EXPECT_TRUE(dialogs->fileDialogs.empty());

    // Cancelled.
    w.TabPanel1->setValue(1);
    EXPECT_TRUE(w._FileDecodeAudioFile_Action());
    ASSERT_EQ(dialogs->fileDialogs.size(), 1u);
    EXPECT_EQ(dialogs->fileDialogs[0].title, QStringLiteral("Select audio WAVE file(s)"));
    EXPECT_EQ(dialogs->fileDialogs[0].filter, application->wavType.filter());
    EXPECT_TRUE(dialogs->fileDialogs[0].multiple);
    EXPECT_EQ(w.fileDecodeFiles.size(), 2);

    // Three chosen, one already queued: five, the new ones last in the dialog's order.
    dialogs->filesToChoose = {path("c.wav"), path("a.wav"), path("d.wav")};
    EXPECT_TRUE(application->dispatchMenuItem(QStringLiteral("FileDecodeAudioFile")));
    EXPECT_EQ(w.fileDecodeFiles,
              (QStringList{path("a.wav"), path("b.wav"), path("c.wav"), path("a.wav"), path("d.wav")}));
    EXPECT_EQ(w.stillDecodingState, 0);
    EXPECT_TRUE(fake.callsTo("DecodeAleAudio").empty());
}

TEST_F(RecordingQueueTest, SplitRecordingPlaysPartByPart)
{
    Window1 &w = open(FakeDsp::path(), 2);
    application->prefsDisplayDecodingFileText = true;
    const QString name = QStringLiteral("7850.0 USB 15-Mar-2021 14.30.05.wav");
    const uint32_t size = 2 * Hour + 100;
    const QString split = makeSlowRecording(name, size);
    const QString next = makeRecording(QStringLiteral("next.wav"), 2000);
    w.fileDecodeFiles = QStringList{split, next};
    w.TabPanel1->setValue(1);
    w.lastParseResult[0] = QStringLiteral("kept");
    w.lastParseResult[1] = QStringLiteral("previous recording's last call");

    std::vector<int16_t> played;
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        askNext(w);
        // Starting, until the worker has handed the part over.
        EXPECT_EQ(w.stillDecodingState, 1);
        waitForHandOver(w);
        ASSERT_EQ(w.stillDecodingState, 2);
        EXPECT_EQ(w.filePartString, QStringLiteral(", part %1 of 3").arg(k));
        // The recording leaves the queue when its last part starts.
        EXPECT_EQ(w.fileDecodeFiles.size(), k < 3 ? 2 : 1);
        EXPECT_EQ(w.fileToDeleteWhenDoneProcessing, k < 3 ? QString() : split);
        const auto audio = fake.lastAudio();
        const size_t bytes = k < 3 ? Hour : 100;
        ASSERT_EQ(audio.size(), bytes + 3000); // 3 s of silence at 1 kHz
        played.insert(played.end(), audio.begin(), audio.begin() + long(bytes));
        EXPECT_EQ(audio[bytes], 0);
        w.stillDecodingState = 0;
    }
    // Every byte of the data once, in order.
    ASSERT_EQ(played.size(), size_t(size));
    for (uint32_t i = 0; i < size; ++i)
        ASSERT_EQ(played[i], widen(uint8_t(i % 251))) << i;

    const auto h = handed(fake);
    ASSERT_EQ(h.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(h[k].start, NameTime + uint64_t(k) * 3600);
        EXPECT_EQ(h[k].rate, 1000);
        EXPECT_EQ(h[k].dec, 1);
    }
    EXPECT_EQ(w.TextFieldFrequency(1)->text(), QStringLiteral("7850 USB"));
    EXPECT_EQ(
        w.TextAreaDecode(1)->toPlainText(),
        QStringLiteral(
            "Decoding File %1, part 1 of 3\nDecoding File %1, part 2 of 3\nDecoding File %1, part 3 of 3\n")
            .arg(name));
    EXPECT_EQ(w.lastParseResult[0], QStringLiteral("kept"));
    EXPECT_EQ(w.lastParseResult[1], QString());

    // The next recording starts from its beginning, in one part.
    EXPECT_EQ(w.decodeFilePosition, 0);
    startNext(w);
    EXPECT_TRUE(w.fileDecodeFiles.isEmpty());
    EXPECT_EQ(w.filePartString, QString());
    EXPECT_EQ(fake.lastAudio().size(), 1000u + 24000u);
    EXPECT_TRUE(w.TextAreaDecode(1)->toPlainText().endsWith(QStringLiteral("Decoding File next.wav\n")));
}

TEST_F(RecordingQueueTest, TheSchedulerWaitsForAnIdleHandshakeAndADecoderPage)
{
    Window1 &w = open(FakeDsp::path(), 1);
    w.fileDecodeFiles = QStringList{makeRecording(QStringLiteral("x.wav"), 2000)};
    for (int64_t state : {1, 2, 3}) {
        w.stillDecodingState = state;
        startNext(w);
        EXPECT_EQ(w.stillDecodingState, state);
    }
    w.stillDecodingState = 0;
    w.TabPanel1->setValue(w.TabPanel1->PanelCount() - 1);
    startNext(w);
    EXPECT_EQ(w.stillDecodingState, 0);
    EXPECT_EQ(w.fileDecodeFiles.size(), 1);
    EXPECT_TRUE(fake.callsTo("DecodeAleAudio").empty());

    w.TabPanel1->setValue(0);
    startNext(w);
    EXPECT_EQ(w.stillDecodingState, 2);
    EXPECT_TRUE(w.fileDecodeFiles.isEmpty());
    // Not named in any form: the clock's time.
    const auto h = handed(fake);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_NEAR(double(h[0].start), double(QDateTime::currentSecsSinceEpoch()), 5.0);
}

TEST_F(RecordingQueueTest, TheQueueNeverStalls)
{
    Window1 &w = open(FakeDsp::path(), 1);
    application->prefsDeleteWaveFile = true;
    const QString missing = path(QStringLiteral("missing.wav"));
    const QString tooShort = makeRecording(QStringLiteral("short.wav"), 999 - 44);
    const QString justLongEnough = makeRecording(QStringLiteral("thousand.wav"), 1000 - 44);
    const QString garbage = path(QStringLiteral("garbage.wav"));
    ASSERT_TRUE(write(garbage, QByteArray(3000, 'g')));
    // Slower than the library takes.
    const QString slow = makeRecording(QStringLiteral("slow.wav"), 2000, 800);
    // Opening a FIFO would wait for a writer for ever.
    const QString fifo = path(QStringLiteral("fifo.wav"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = path(QStringLiteral("folder.wav"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // A header that claims far more data than the file holds.
    const QString unfinished = path(QStringLiteral("unfinished.wav"));
    ASSERT_TRUE(
        write(unfinished, WavRecording::canonicalHeader(1, 8000, 16, 0xFFFFFFFFu) + QByteArray(4000, '\2')));
    const QString good = makeRecording(QStringLiteral("good.wav"), 2000);
    // Chunks before and after the data: the read ends at the data's end, not the file's.
    const QString wrapped = path(QStringLiteral("wrapped.wav"));
    ASSERT_TRUE(
        write(wrapped, riff(chunk("LIST", QByteArray(100, 'l')) + chunk("fmt ", fmtBody(1, 1, 8000, 16)) +
                            chunk("data", QByteArray(1200, '\3')) + chunk("id3 ", QByteArray(500, 'i')))));
    w.fileDecodeFiles = QStringList{missing, tooShort, justLongEnough, garbage, slow,
                                    fifo,    folder,   unfinished,     wrapped, good};

    std::vector<int64_t> sampleCounts;
    for (int poll = 0; poll < 20 && !w.fileDecodeFiles.isEmpty(); ++poll) {
        const qsizetype before = fake.callsTo("DecodeAleAudio").size();
        pollAndFinish(w);
        if (fake.callsTo("DecodeAleAudio").size() > size_t(before))
            sampleCounts.push_back(handed(fake).back().samples);
        EXPECT_EQ(w.stillDecodingState, 0);
    }
    EXPECT_TRUE(w.fileDecodeFiles.isEmpty());
    EXPECT_EQ(w.decodeFilePosition, 0);
    // thousand.wav, unfinished.wav (clamped, in one part), wrapped.wav and good.wav.
    EXPECT_EQ(sampleCounts, (std::vector<int64_t>{478 + 24000, 2000 + 24000, 600 + 24000, 1000 + 24000}));
    // Every refused recording says why, in the two lines of an error.
    const auto error = [](const QString &file, int number, const QString &message) {
        return QStringLiteral("Could not decode %1\nError: %2 %3\n").arg(file).arg(number).arg(message);
    };
    const auto system = [](int number) { return QString::fromLocal8Bit(std::strerror(number)); };
    EXPECT_EQ(
        w.TextAreaDecode(0)->toPlainText(),
        error(missing, ENOENT, system(ENOENT)) +
            error(tooShort, EINVAL,
                  QStringLiteral("the file holds 999 bytes, fewer than the 1000 a "
                                 "recording needs")) +
            error(garbage, EINVAL, QStringLiteral("not a RIFF/WAVE file")) +
            error(slow, EINVAL, QStringLiteral("a sample rate of 800 Hz (1000 to 384000 Hz are read)")) +
            error(fifo, EINVAL, QStringLiteral("not a regular file")) +
            error(folder, EISDIR, system(EISDIR)) +
            QStringLiteral(
                "The data chunk of unfinished.wav declares 4294967295 bytes; reading the 4000 bytes "
                "the file holds\n"));
    // A refused or skipped recording is never marked for deletion.
    EXPECT_EQ(w.fileToDeleteWhenDoneProcessing, good);
    EXPECT_TRUE(QFile::exists(garbage));
    EXPECT_TRUE(QFile::exists(tooShort));
}

// A hand-over that waits until the test lets it go, then gives the part to
// the fake library, or throws what the test chose.
class HeldHandOver {
public:
    void install(App &application, Window1 &w)
    {
        DspLibrary *dsp = &application.dsp();
        w.partHandOver = std::make_shared<PartHandOver>(
            [this, dsp](const std::vector<int16_t> &samples, const PartJob &job) {
                entered.release();
                release.acquire();
                if (throwNext.exchange(false))
                    throw FunctionNotFound(QStringLiteral("DecodeAleAudio"), QStringLiteral("the library"));
                dsp->DecodeAleAudio(int64_t(samples.size()), samples.data(), int64_t(job.format.sampleRate),
                                    job.decoder, job.startTime);
            },
            [&w](const PartJob &job, const PartOutcome &outcome) {
                w.RecordingPartHandedOver(job, outcome);
            });
    }
    QSemaphore entered;
    QSemaphore release;
    std::atomic<bool> throwNext{false};
};

TEST_F(RecordingQueueTest, AFailureWhileAPartStartsEndsThatRecordingAndTheNextStarts)
{
    Window1 &w = open(FakeDsp::path(), 1);
    HeldHandOver held;
    held.install(*application, w);
    const QString first = makeSlowRecording(QStringLiteral("first.wav"), 2 * Hour);
    const QString second = makeRecording(QStringLiteral("second.wav"), 2000);
    w.fileDecodeFiles = QStringList{first, second};

    held.throwNext = true;
    held.release.release();
    startNext(w);
    EXPECT_EQ(w.stillDecodingState, 0);
    EXPECT_EQ(w.fileDecodeFiles, QStringList{second});
    EXPECT_EQ(w.decodeFilePosition, 0);
    EXPECT_EQ(
        w.TextAreaDecode(0)->toPlainText(),
        QStringLiteral("Could not decode %1\nError: %2 Function not found: DecodeAleAudio in the library\n")
            .arg(first)
            .arg(ENOSYS));

    held.release.release();
    startNext(w);
    EXPECT_EQ(w.stillDecodingState, 2);
    EXPECT_TRUE(w.fileDecodeFiles.isEmpty());
    EXPECT_EQ(handed(fake).size(), 1u);
}

TEST_F(RecordingQueueTest, WhileAPartIsOnItsWayItsDecoderIsNotFinishedEarly)
{
    Window1 &w = open(FakeDsp::path(), 2);
    application->prefsDeleteWaveFile = true;
    HeldHandOver held;
    held.install(*application, w);
    const QString wav = makeRecording(QStringLiteral("one.wav"), 2000);
    w.fileDecodeFiles = QStringList{wav};
    w.TabPanel1->setValue(1);
    w.ipcRepliesOwed = {{1, 0}};

    // The worker holds the part: the window shows it starting and keeps
    // answering, and decoder 2's idle status neither replies nor deletes.
    askNext(w);
    EXPECT_EQ(w.stillDecodingState, 1);
    EXPECT_TRUE(w.RecordingPartStarting(1));
    EXPECT_FALSE(w.RecordingPartStarting(0));
    fake.calls(true);
    w.Timer1_Action(w.Timer1);
    EXPECT_TRUE(fake.callsTo("GetAleStatus 1").empty());
    EXPECT_EQ(fake.callsTo("GetAleStatus 0").size(), 1u);
    EXPECT_EQ(w.ipcRepliesOwed.size(), 1);
    EXPECT_EQ(w.stillDecodingState, 1);

    held.release.release();
    waitForHandOver(w);
    EXPECT_EQ(w.stillDecodingState, 2);
    EXPECT_EQ(w.recordingPartDecoder, 1);
    EXPECT_EQ(w.fileToDeleteWhenDoneProcessing, wav);
    EXPECT_EQ(handed(fake).back().dec, 1);
}

TEST_F(RecordingQueueTest, AnAbortedRecordingIsNeverDeleted)
{
    Window1 &w = open(FakeDsp::path(), 1);
    application->prefsDeleteWaveFile = true;
    const QString playing = makeRecording(QStringLiteral("playing.wav"), 2000);
    const QString starting = makeRecording(QStringLiteral("starting.wav"), 2000);

    // Aborted while the library plays it.
    w.fileDecodeFiles = QStringList{playing};
    startNext(w);
    ASSERT_EQ(w.fileToDeleteWhenDoneProcessing, playing);
    w.stillDecodingState = 3;
    EXPECT_TRUE(w._FileAbortRecordingDecoding_Action());
    w.Timer1_Action(w.Timer1); // the decoder is idle
    EXPECT_TRUE(QFile::exists(playing));

    // Aborted while the worker is already handing it over: the library is
    // told to stop it once it has it.
    HeldHandOver held;
    held.install(*application, w);
    w.fileDecodeFiles = QStringList{starting};
    askNext(w);
    ASSERT_EQ(w.stillDecodingState, 1);
    held.entered.acquire();
    EXPECT_TRUE(w._FileAbortDecodingAllFiles_Action());
    EXPECT_EQ(w.stillDecodingState, 0);
    fake.calls(true);
    held.release.release();
    waitForHandOver(w);
    std::vector<std::string> calls;
    for (const auto &c : fake.calls())
        if (c.rfind("DecodeAleAudio", 0) == 0 || c.rfind("AbortAleRecordingDecode", 0) == 0)
            calls.push_back(c.substr(0, c.find(' ') + 2));
    EXPECT_EQ(calls, (std::vector<std::string>{"DecodeAleAudio 2", "AbortAleRecordingDecode 0"}));
    EXPECT_EQ(w.stillDecodingState, 0);
    EXPECT_TRUE(w.fileToDeleteWhenDoneProcessing.isEmpty());
    w.Timer1_Action(w.Timer1);
    EXPECT_TRUE(QFile::exists(starting));
}

TEST_F(RecordingQueueTest, QuittingWaitsForAPartOnItsWayBeforeTheLibraryStops)
{
    Window1 &w = open(FakeDsp::path(), 1);
    HeldHandOver held;
    held.install(*application, w);
    w.fileDecodeFiles = QStringList{makeRecording(QStringLiteral("a.wav"), 2000)};
    askNext(w);
    held.entered.acquire();
    std::thread later([&held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        held.release.release();
    });
    fake.calls(true);
    application->Event_CancelClose();
    later.join();
    std::vector<std::string> order;
    for (const auto &c : fake.calls())
        if (c.rfind("DecodeAleAudio", 0) == 0 || c == "QuitAleStuff")
            order.push_back(c.substr(0, c.find(' ')));
    EXPECT_EQ(order, (std::vector<std::string>{"DecodeAleAudio", "QuitAleStuff"}));
}

TEST_F(RecordingQueueTest, OnlyTheDecoderPlayingThePartEndsItsHandshake)
{
    Window1 &w = open(FakeDsp::path(), 2);
    w.fileDecodeFiles = QStringList{makeRecording(QStringLiteral("a.wav"), 2000),
                                    makeRecording(QStringLiteral("b.wav"), 2000)};
    w.TabPanel1->setValue(0);
    startNext(w);
    ASSERT_EQ(w.stillDecodingState, 2);
    fake.pushStatus(0, 0, 100, 50);
    fake.pushStatus(0, 0, 0, 0);
    w.Timer1_Action(w.Timer1);
    ASSERT_EQ(w.stillDecodingState, 3);

    // Decoder 2 ends a recording of its own (asked for over IPC): the part plays on.
    fake.pushText(1, dspLineAt(T0, '9', "", "").toStdString() + "\r");
    w.Timer1_Action(w.Timer1);
    EXPECT_EQ(w.stillDecodingState, 3);
    EXPECT_EQ(w.fileDecodeFiles.size(), 1);

    // Decoder 1's end line ends it, and the next part starts in the same tick.
    fake.pushText(0, dspLineAt(T0, '9', "", "").toStdString() + "\r");
    w.Timer1_Action(w.Timer1);
    waitForHandOver(w);
    EXPECT_TRUE(w.fileDecodeFiles.isEmpty());
    EXPECT_EQ(handed(fake).size(), 2u);
}

TEST_F(RecordingQueueTest, AbortingDuringPartTwoOfThree)
{
    Window1 &w = open(FakeDsp::path(), 2);
    const QString split = makeSlowRecording(QStringLiteral("long.wav"), 3 * Hour);
    const QString other = makeRecording(QStringLiteral("other.wav"), 2000);
    w.fileDecodeFiles = QStringList{split, other};
    w.TabPanel1->setValue(0);
    pollAndFinish(w);
    startNext(w);
    ASSERT_EQ(w.filePartString, QStringLiteral(", part 2 of 3"));
    w.stillDecodingState = 3;

    // Either abort on the Combined page does nothing at all.
    w.TabPanel1->setValue(w.TabPanel1->PanelCount() - 1);
    fake.calls(true);
    EXPECT_TRUE(w._FileAbortRecordingDecoding_Action());
    EXPECT_TRUE(w._FileAbortDecodingAllFiles_Action());
    EXPECT_TRUE(fake.callsTo("AbortAleRecordingDecode").empty());
    EXPECT_EQ(w.stillDecodingState, 3);
    EXPECT_EQ(w.fileDecodeFiles.size(), 2);

    w.TabPanel1->setValue(0);
    EXPECT_TRUE(application->dispatchMenuItem(QStringLiteral("FileAbortRecordingDecoding")));
    EXPECT_EQ(fake.callsTo("AbortAleRecordingDecode"), std::vector<std::string>{"AbortAleRecordingDecode 0"});
    EXPECT_EQ(w.stillDecodingState, 0);
    EXPECT_EQ(w.fileDecodeFiles.size(), 2);

    // The next poll starts part 3 with the byte after part 2.
    startNext(w);
    EXPECT_EQ(w.filePartString, QStringLiteral(", part 3 of 3"));
    const auto audio = fake.lastAudio();
    ASSERT_EQ(audio.size(), Hour + 3000u);
    EXPECT_EQ(audio[0], widen(uint8_t((2 * Hour) % 251)));
    EXPECT_EQ(w.fileDecodeFiles, QStringList{other});
}

TEST_F(RecordingQueueTest, AbortingAllEmptiesTheQueueAndTheNextStartsAnew)
{
    Window1 &w = open(FakeDsp::path(), 2);
    const QString split = makeSlowRecording(QStringLiteral("long.wav"), 4 * Hour);
    w.fileDecodeFiles = QStringList{split, makeRecording(QStringLiteral("other.wav"), 2000)};
    w.TabPanel1->setValue(0);
    pollAndFinish(w);
    startNext(w);
    ASSERT_EQ(w.filePartString, QStringLiteral(", part 2 of 4"));

    // Aborted from decoder 2's page while decoder 1 plays: both are told, so
    // the part does not play on beside the next one.
    w.TabPanel1->setValue(1);
    fake.calls(true);
    EXPECT_TRUE(application->dispatchMenuItem(QStringLiteral("FileAbortDecodingAllFiles")));
    EXPECT_EQ(fake.callsTo("AbortAleRecordingDecode"),
              (std::vector<std::string>{"AbortAleRecordingDecode 1", "AbortAleRecordingDecode 0"}));
    EXPECT_TRUE(w.fileDecodeFiles.isEmpty());
    EXPECT_EQ(w.decodeFilePosition, 0);
    EXPECT_EQ(w.stillDecodingState, 0);

    // With nothing playing, only the selected decoder is asked.
    fake.calls(true);
    EXPECT_TRUE(w._FileAbortRecordingDecoding_Action());
    EXPECT_EQ(fake.callsTo("AbortAleRecordingDecode"), std::vector<std::string>{"AbortAleRecordingDecode 1"});

    w.fileDecodeFiles = QStringList{split};
    startNext(w);
    EXPECT_EQ(w.filePartString, QStringLiteral(", part 1 of 4"));
    EXPECT_EQ(fake.lastAudio()[0], widen(0));
    EXPECT_EQ(handed(fake).back().dec, 1);
}

TEST_F(RecordingQueueTest, PartDecoderStartTimes)
{
    Window1 &w = open(FakeDsp::path(), 1);
    w.TabPanel1->setValue(0);
    const QString named = makeRecording(QStringLiteral("rx_2021-03-15T14_30_05_7850_usb.wav"), 2000);
    const QString plain = makeSlowRecording(QStringLiteral("plain.wav"), 3 * Hour);
    struct Case {
        QString file;
        double startTime;
        uint64_t expected;
    };
    const Case cases[] = {
        {named, 3786912000.0, 1704067200}, // a caller's time wins over the name's
        {named, 0.0, NameTime},
        {named, 1.0, NameTime},                         // before 1970: not given
        {named, 2082844800.0 + 7289654400.0, NameTime}, // beyond 2200: not given
    };
    for (const auto &c : cases) {
        w.DecodeAudioFile(c.file, 0, c.startTime, 0, 0);
        waitForHandOver(w);
        EXPECT_EQ(handed(fake).back().start, c.expected) << c.startTime;
        EXPECT_EQ(w.stillDecodingState, 2);
        EXPECT_EQ(w.TextFieldFrequency(0)->text(), QStringLiteral("7850 USB"));
        // Played to its end line: the next request need not wait for it.
        fake.pushText(0, dspLineAt(T0, '9', "", "").toStdString() + "\r");
        w.ReadDecoderText(0);
    }

    // A name in no form: later parts count from when the recording started.
    w.stillDecodingState = 0;
    w.fileDecodeFiles = QStringList{plain};
    pollAndFinish(w);
    const double started = w.processingFileStartTime;
    pollAndFinish(w);
    pollAndFinish(w);
    const auto h = handed(fake);
    EXPECT_EQ(h[h.size() - 2].start, uint64_t(started) + 3600);
    EXPECT_EQ(h.back().start, uint64_t(started) + 7200);
    // The frequency field keeps what it had.
    EXPECT_EQ(w.TextFieldFrequency(0)->text(), QStringLiteral("7850 USB"));
}

TEST_F(RecordingQueueTest, AWholeFileDecodeLeavesASplitRecordingWhereItWas)
{
    Window1 &w = open(FakeDsp::path(), 1);
    w.TabPanel1->setValue(0);
    w.fileDecodeFiles = QStringList{makeSlowRecording(QStringLiteral("long.wav"), 2 * Hour)};
    pollAndFinish(w);
    const int64_t position = w.decodeFilePosition;
    ASSERT_EQ(position, 44 + int64_t(Hour));
    // An IPC request between two parts.
    w.DecodeAudioFile(makeRecording(QStringLiteral("ipc.wav"), 2000), 0, 0.0, 0, 0);
    waitForHandOver(w);
    EXPECT_EQ(w.decodeFilePosition, position);
    w.stillDecodingState = 0;
    startNext(w);
    EXPECT_EQ(w.filePartString, QStringLiteral(", part 2 of 2"));
}

// A recording's name given to another file, as a recorder that writes under
// one name does, or a file written anew under it.
void giveNameToAnotherFile(const QString &path, const QByteArray &bytes)
{
    ASSERT_TRUE(write(path + QStringLiteral(".new"), bytes));
    ASSERT_EQ(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(),
                       QFile::encodeName(path).constData()),
              0);
}

QByteArray contentsOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The library may play a part for minutes after it was read; what the name
// leads to by then is deleted only if it is still the file that was decoded.
TEST_F(RecordingQueueTest, OnlyTheFileThatWasDecodedIsDeleted)
{
    const QByteArray other = WavRecording::canonicalHeader(1, 8000, 16, 4000) + QByteArray(4000, '\7');
    struct Case {
        const char *what;
        std::function<void(const QString &)> meanwhile;
        bool deleted;
    };
    const Case cases[] = {
        {"left as it was", [](const QString &) {}, true},
        {"another file under its name", [&](const QString &p) { giveNameToAnotherFile(p, other); }, false},
        {"written anew in place", [&](const QString &p) { ASSERT_TRUE(write(p, other)); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Window1 &w = open(FakeDsp::path(), 1);
        application->prefsDeleteWaveFile = true;
        w.TabPanel1->setValue(0);
        const QString wav = makeRecording(QStringLiteral("rx.wav"), 2000);
        // Its folder is watched, and it is seen there.
        application->prefsWaveMonitorDirectory = QFileInfo(wav).absolutePath();
        w.BuildInitialCheckFilesArray();
        ASSERT_TRUE(waitUntil([&w] { return w.folderWatcher.idle(); }));
        ASSERT_TRUE(w.folderWatcher.seenNames(QFileInfo(wav).absolutePath()).contains(QStringLiteral("rx.wav")));
        w.fileDecodeFiles = QStringList{wav};
        startNext(w);
        ASSERT_EQ(w.fileToDeleteWhenDoneProcessing, wav);
        c.meanwhile(wav);
        // Played to its end: the idle decoder deletes what it played.
        w.Timer1_Action(w.Timer1);
        ASSERT_TRUE(waitUntil([&w] { return w.folderWatcher.idle(); }));
        EXPECT_EQ(QFile::exists(wav), !c.deleted);
        // Deleted, or another recording kept under the name: either way the
        // name is new to the watcher again, and what it holds now is decoded.
        EXPECT_FALSE(w.folderWatcher.seenNames(QFileInfo(wav).absolutePath()).contains(QStringLiteral("rx.wav")));
        const QString pane = w.TextAreaDecode(0)->toPlainText();
        if (c.deleted) {
            EXPECT_TRUE(pane.isEmpty()) << pane.toStdString();
        } else {
            EXPECT_EQ(contentsOf(wav), other);
            EXPECT_EQ(pane, QStringLiteral("%1 is not deleted: it has been changed or replaced since it was "
                                           "decoded\n")
                                .arg(wav));
        }
        application.reset();
    }
}

// Each part is read from the file anew. Another file that took the name
// between two parts is not decoded as the rest of the recording: its bytes
// would be read at the first file's offsets, and the queue would delete it
// as decoded.
TEST_F(RecordingQueueTest, AFileThatTakesTheNameBetweenTwoPartsIsNotDecodedAsTheRest)
{
    // Two hours at 1 kHz, its data further into the file than the first's.
    const QByteArray other =
        riff(chunk("LIST", QByteArray(101, 'l')) + chunk("fmt ", fmtBody(1, 1, 1000, 8)) +
             chunk("data", QByteArray(int(2 * Hour), '\5')));
    for (const bool requested : {false, true}) {
        SCOPED_TRACE(requested ? "requested" : "queued");
        Window1 &w = open(FakeDsp::path(), 1);
        application->prefsDeleteWaveFile = true;
        w.TabPanel1->setValue(0);
        const QString split = makeSlowRecording(QStringLiteral("long.wav"), 2 * Hour);
        if (requested) {
            ASSERT_TRUE(w.DecodeAudioFile(split, 0, 0.0, 0, 0));
            waitForHandOver(w);
            w.stillDecodingState = 0;
        } else {
            w.fileDecodeFiles = QStringList{split};
            pollAndFinish(w);
        }
        ASSERT_EQ(handed(fake).size(), 1u);
        giveNameToAnotherFile(split, other);

        pollAndFinish(w);
        EXPECT_EQ(handed(fake).size(), 1u);
        EXPECT_EQ(w.stillDecodingState, 0);
        EXPECT_TRUE(w.fileDecodeFiles.isEmpty());
        EXPECT_TRUE(w.requestedRecordings.isEmpty());
        EXPECT_EQ(w.decodeFilePosition, 0);
        EXPECT_EQ(w.TextAreaDecode(0)->toPlainText(),
                  QStringLiteral("Could not decode %1\nError: %2 another file has taken its name since its "
                                 "first part was read\n")
                      .arg(split)
                      .arg(ESTALE));
        w.Timer1_Action(w.Timer1);
        ASSERT_TRUE(waitUntil([&w] { return w.folderWatcher.idle(); }));
        EXPECT_EQ(contentsOf(split), other);
        application.reset();
        fake.calls(true);
    }
}

} // namespace
