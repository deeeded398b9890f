// The whole road of a received call with the real decoding library: a
// recording written by the generator is handed to the library, and the poll
// puts the word lines and the call line into the pane and the log file.

#include "ChildProcess.h"
#include "bridge_fixture.h"
#include "messages/MessageFormat.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <cstring>
#include <vector>

namespace {

// The samples of a canonical 16-bit mono PCM WAV file.
bool readWav16(const QString &path, std::vector<int16_t> &samples, int &rate)
{
    // Returns false for a file that cannot be opened, is under 44 bytes, lacks the RIFF and WAVE
    // marks, or is not 16-bit mono. Both outputs are written only after these checks have passed.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    if (bytes.size() < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return false;
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::LittleEndian);
    // Byte 22 holds the channel count. Channels and rate take six bytes, which leads to 28, and
    // skipping six more leads to the sample width at 34.
    in.skipRawData(22);
    quint16 channels = 0, bits = 0;
    quint32 sampleRate = 0;
    in >> channels >> sampleRate;
    in.skipRawData(6);
    in >> bits;
    if (channels != 1 || bits != 16)
        return false;
    rate = static_cast<int>(sampleRate);
    // Everything after the 44-byte header counts as samples, and the division drops an odd last
    // byte: 49 bytes give two samples.
    samples.resize(static_cast<size_t>(bytes.size() - 44) / 2);
    std::memcpy(samples.data(), bytes.constData() + 44, samples.size() * 2);
    return true;
}

class RealLibrary : public BridgeTest {
protected:
    // The App is given this path when the fixture sets up, so it must come from an override and
    // not from the test body.
    QString libraryPath() const override { return QStringLiteral(VANTREL_TEST_LIB_DIR "/libvantreldsp.so"); }
};

} // namespace

TEST_F(RealLibrary, RecordedCallReachesPaneAndLog)
{
    const QString wav = docs.filePath("k7a.wav");
    const ChildRun gen =
        runToEnd(QStringLiteral(VANTREL_TEST_BIN_DIR "/alegen"), {"-o", wav, "TO K7A", "TIS N2@"});
    ASSERT_EQ(gen.exitCode, 0) << gen.errors;
    std::vector<int16_t> samples;
    int rate = 0;
    ASSERT_TRUE(readWav16(wav, samples, rate));

    application->prefsParseAleWordsOnly = false;
    application->prefsFrequency[0] = "10000 USB";
    Window1 *w = open(1);
    const QString log = docs.filePath("decodes.txt");
    // The scripted save dialog answers at once with savePath, so it has to be set before logging
    // is started.
    dialogs->savePath = log;
    w->_FileStartLogging_Action();

    const uint64_t start = 1704164645; // 2024-01-02 03:04:05 UTC
    // The samples go straight to the library and not through the window, so the two fields below
    // are set by hand for the poll to follow this recording.
    application->dsp().DecodeAleAudio(static_cast<int64_t>(samples.size()), samples.data(), rate, 0, start);
    w->stillDecodingState = 2;
    w->recordingPartDecoder = 0;

    QElapsedTimer clock;
    clock.start();
    // State 0 ends the loop only after state 3 has been seen, so an early 0 cannot pass for a
    // finished playback. The 20 seconds are only a ceiling.
    bool sawPlayback = false;
    while (clock.elapsed() < 20000) {
        w->Timer1_Action(w->Timer1);
        sawPlayback = sawPlayback || w->stillDecodingState == 3;
        if (sawPlayback && w->stillDecodingState == 0)
            break;
        QThread::msleep(20);
    }
    EXPECT_TRUE(sawPlayback);
    EXPECT_EQ(w->stillDecodingState, 0);

    // The call line is stamped with the end of the recording: 40000 samples at 8000 a second would
    // put it five seconds after start.
    const QString end = OurFormatDate(lineDateValue(double(start) + double(samples.size()) / rate));
    const QString pane = paneText(w->TextAreaDecode(0));
    EXPECT_TRUE(
        pane.contains(QRegularExpression(R"(^\[01 10000 USB 2024-01-02 03:04:05 \d*\] ALE Word: TO K7A$)",
                                         QRegularExpression::MultilineOption)))
        << pane.toStdString();
    // Only the last digit of the seconds is left open, so the second word must fall within
    // 03:04:00 to 03:04:09.
    EXPECT_TRUE(
        pane.contains(QRegularExpression(R"(^\[01 10000 USB 2024-01-02 03:04:0\d \d*\] ALE Word: TIS N2@$)",
                                         QRegularExpression::MultilineOption)))
        << pane.toStdString();
    // The date is escaped to be matched literally, and the closing line break demands a finished
    // line. The @ that pads N2 is gone here.
    EXPECT_TRUE(pane.contains(QRegularExpression("^\\[01 10000 USB  " + QRegularExpression::escape(end) +
                                                     " \\d*\\] TO K7A \\| TIS N2\\n",
                                                 QRegularExpression::MultilineOption)))
        << pane.toStdString();
    settleLogs(w);
    // The pane text was taken before the logs were settled, and the file and the combined pane
    // must both equal that copy exactly.
    EXPECT_EQ(fileText(log), pane);
    EXPECT_EQ(paneText(w->combinedTextArea), pane);
}
