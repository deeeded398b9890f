#include "message_state.h"
#include "messages/DecodeTextProcessor.h"
#include "messages/DspTextLine.h"
#include "test_lines.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// Records where every line went, in order.
class RecordingOutput : public MessageOutput {
public:
    void appendToDecoderPane(int64_t dec, const QString &line) override
    {
        events.push_back("pane" + QString::number(dec) + ": " + line);
    }
    void appendToCombinedPane(const QString &line) override { events.push_back("combined: " + line); }
    void writeToLog(const QString &line) override { events.push_back("log: " + line); }
    void scrollPanesToEnd(int64_t dec) override { events.push_back("scroll" + QString::number(dec)); }
    void trace(const QString &text) override { traces.push_back(text); }

    std::vector<QString> take() { return std::exchange(events, {}); }
    std::vector<QString> events;
    std::vector<QString> traces;
};

class Processor : public ::testing::Test, protected MessageState {
protected:
    Processor()
    {
        settings.setDefaults();
        settings.prefsFrequency[0] = "10000 USB";
        settings.prefsFrequency[1] = "7";
    }

    DecodeTextProcessor &processor()
    {
        if (!proc) {
            MessageMemory memory = MessageState::memory();
            proc.emplace(settings, memory, out);
        }
        return *proc;
    }
    void feed(const QByteArray &line, int64_t dec = 0) { processor().ProcessDecodeText(line, dec); }

    SettingsModel settings;
    RecordingOutput out;
    std::optional<DecodeTextProcessor> proc;
};

const QString W1 = "[01 10000 USB 2024-01-02 03:04:05 12] ALE Word: TO K7A\n";
const QString W2 = "[01 10000 USB 2024-01-02 03:04:06 15] ALE Word: TIS N2@\n";
// The call carries the quality of its words from the TIS word that joined it on.
const QString Call = "[01 10000 USB  2024-01-02 03:04:08 15] TO K7A | TIS N2\n";

} // namespace

TEST_F(Processor, WordLinesAndCallGoToPaneCombinedAndLog)
{
    settings.prefsParseAleWordsOnly = false;
    feed(dspLineAt(T0, '2', "K7A", "12"));
    feed(dspLineAt(T0 + 1, '5', "N2@", "15"));
    EXPECT_EQ(out.take(), (std::vector<QString>{"pane0: " + W1, "combined: " + W1, "log: " + W1, "scroll0",
                                                "pane0: " + W2, "combined: " + W2, "log: " + W2, "scroll0"}));
    // The end line closes the call: no scrolling on the tick path.
    feed(dspLineAt(T0 + 3, '9', "   ", "00"));
    EXPECT_EQ(out.take(), (std::vector<QString>{"pane0: " + Call, "combined: " + Call, "log: " + Call}));
}

TEST_F(Processor, WordsOnlyModeShowsCallsButStillCountsAndScrolls)
{
    ASSERT_TRUE(settings.prefsParseAleWordsOnly);
    settings.prefsReqMinNumberOfWords = 2;
    feed(dspLineAt(T0, '2', "K7A", "12"));
    feed(dspLineAt(T0 + 1, '5', "N2@", "15"));
    EXPECT_EQ(out.take(), (std::vector<QString>{"scroll0", "scroll0"}));
    EXPECT_EQ(numbersOfWordsRx[0], 2);
    feed(dspLineAt(T0 + 3, '9', "", ""));
    EXPECT_EQ(out.take(), (std::vector<QString>{"pane0: " + Call, "combined: " + Call, "log: " + Call}));
    EXPECT_EQ(numbersOfWordsRx[0], 0);
}

TEST_F(Processor, RepeatedWordLine)
{
    settings.prefsParseAleWordsOnly = false;
    const QByteArray line = dspLineAt(T0, '2', "K7A", "12");
    // Printed again when duplicates are printed, but counted once.
    feed(line);
    feed(dspLineAt(T0, '2', "k7a", "12"));
    EXPECT_EQ(out.take().size(), 8u);
    EXPECT_EQ(numbersOfWordsRx[0], 1);
    // Dropped entirely otherwise, scrolling included.
    settings.prefsPrintDupes = false;
    feed(line);
    EXPECT_TRUE(out.take().empty());
    // Another time or another code is no repeat.
    feed(dspLineAt(T0 + 1, '2', "K7A", "12"));
    feed(dspLineAt(T0 + 1, '0', "K7A", "12"));
    EXPECT_EQ(out.take().size(), 8u);
    EXPECT_EQ(numbersOfWordsRx[0], 3);
}

TEST_F(Processor, DuplicateCallsAreDroppedUnlessPrinted)
{
    settings.prefsPrintDupes = false;
    for (int k = 0; k < 2; ++k) {
        feed(dspLineAt(T0 + 10 * k, '2', "K7A", "12"));
        feed(dspLineAt(T0 + 10 * k + 1, '9', "", ""));
    }
    int calls = 0;
    for (const QString &e : out.take())
        calls += e.startsWith("pane0: ");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(lastParseResult[0], "TO K7A");
    // The same call from another decoder is printed.
    feed(dspLineAt(T0 + 30, '2', "K7A", "12"), 1);
    feed(dspLineAt(T0 + 31, '9', "", ""), 1);
    EXPECT_EQ(out.take().back(), "log: [02 7 2024-01-02 03:04:36 12] TO K7A\n");
}

// A call still held when the program ends is dated where its decoder had got
// to, as the tick that would have closed it is: a call of a recording made in
// 2024 is not logged as heard on the day the program was closed, and a live
// call is dated at its last line whatever the clock was set to since.
TEST_F(Processor, ACallEndedAtQuitIsDatedOnItsDecodersTimeline)
{
    const struct {
        const char *name;
        std::vector<QByteArray> lines;
        QString call;
    } cases[] = {
        {"ended after a tick",
         {dspLineAt(T0, '2', "K7A", "12"), dspLineAt(T0 + 1, '5', "N2@", "15"),
          dspLineAt(T0 + 2, '8', "", "")},
         "[01 10000 USB  2024-01-02 03:04:07 15] TO K7A | TIS N2\n"},
        {"ended after a word",
         {dspLineAt(T0, '8', "", ""), dspLineAt(T0 + 1, '2', "K7A", "12")},
         "[01 10000 USB  2024-01-02 03:04:06 12] TO K7A\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (AleParserClass &parser : parsers)
            parser.Init_variables();
        lastParseResult.fill(QString());
        for (const QByteArray &line : c.lines)
            feed(line);
        out.take();
        processor().EndHeldCall(0);
        EXPECT_EQ(out.take(),
                  (std::vector<QString>{"pane0: " + c.call, "combined: " + c.call, "log: " + c.call}));
    }
}

TEST_F(Processor, EndLineMovesTheHandshakeFromThreeToZeroOnly)
{
    const struct {
        int64_t before;
        char code;
        int64_t after;
    } cases[] = {{3, '9', 0}, {2, '9', 2}, {1, '9', 1}, {0, '9', 0}, {3, '8', 3}, {3, '2', 3}};
    for (const auto &c : cases) {
        stillDecodingState = c.before;
        feed(dspLineAt(T0, c.code, "ABC", "00"), 1); // any decoder's end line counts
        EXPECT_EQ(stillDecodingState, c.after) << c.before << " " << c.code;
    }
    EXPECT_EQ(out.traces, std::vector<QString>{"stillDecodingState=0 "});
}

TEST_F(Processor, HandshakeMovesAfterTheClosedCallIsPrinted)
{
    struct : RecordingOutput {
        int64_t *state = nullptr;
        void appendToDecoderPane(int64_t dec, const QString &line) override
        {
            RecordingOutput::appendToDecoderPane(dec, line + QString::number(*state));
        }
    } spy;
    spy.state = &stillDecodingState;
    MessageMemory memory = MessageState::memory();
    DecodeTextProcessor p(settings, memory, spy);
    p.ProcessDecodeText(dspLineAt(T0, '2', "K7A", "12"), 0);
    stillDecodingState = 3;
    spy.events.clear();
    p.ProcessDecodeText(dspLineAt(T0 + 1, '9', "", ""), 0);
    ASSERT_FALSE(spy.events.empty());
    EXPECT_TRUE(spy.events.front().endsWith("\n3"));
    EXPECT_EQ(stillDecodingState, 0);
}

TEST_F(Processor, PiecesOfOtherLengthsChangeNothing)
{
    stillDecodingState = 3;
    for (const QByteArray &piece :
         {QByteArray(), dspLineAt(T0, '9', "", "").left(17), dspLineAt(T0, '9', "", "") + "\n"}) {
        feed(piece);
        feed(piece.left(17) + "2K7A12");
    }
    EXPECT_TRUE(out.events.empty());
    EXPECT_EQ(stillDecodingState, 3);
    EXPECT_EQ(numbersOfWordsRx[0], 0);
    EXPECT_EQ(parsers[0].lastPreamble, -1);
}

TEST_F(Processor, WordLineFields)
{
    settings.prefsParseAleWordsOnly = false;
    const struct {
        QByteArray line;
        int64_t dec;
        const char *frequency;
        const char *shown;
    } cases[] = {
        {dspLineAt(T0, '6', "aRC", "5 "), 0, "10000 USB",
         "[01 10000 USB 2024-01-02 03:04:05 5] ALE Word: CMD KA=1 MP=2 SINAD=10 BER=3\n"},
        {dspLineAt(T0, 'X', "ABC", "00"), 0, "", "[01 2024-01-02 03:04:05 ] ALE Word: DATA ABC\n"},
        {dspLineAt(T0, '7', "ABC", "48"), 1, "X", "[02 X2024-01-02 03:04:05 48] ALE Word: REP ABC\n"},
        {dspLineAt(T0, '1', "ABC", "01"), 24, "7102", "[25 7102 2024-01-02 03:04:05 1] ALE Word: THRU ABC\n"},
    };
    for (const auto &c : cases) {
        settings.prefsFrequency[c.dec] = c.frequency;
        feed(c.line, c.dec);
        const auto events = out.take();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front(), "pane" + QString::number(c.dec) + ": " + c.shown);
    }
    // The parser received the CMD word's raw characters.
    EXPECT_EQ(parsers[0].lastMsg, "ABC");
    EXPECT_EQ(lastMsg[0], "ABC");
}

TEST_F(Processor, LoneBlankCallIsNoCall)
{
    // TIS ABC, a CMD word drops it, then TO DEF: the parser hands back a single blank.
    feed(dspLineAt(T0, '5', "ABC", "00"));
    feed(dspLineAt(T0 + 1, '6', "aRC", "00"));
    feed(dspLineAt(T0 + 2, '2', "DEF", "00"));
    for (const QString &e : out.take())
        EXPECT_EQ(e, "scroll0");
    EXPECT_TRUE(lastParseResult[0].isEmpty());
    EXPECT_EQ(numbersOfWordsRx[0], 3);
}

TEST_F(Processor, MinimumWordsDropsACallWithoutNewWords)
{
    // The TO word closes the TIS call and begins one that the end line flushes
    // with no word counted in between.
    feed(dspLineAt(T0, '5', "ABC", "00"));
    feed(dspLineAt(T0 + 1, '2', "DEF", "00"));
    feed(dspLineAt(T0 + 2, '9', "", ""));
    std::vector<QString> lines;
    for (const QString &e : out.take())
        if (e.startsWith("log: "))
            lines.push_back(e);
    EXPECT_EQ(lines, std::vector<QString>{"log: [01 10000 USB  2024-01-02 03:04:06 ] TIS ABC\n"});
    EXPECT_EQ(numbersOfWordsRx[0], 0);
}

TEST_F(Processor, CallsignLookupAndFormatFollowTheSettings)
{
    settings.prefsMsgDisplayFormat = 1;
    processor().setDescribeCallsigns(
        [](const QString &text) { return text.isEmpty() ? text : text + " { Org }"; });
    feed(dspLineAt(T0, '2', "K7A", "12"));
    feed(dspLineAt(T0 + 1, '9', "", ""));
    EXPECT_EQ(out.take().back(), "log: 01\t10000 USB \t2024-01-02\t03:04:06\t12\tTO K7A\n");
    settings.prefsLookupCallsigns = 1;
    feed(dspLineAt(T0 + 2, '2', "K7B", "12"));
    feed(dspLineAt(T0 + 3, '9', "", ""));
    EXPECT_EQ(out.take().back(), "log: 01\t10000 USB \t2024-01-02\t03:04:08\t12\tTO K7B { Org }\n");
}

// A CMD word's characters are never filtered, nor those of any word when the
// character filter is off: noise or a hostile station can put any 7-bit
// character into a word. Every word line and call line must stay one line of
// visible text in the panes and the log, with the odd character shown.
TEST_F(Processor, ControlCharactersInAWordStayInsideOneVisibleLine)
{
    settings.prefsParseAleWordsOnly = false;
    const struct {
        const char *name;
        char code;
        std::string word;
        const char *shown; // in the word line and the call
    } cases[] = {
        {"line feed leading a command", '6', std::string("\nAB"), "\\n"},
        {"NUL leading a command", '6', std::string("\0AB", 3), "\\x00"},
        {"escape leading a command", '6', std::string{'\x1b', 'A', 'B'}, "\\x1b"},
        {"line feed inside an address word", '0', std::string("A\nB"), "A\\nB"},
        {"tab inside an address word", '0', std::string("A\tB"), "A\\tB"},
        {"delete inside an address word", '0', std::string{'A', '\x7f', 'B'}, "A\\x7fB"},
    };
    long long t = T0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        feed(dspLineAt(t, '2', "K7A", "12"));
        feed(dspLineAt(t + 1, c.code, c.word, "12"));
        feed(dspLineAt(t + 2, '9', "", ""));
        t += 10;
        std::vector<QString> lines;
        for (const QString &e : out.take())
            if (!e.startsWith("scroll"))
                lines.push_back(e);
        // Two word lines and the call, each in the pane, the combined pane and the log.
        ASSERT_EQ(lines.size(), 9u);
        for (size_t k = 0; k < lines.size(); ++k) {
            const QString &e = lines[k];
            EXPECT_EQ(e.indexOf('\n'), e.size() - 1) << e.toStdString();
            for (qsizetype i = 0; i + 1 < e.size(); ++i)
                EXPECT_NE(e[i].category(), QChar::Other_Control) << e.toStdString() << " at " << i;
            if (k >= 3) {
                EXPECT_TRUE(e.contains(QLatin1String(c.shown))) << e.toStdString();
            }
        }
    }
}
