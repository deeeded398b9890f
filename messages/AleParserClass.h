#pragma once

// The call assembler of one decoder: collects the address words that follow
// a TO, TIS or TWAS word, joins a TO call with the TIS/TWAS call and command
// words after it, and hands back the text of a call when a later word, a
// pause or the end of a transmission closes it.
//
// Times are seconds on the 1904 date scale (Unix seconds + Epoch1904Offset).

#include <QString>

#include <cstdint>

class AleParserClass {
public:
    // The word's time, preamble code (0-7), its three characters and quality.
    // `maxQuality` receives the highest quality of the call so far (not
    // written for a repeated word). Returns the text of a call this word
    // completed, or the empty text.
    QString AddWord(double time, int64_t code, const QString &word, int64_t quality, int64_t &maxQuality);
    // The start reset.
    void Init_variables();
    // The text of what is held, cut at its first "@".
    QString FormOurReturnMessage();
    // Drops the call being assembled.
    void Clear_variables();
    // A tick (8) or end of transmission (9) at `time`. A tick closes the call
    // when `endOfTxDeadTime` seconds have passed since the latest word; an
    // end of transmission always does. `maxQuality` is always written.
    // Where the ticks go back, and the latest word lies more than
    // ReorderedWordSeconds after the tick, the line times themselves went back
    // (live input follows a clock that was set back; a recording began while a
    // live call was held): the pause is counted from that tick. A word
    // stamped well before the tick ahead of it came after the clock was set
    // back, found before the last ticks from before that: those ticks stand
    // for audio before the word and close nothing.
    QString Heartbeat(int64_t kind, double time, int64_t &maxQuality, double endOfTxDeadTime);
    // Makes what is held the earlier part of a joined call.
    void NewMessagePart(const QString &s);

    int64_t state = 0;
    QString msg1;
    QString msg2;
    QString msg3;
    QString msg4;
    QString msg5;
    int64_t lastPreamble = 0;
    QString lastMsg;
    QString type;
    double lastTimeStamp = 0;
    // Of the latest word or tick; 0 before the first.
    double lastLineTime = 0;
    QString lastReturnMessage;
    bool lastWasTo = false;
    QString previousMessagePart;
    int64_t maxBer = 0;

    // A decoder's lines come in the order of its audio, except that a word
    // may come before the ticks of the few seconds before it.
    static constexpr double ReorderedWordSeconds = 10;
    // On one timeline a word is never stamped before a tick ahead of it; the
    // live times' own corrections move them by less than this.
    static constexpr double WentBackSeconds = 1;

private:
    double lastTickTime = 0; // of the latest tick line; 0 before the first
    // While the latest word is on a timeline set back from the ticks' own, the
    // latest time at which a tick can still be one from before it; 0 otherwise.
    double earlierTicksUntil = 0;
    void start(const QString &callType, const QString &word);
    QString close();
    void join();
    void joinOrClose(QString &result);
    void command(const QString &word);
    void stampHeldCall(double time, int64_t quality);
};
