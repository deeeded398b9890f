// The decoder's text as the application takes it apart, from a damaged or
// future library: the buffer cut into lines, each line read and passed
// through the call assembler and the filters under the settings that shape
// them. Every word line of a word code is shown when the settings show words.

#include "../messages/message_state.h"
#include "fuzz_check.h"
#include "messages/DecodeTextProcessor.h"
#include "messages/DspTextLine.h"

#include <QtEndian>

#include <algorithm>
#include <array>

namespace {

class CountingOutput : public MessageOutput {
public:
    void appendToDecoderPane(int64_t, const QString &line) override
    {
        FUZZ_CHECK(line.endsWith(EndOfLine));
        ++paneLines;
    }
    void appendToCombinedPane(const QString &) override {}
    void writeToLog(const QString &) override {}
    void scrollPanesToEnd(int64_t) override {}
    int64_t paneLines = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const uint8_t flags = data[0];
    SettingsModel settings;
    settings.setDefaults();
    settings.prefsFrequency[0] = QStringLiteral("10000 USB");
    settings.prefsParseAleWordsOnly = flags & 1;
    settings.prefsPrintDupes = flags & 2;
    settings.prefsNeatFormatting = flags & 4;
    settings.prefsLookupCallsigns = (flags >> 3) & 3;
    settings.prefsMsgDisplayFormat = (data[2] >> 2) % 6;
    settings.prefsEndOfTxDeadTime = 1 + data[1] % 10;
    settings.prefsReqMinNumberOfWords = 1 + data[2] % 4;
    settings.prefsLoggingQTH = QStringLiteral("JN58");
    const int64_t countSlack = int64_t(data[3] % 4) - 1;
    // The frequency field is the user's, a file name's or a peer's text.
    const size_t frequencyBytes = std::min<size_t>(data[3] >> 2, size - 4);
    if (flags & 0x80)
        settings.prefsFrequency[0] =
            QString::fromUtf8(reinterpret_cast<const char *>(data + 4), frequencyBytes);

    MessageState state;
    state.stillDecodingState = 3;
    CountingOutput output;
    MessageMemory memory = state.memory();
    DecodeTextProcessor processor(settings, memory, output, [](const QString &call) {
        return call + QStringLiteral(" { a station } ");
    });

    const size_t skip = 4 + ((flags & 0x80) ? frequencyBytes : 0);
    const char *buffer = reinterpret_cast<const char *>(data + skip);
    const int64_t bufferSize = int64_t(size - skip);
    const QList<QByteArray> pieces = splitDecodeText(buffer, bufferSize, bufferSize + countSlack);
    for (const QByteArray &piece : pieces) {
        FUZZ_CHECK(!piece.contains('\r'));
        const std::optional<DspTextLine> line = DspTextLine::read(piece);
        const int64_t before = output.paneLines;
        processor.ProcessDecodeText(piece, 0);
        if (line && line->code >= 0 && line->code <= 7 && settings.prefsPrintDupes &&
            !settings.prefsParseAleWordsOnly)
            FUZZ_CHECK(output.paneLines > before);
    }
    return 0;
}
