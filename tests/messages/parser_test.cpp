#include "messages/AleParserClass.h"
#include "messages/DspTextLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One event fed to the parser: a word (codes 0-7) or a tick/end (8, 9).
struct Event {
    double t;
    int64_t code;
    const char *word;
    int64_t quality;
    const char *expected;     // the call text the event returns
    int64_t expectedMax = -1; // the by-reference figure, when checked
};

class Parser : public ::testing::Test {
protected:
    void SetUp() override { p.Init_variables(); }

    void run(const std::vector<Event> &events)
    {
        for (size_t k = 0; k < events.size(); ++k) {
            const Event &e = events[k];
            SCOPED_TRACE(testing::Message() << "event " << k);
            int64_t max = -1;
            const double t = 1'000'000.0 + e.t;
            const QString got = e.code >= 8
                                    ? p.Heartbeat(e.code, t, max, 3.0)
                                    : p.AddWord(t, e.code, QString::fromLatin1(e.word), e.quality, max);
            EXPECT_EQ(got, QString::fromLatin1(e.expected));
            if (e.expectedMax >= 0) {
                EXPECT_EQ(max, e.expectedMax);
            }
        }
    }

    AleParserClass p;
};

constexpr int64_t DATA = PreambleData, TO = PreambleTo, TWAS = PreambleTwas, FROM = PreambleFrom,
                  TIS = PreambleTis, CMD = PreambleCmd, REP = PreambleRep, TICK = PreambleTick,
                  END = PreambleEndOfTransmission;

} // namespace

TEST_F(Parser, WorkedExampleToJoinedWithTis)
{
    run({{0, TO, "K7A", 10, "", 10},
         {0, TO, "K7A", 12, "", -1},
         {1, TIS, "N2@", 15, "", 15},
         {2, END, "", 0, "TO K7A | TIS N2", 15}});
    EXPECT_EQ(p.state, 0);
}

TEST_F(Parser, WorkedExampleFiveWordAddress)
{
    run({{0, TWAS, "ABC", 0, ""}, {1, DATA, "DEF", 0, ""}, {2, REP, "GHI", 0, ""}, {3, DATA, "JKL", 0, ""}});
    EXPECT_EQ(p.state, 13);
    run({{4, REP, "MNO", 0, "TWAS ABCDEFGHIJKLMNO"}});
    EXPECT_EQ(p.state, 0);
}

TEST_F(Parser, WorkedExampleLostWordFromAndDeadTime)
{
    run({{0, TO, "ABC", 0, ""},
         {1, REP, "GHI", 0, ""},
         {2, FROM, "XYZ", 0, ""},
         {3, TIS, "QRS", 0, ""},
         {4, DATA, "TUV", 0, ""},
         {5, TICK, "", 0, ""},
         {6, TICK, "", 0, ""},
         {7, TICK, "", 0, "TO ABC___GHI | TIS QRSTUV"}});
}

TEST_F(Parser, WorkedExampleTisClosedByToThenCommand)
{
    run({{0, TIS, "ABC", 0, ""}, {1, TO, "DEF", 0, "TIS ABC"}, {2, CMD, "aRC", 0, ""}});
    EXPECT_EQ(p.previousMessagePart, "TO DEF | KA=1 MP=2 SINAD=10 BER=3");
    run({{3, TIS, "N2", 0, ""}, {4, END, "", 0, "TO DEF | KA=1 MP=2 SINAD=10 BER=3  | TIS N2"}});
}

TEST_F(Parser, DeadTimeBoundary)
{
    run({{0, TO, "ABC", 0, ""}, {2.9, TICK, "", 0, ""}, {-1, TICK, "", 0, ""}, {3.0, TICK, "", 0, "TO ABC"}});
}

TEST_F(Parser, RepeatedWordKeepsTheCallOpenUntilTheEnd)
{
    run({{0, TO, "ABC", 0, ""},
         {2, TO, "abc", 0, ""},
         {4, TICK, "", 0, ""},
         {5, TO, "ABC", 0, ""},
         {7, TICK, "", 0, ""},
         {7.5, END, "", 0, "TO ABC"}});
    // After a flush the same word is accepted again.
    run({{8, TO, "ABC", 0, ""}, {12, TICK, "", 0, "TO ABC"}});
}

TEST_F(Parser, EndOfTransmissionOnIdleParserResetsRepeatMemory)
{
    run({{0, TO, "ABC", 0, ""}, {1, DATA, "DEF", 0, ""}, {2, END, "", 0, "TO ABCDEF"}});
    run({{3, END, "", 0, ""}});
    EXPECT_EQ(p.lastPreamble, -1);
    EXPECT_TRUE(p.lastMsg.isEmpty());
    // A tick with nothing received does nothing either.
    run({{10, TICK, "", 0, ""}});
}

TEST_F(Parser, CallsAndStates)
{
    struct Case {
        const char *name;
        std::vector<Event> events;
    };
    const Case cases[] = {
        {"two TO calls are never joined",
         {{0, TO, "ABC", 0, ""}, {1, TO, "DEF", 0, "TO ABC"}, {9, END, "", 0, "TO DEF"}}},
        {"address cut at @", {{0, TO, "AB@", 0, ""}, {1, DATA, "CDE", 0, ""}, {2, END, "", 0, "TO AB"}}},
        {"DATA in state 13 and words but TIS/TWAS in state 20 are ignored",
         {{0, TIS, "ABC", 0, ""},
          {1, DATA, "DEF", 0, ""},
          {2, DATA, "GHI", 0, ""},
          {3, DATA, "XXX", 0, ""},
          {4, FROM, "FFF", 0, ""},
          {5, TO, "QQQ", 0, ""},
          {6, REP, "RRR", 0, ""},
          {7, END, "", 0, "TIS ABCDEF___GHI"}}},
        {"a TO call completed by its fifth word is not joined",
         {{0, TO, "ABC", 0, ""},
          {1, REP, "DEF", 0, ""},
          {2, REP, "GHI", 0, "TO ABC___DEF___GHI"},
          {3, TIS, "XYZ", 0, ""},
          {4, END, "", 0, "TIS XYZ"}}},
        {"CMD drops a held TIS call and a TO then returns a lone blank",
         {{0, TIS, "ABC", 0, ""}, {1, CMD, "aRC", 0, ""}, {2, TO, "DEF", 0, " "}, {3, END, "", 0, "TO DEF"}}},
        {"a CMD flushed without a TIS part ends in a blank",
         {{0, TO, "K7A", 0, ""},
          {1, CMD, "aRC", 0, ""},
          {2, END, "", 0, "TO K7A | KA=1 MP=2 SINAD=10 BER=3 "}}},
        {"TWAS joins a TO call",
         {{0, TO, "K7A", 0, ""}, {1, TWAS, "N2", 0, ""}, {2, END, "", 0, "TO K7A | TWAS N2"}}},
        {"a TIS after a TIS closes it", {{0, TIS, "ABC", 0, ""}, {1, TIS, "DEF", 0, "TIS ABC"}}},
        {"the same text with another code is no repeat",
         {{0, TO, "ABC", 0, ""}, {1, TIS, "ABC", 0, ""}, {2, END, "", 0, "TO ABC | TIS ABC"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        p = AleParserClass();
        p.Init_variables();
        run(c.events);
    }
}

TEST_F(Parser, MaximumQuality)
{
    // The closing word counts towards the closed call and is the first word of the call it begins.
    run({{0, TIS, "ABC", 7, "", 7}, {1, DATA, "DEF", 3, "", 7}, {2, TO, "GHI", 20, "TIS ABCDEF", 20}});
    run({{3, DATA, "JKL", 4, "", 20}});
    // A repeat leaves the by-reference figure alone; Heartbeat always writes it, before clearing.
    int64_t max = 99;
    p.AddWord(1'000'004.0, DATA, "JKL", 40, max);
    EXPECT_EQ(max, 99);
    EXPECT_EQ(p.Heartbeat(9, 1'000'005.0, max, 3), "TO GHIJKL");
    EXPECT_EQ(max, 20);
    EXPECT_EQ(p.Heartbeat(9, 1'000'006.0, max, 3), "");
    EXPECT_EQ(max, 0);
}

TEST_F(Parser, ACallBegunByTheWordThatEndedTheLastIsClosedByTheTickAfterTheDeadTime)
{
    // Each call begun by the word that closed, joined or added to the previous
    // one carries that word's time and quality: the tick after the dead time
    // closes it, with no later word needed.
    struct Case {
        const char *name;
        std::vector<Event> events;
    };
    const Case cases[] = {
        {"TO closes a TIS call and begins its own",
         {{0, TIS, "ABC", 5, "", 5},
          {1, TO, "DEF", 9, "TIS ABC", 9},
          {3.9, TICK, "", 0, "", 9},
          {4, TICK, "", 0, "TO DEF", 9},
          {10, TICK, "", 0, "", 0}}},
        {"TIS joins a TO call (an individual call and its conclusion)",
         {{0.5, TO, "ABC", 12, "", 12},
          {1, TIS, "XYZ", 4, "", 12},
          {3.9, TICK, "", 0, "", 4},
          {4, TICK, "", 0, "TO ABC | TIS XYZ", 4}}},
        {"TWAS in state 20 joins",
         {{0, TO, "ABC", 1, ""},
          {1, FROM, "XXX", 1, ""},
          {2, TWAS, "DEF", 6, ""},
          {5, TICK, "", 0, "TO ABC | TWAS DEF", 6}}},
        {"a command added to a TO call",
         {{0, TO, "K7A", 3, ""},
          {1, CMD, "aRC", 7, ""},
          {4, TICK, "", 0, "TO K7A | KA=1 MP=2 SINAD=10 BER=3 ", 7}}},
        {"a fifth word that closes a call leaves nothing held",
         {{0, TO, "ABC", 0, ""},
          {1, REP, "DEF", 0, ""},
          {2, REP, "GHI", 8, "TO ABC___DEF___GHI"},
          {9, TICK, "", 0, "", 0},
          {10, TIS, "XYZ", 2, "", 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        p = AleParserClass();
        p.Init_variables();
        run(c.events);
    }
}

// Live input's times follow the clock, ticks included: set back, the ticks
// that follow are stamped before the held call's last word. The pause is then
// counted from the first of them, so that the call is closed a dead time
// later, not once the clock has come back to where it was, and the calls of
// that hour are not joined to it. Within a few seconds of the last word a tick
// may lag it anyway (a word comes before the ticks of the seconds before it):
// nothing changes there.
TEST_F(Parser, AClockSetBackNeitherHoldsACallOpenNorJoinsTheNextToIt)
{
    struct Case {
        const char *name;
        std::vector<Event> events;
    };
    const Case cases[] = {
        {"set back an hour during the pause after a call",
         {{0, TO, "ABC", 0, ""},
          {1, TICK, "", 0, ""},
          {-3598, TICK, "", 0, ""},
          {-3597, TICK, "", 0, ""},
          {-3596, TICK, "", 0, ""},
          {-3595, TICK, "", 0, "TO ABC"},
          {-3594.5, TIS, "DEF", 0, ""},
          {-3592, TICK, "", 0, ""},
          {-3591, TICK, "", 0, "TIS DEF"}}},
        {"a call that goes on at the new times is held as usual",
         {{0, TICK, "", 0, ""},
          {0.3, TO, "ABC", 0, ""},
          {1, TICK, "", 0, ""},
          {-3598.3, DATA, "DEF", 0, ""},
          {-3599, TICK, "", 0, ""},
          {-3596, TICK, "", 0, ""},
          {-3595, TICK, "", 0, "TO ABCDEF"}}},
        {"set back a few seconds: the call is held that much longer, no more",
         {{0, TO, "ABC", 0, ""},
          {1, TICK, "", 0, ""},
          {-4, TICK, "", 0, ""},
          {2.9, TICK, "", 0, ""},
          {3, TICK, "", 0, "TO ABC"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        p = AleParserClass();
        p.Init_variables();
        run(c.events);
    }
}

// A word is found before the ticks of the few seconds of audio before it. Just
// after the clock was set back an hour, those ticks still carry the times from
// before, an hour after the word's: they stand for audio before the word, and
// must neither cut the call it goes on (its later words dropped) nor close the
// call it begins (the TIS that answers it shown as a call of its own).
TEST_F(Parser, TicksFromBeforeAClockSetBackCloseNoCallOfAWordAfterIt)
{
    struct Case {
        const char *name;
        std::vector<Event> events;
    };
    const Case cases[] = {
        {"a call going on across the step",
         {{0, TICK, "", 0, ""},
          {0.3, TO, "ABC", 0, ""},
          {1, TICK, "", 0, ""},
          {2, TICK, "", 0, ""},
          {-3597.3, DATA, "DEF", 0, ""},
          {3, TICK, "", 0, ""},
          {4, TICK, "", 0, ""},
          {5, TICK, "", 0, ""},
          {-3596.9, REP, "GHI", 0, ""},
          {-3598, TICK, "", 0, ""},
          {-3597, TICK, "", 0, ""},
          {-3596, TICK, "", 0, ""},
          {-3594, TICK, "", 0, ""},
          {-3593, TICK, "", 0, "TO ABCDEFGHI"}}},
        {"a call that begins right after the step",
         {{0, TICK, "", 0, ""},
          {1, TICK, "", 0, ""},
          {-3598.5, TO, "ABC", 0, ""},
          {2, TICK, "", 0, ""},
          {3, TICK, "", 0, ""},
          {4, TICK, "", 0, ""},
          {-3598.1, TIS, "DEF", 0, ""},
          {-3599, TICK, "", 0, ""},
          {-3598, TICK, "", 0, ""},
          {-3596, TICK, "", 0, ""},
          {-3595, TICK, "", 0, "TO ABC | TIS DEF"}}},
        // Ticks that never come back to the word's times close it all the
        // same, a dead time after they pass the few seconds a word runs ahead.
        {"ticks that stay on the earlier timeline",
         {{0, TICK, "", 0, ""},
          {-3598.5, TO, "ABC", 0, ""},
          {1, TICK, "", 0, ""},
          {11, TICK, "", 0, ""},
          {13.9, TICK, "", 0, ""},
          {14, TICK, "", 0, "TO ABC"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        p = AleParserClass();
        p.Init_variables();
        run(c.events);
    }
}
