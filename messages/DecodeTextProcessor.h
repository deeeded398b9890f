#pragma once

// The message path of one text piece from a decoder: a DspTextLine becomes an
// AleWordLine and, through the decoder's call assembler and the filters, a
// MessageLine. The main window supplies where lines go and its per-decoder
// memory; this class holds no state of its own and reads the settings at
// every call.

#include "app/SettingsModel.h"
#include "messages/AleParserClass.h"
#include "messages/MessageFormat.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <span>

// Where the lines of the message path go.
class MessageOutput {
public:
    virtual ~MessageOutput() = default;
    virtual void appendToDecoderPane(int64_t dec, const QString &line) = 0;
    virtual void appendToCombinedPane(const QString &line) = 0;
    // Called for every line that is logged; does nothing while no log is open.
    virtual void writeToLog(const QString &line) = 0;
    // Scrolls the decoder's pane, then the combined pane, to their ends.
    virtual void scrollPanesToEnd(int64_t dec) = 0;
    // Trace texts, which nothing shows.
    virtual void trace(const QString &) {}
};

// The main window's per-decoder memory that the message path reads and writes.
struct MessageMemory {
    std::span<int64_t> lastMsgType;
    std::span<double> lastMsgTimestamp;
    std::span<QString> lastMsg;
    std::span<int64_t> numbersOfWordsRx;
    std::span<QString> lastParseResult;
    // The call assembler of a decoder, or null when it has none.
    std::function<AleParserClass *(int64_t dec)> parser;
    // The recording handshake (0 idle ... 3 playback seen).
    int64_t *stillDecodingState = nullptr;
    // Told of the end line of each recording the decoder has played.
    std::function<void(int64_t dec)> recordingEnded;
};

class DecodeTextProcessor {
public:
    // `describeCallsigns` annotates a call text; leave it empty while there is
    // no callsign table.
    DecodeTextProcessor(const SettingsModel &settings, MessageMemory memory, MessageOutput &output,
                        std::function<QString(const QString &)> describeCallsigns = {});

    // One piece of decoder dec's text; only a piece of exactly 18 bytes does anything.
    void ProcessDecodeText(QByteArrayView piece, int64_t dec);
    // Puts out the call decoder dec still holds, as an end of transmission
    // at its latest line would: the program is ending, and no tick will.
    void EndHeldCall(int64_t dec);

    void setDescribeCallsigns(std::function<QString(const QString &)> f) { describeCallsigns = std::move(f); }

    // The frequency text of a decoder: its frequency field, with a blank
    // appended when that holds two or more characters.
    static QString frequencyText(const QString &field);
    // The AleWordLine, without its line end.
    static QString aleWordLine(int64_t dec, const QString &frequency, const QDateTime &date, int64_t quality,
                               int64_t code, const QString &shownWord);

    // The three settings that shape a MessageLine.
    static MessageFormatSettings formatSettings(const SettingsModel &settings);

private:
    bool validDecoder(int64_t dec) const;
    void callOutput(QString call, int64_t maxQuality, int64_t dec, const QString &frequency,
                    const QDateTime &date);

    const SettingsModel &settings;
    MessageMemory memory;
    MessageOutput &output;
    std::function<QString(const QString &)> describeCallsigns;
};

// The end of line written after every pane and log line.
inline const QString EndOfLine = QStringLiteral("\n");
