#include "messages/AleParserClass.h"

#include "messages/DspTextLine.h"
#include "messages/MessageFilters.h"

namespace {
const QString Missing = QStringLiteral("___");
}

void AleParserClass::Init_variables()
{
    state = 0;
    msg1.clear();
    msg2.clear();
    msg3.clear();
    msg4.clear();
    msg5.clear();
    lastPreamble = -1;
    lastMsg.clear();
    type.clear();
    lastTimeStamp = 0;
    lastReturnMessage.clear();
    lastWasTo = false;
    previousMessagePart.clear();
    lastTickTime = 0;
    earlierTicksUntil = 0;
    lastLineTime = 0;
}

void AleParserClass::Clear_variables()
{
    state = 0;
    msg1.clear();
    msg2.clear();
    msg3.clear();
    msg4.clear();
    msg5.clear();
    type.clear();
    lastTimeStamp = 0;
    maxBer = 0;
}

QString AleParserClass::FormOurReturnMessage()
{
    lastWasTo = false;
    const QString text = previousMessagePart + type + QLatin1Char(' ') + msg1 + msg2 + msg3 + msg4 + msg5;
    if (text.size() > 1)
        lastReturnMessage = text;
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    return at < 0 ? text : text.left(at);
}

void AleParserClass::NewMessagePart(const QString &s)
{
    previousMessagePart = FormOurReturnMessage() + QStringLiteral(" | ") + s;
    lastWasTo = false;
}

void AleParserClass::start(const QString &callType, const QString &word)
{
    msg1 = word;
    type = callType;
    state = 10;
    lastWasTo = callType == QLatin1String("TO");
}

QString AleParserClass::close()
{
    const QString text = FormOurReturnMessage();
    Clear_variables();
    return text;
}

void AleParserClass::join()
{
    NewMessagePart(QString());
    Clear_variables();
}

void AleParserClass::joinOrClose(QString &result)
{
    if (lastWasTo)
        join();
    else
        result = close();
}

// The word that closed, joined or added a command to a call is the first
// word of what is now held: the reset must not wipe its time and quality,
// or a tick could never close the new call until some later word arrived.
void AleParserClass::stampHeldCall(double time, int64_t quality)
{
    lastTimeStamp = time;
    maxBer = quality;
}

void AleParserClass::command(const QString &word)
{
    if (lastWasTo)
        NewMessagePart(DecodeCmdMsg(word));
    Clear_variables();
    lastWasTo = true;
    state = 10;
}

QString AleParserClass::AddWord(double time, int64_t code, const QString &word, int64_t quality,
                                int64_t &maxQuality)
{
    lastTimeStamp = time;
    lastLineTime = time;
    earlierTicksUntil =
        lastTickTime != 0 && time < lastTickTime - WentBackSeconds ? lastTickTime + ReorderedWordSeconds : 0;
    if (code == lastPreamble && word.compare(lastMsg, Qt::CaseInsensitive) == 0)
        return {};
    lastPreamble = code;
    lastMsg = word;
    if (quality > maxBer)
        maxBer = quality;
    maxQuality = maxBer;

    QString result;
    const bool holding = state == 10 || state == 11 || state == 12 || state == 13;
    switch (code) {
    case PreambleTo:
        if (state == 0) {
            start(QStringLiteral("TO"), word);
        } else if (holding) {
            result = close();
            start(QStringLiteral("TO"), word);
            stampHeldCall(time, quality);
        }
        break;
    case PreambleTwas:
    case PreambleTis: {
        const QString callType = code == PreambleTis ? QStringLiteral("TIS") : QStringLiteral("TWAS");
        if (state == 0) {
            start(callType, word);
        } else if (holding || state == 20) {
            joinOrClose(result);
            start(callType, word);
            stampHeldCall(time, quality);
        }
        break;
    }
    case PreambleFrom:
        if (holding)
            state = 20;
        break;
    case PreambleCmd:
        if (holding) {
            command(word);
            stampHeldCall(time, quality);
        }
        break;
    case PreambleData:
        if (state == 10) {
            msg2 = word;
            state = 11;
        } else if (state == 11) {
            msg3 = Missing;
            msg4 = word;
            state = 13;
        } else if (state == 12) {
            msg4 = word;
            state = 13;
        }
        break;
    case PreambleRep:
        if (state == 10) {
            msg2 = Missing;
            msg3 = word;
            state = 12;
        } else if (state == 11) {
            msg3 = word;
            state = 12;
        } else if (state == 12) {
            msg4 = Missing;
            msg5 = word;
            result = close();
            state = 0;
        } else if (state == 13) {
            msg5 = word;
            result = close();
            state = 0;
        }
        break;
    default:
        break;
    }
    if (result.size() > 1)
        previousMessagePart.clear();
    return result;
}

QString AleParserClass::Heartbeat(int64_t kind, double time, int64_t &maxQuality, double endOfTxDeadTime)
{
    maxQuality = maxBer;
    if (kind == PreambleTick) {
        lastLineTime = time;
        const bool wentBack = lastTickTime != 0 && time < lastTickTime;
        lastTickTime = time;
        if (wentBack)
            earlierTicksUntil = 0; // the ticks have reached the word's timeline
        if (lastTimeStamp == 0)
            return {};
        // An hour between such a tick and the word would close the call that
        // goes on across the clock's step, or one that began right after it.
        if (earlierTicksUntil != 0) {
            if (time <= earlierTicksUntil)
                return {};
            earlierTicksUntil = 0;
            lastTimeStamp = time;
        }
        // Measured from a word stamped before the times went back, the pause
        // would last as long as they went back: an hour for a clock set back
        // an hour, and every call of that hour joined to the held one.
        if (wentBack && time < lastTimeStamp - ReorderedWordSeconds)
            lastTimeStamp = time;
        if (time - lastTimeStamp < endOfTxDeadTime)
            return {};
    } else if (kind != PreambleEndOfTransmission) {
        return {};
    }
    const QString text = FormOurReturnMessage();
    previousMessagePart.clear();
    Clear_variables();
    earlierTicksUntil = 0;
    lastPreamble = -1;
    lastMsg.clear();
    lastWasTo = false;
    state = 0;
    return text.size() >= 2 ? text : QString();
}
