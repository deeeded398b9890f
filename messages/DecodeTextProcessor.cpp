#include "messages/DecodeTextProcessor.h"

#include "messages/DspTextLine.h"
#include "messages/MessageFilters.h"
#include "recordings/RecordingFile.h"

DecodeTextProcessor::DecodeTextProcessor(const SettingsModel &settings, MessageMemory memory,
                                         MessageOutput &output,
                                         std::function<QString(const QString &)> describeCallsigns)
    : settings(settings), memory(std::move(memory)), output(output),
      describeCallsigns(std::move(describeCallsigns))
{
}

QString DecodeTextProcessor::frequencyText(const QString &field)
{
    return field.size() >= 2 ? field + QLatin1Char(' ') : field;
}

QString DecodeTextProcessor::aleWordLine(int64_t dec, const QString &frequency, const QDateTime &date,
                                         int64_t quality, int64_t code, const QString &shownWord)
{
    return QLatin1Char('[') + formatZeroPadded(dec + 1, 2) + QLatin1Char(' ') + frequency +
           OurFormatDate(date) + QLatin1Char(' ') + formatHashes(quality) + QStringLiteral("] ") +
           QStringLiteral("ALE Word: ") + AlePreambleName(code) + QLatin1Char(' ') + shownWord;
}

MessageFormatSettings DecodeTextProcessor::formatSettings(const SettingsModel &settings)
{
    return {settings.prefsMsgDisplayFormat, settings.prefsNeatFormatting, settings.prefsLoggingQTH};
}

bool DecodeTextProcessor::validDecoder(int64_t dec) const
{
    const auto inside = [dec](size_t size) { return dec >= 0 && static_cast<size_t>(dec) < size; };
    return inside(memory.lastMsgType.size()) && inside(memory.lastMsgTimestamp.size()) &&
           inside(memory.lastMsg.size()) && inside(memory.numbersOfWordsRx.size()) &&
           inside(memory.lastParseResult.size()) && inside(settings.prefsFrequency.size()) && memory.parser &&
           memory.parser(dec) != nullptr;
}

void DecodeTextProcessor::ProcessDecodeText(QByteArrayView piece, int64_t dec)
{
    const std::optional<DspTextLine> line = DspTextLine::read(piece);
    if (!line || !validDecoder(dec))
        return;

    int64_t maxQuality = 0;
    const QString frequency = frequencyText(settings.prefsFrequency[dec]);
    const QDateTime date = lineDateValue(line->time);
    const double time1904 = line->time + Epoch1904Offset;
    AleParserClass &parser = *memory.parser(dec);

    if (line->isTick()) {
        const QString call = parser.Heartbeat(line->code, time1904, maxQuality,
                                              static_cast<double>(settings.prefsEndOfTxDeadTime));
        callOutput(call, maxQuality, dec, frequency, date);
        if (line->code == PreambleEndOfTransmission) {
            if (memory.stillDecodingState && *memory.stillDecodingState == 3) {
                *memory.stillDecodingState = 0;
                output.trace(QStringLiteral("stillDecodingState=0 "));
            }
            if (memory.recordingEnded)
                memory.recordingEnded(dec);
        }
        return;
    }

    const QString word = line->wordText();
    const bool repeat = memory.lastMsgType[dec] == line->code && memory.lastMsgTimestamp[dec] == line->time &&
                        memory.lastMsg[dec].compare(word, Qt::CaseInsensitive) == 0;
    if (!repeat)
        ++memory.numbersOfWordsRx[dec];
    if (!settings.prefsPrintDupes && repeat)
        return;
    memory.lastMsgType[dec] = line->code;
    memory.lastMsgTimestamp[dec] = line->time;
    memory.lastMsg[dec] = word;

    // A command word's characters pass the library's filter unchecked, and
    // every word's do when the user turns it off: a line feed or a NUL from
    // noise or a hostile station would split a pane and log line in two, or
    // make the log binary to the tools that search it.
    const QString shownWord = RecordingFile::visible(line->code == PreambleCmd ? DecodeCmdMsg(word) : word);
    const QString wordLine =
        aleWordLine(dec, frequency, date, line->quality, line->code, shownWord) + EndOfLine;
    if (wordLine.size() > 2 && !settings.prefsParseAleWordsOnly) {
        output.appendToDecoderPane(dec, wordLine);
        output.appendToCombinedPane(wordLine);
        output.writeToLog(wordLine);
    }

    const QString call = parser.AddWord(time1904, line->code, word, line->quality, maxQuality);
    callOutput(call, maxQuality, dec, frequency, date);
    output.scrollPanesToEnd(dec);
}

void DecodeTextProcessor::EndHeldCall(int64_t dec)
{
    if (!validDecoder(dec))
        return;
    AleParserClass &parser = *memory.parser(dec);
    // The decoder's own timeline, not the clock: a call of a recording made
    // days ago is dated within it, like every other call of that recording.
    const double time1904 = parser.lastLineTime;
    int64_t maxQuality = 0;
    const QString call = parser.Heartbeat(PreambleEndOfTransmission, time1904, maxQuality,
                                          static_cast<double>(settings.prefsEndOfTxDeadTime));
    callOutput(call, maxQuality, dec, frequencyText(settings.prefsFrequency[dec]),
               lineDateValue(time1904 - Epoch1904Offset));
}

void DecodeTextProcessor::callOutput(QString call, int64_t maxQuality, int64_t dec, const QString &frequency,
                                     const QDateTime &date)
{
    // The call holds the words as received (see the word line); only the
    // formats and the callsign notes after this add Tabs of their own.
    call = RecordingFile::visible(call);
    // A lone blank (a CMD word that dropped a held call, then a TO word) is no call.
    if (call.size() < 2)
        call.clear();
    call = CheckForDuplicateMessage(call, memory.lastParseResult[dec], settings.prefsPrintDupes);
    if (describeCallsigns && settings.prefsLookupCallsigns > 0)
        call = describeCallsigns(call);
    if (call.isEmpty())
        return;
    call = DidWeGetEnoughWords(call, memory.numbersOfWordsRx[dec], settings.prefsReqMinNumberOfWords);
    if (call.isEmpty())
        return;
    const QString messageLine =
        OurFormatMessageString(dec, frequency, date, maxQuality, call, formatSettings(settings)) + EndOfLine;
    output.appendToDecoderPane(dec, messageLine);
    output.appendToCombinedPane(messageLine);
    output.writeToLog(messageLine);
}
