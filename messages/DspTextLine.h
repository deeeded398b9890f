#pragma once

// One line of a decoder's decoded text, as the decoding library delivers it:
// 18 bytes, no separators, no line end.
//   1-12  time in Unix seconds (decimal, may carry a fraction)
//   13    preamble code: 0-7 a word, 8 tick, 9 end of transmission
//   14-16 the word's three characters
//   17-18 quality number
// The bytes carry no encoding; one byte is one character.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// The preamble codes of a DspTextLine.
enum AlePreambleCode : int64_t {
    PreambleData = 0,
    PreambleThru = 1,
    PreambleTo = 2,
    PreambleTwas = 3,
    PreambleFrom = 4,
    PreambleTis = 5,
    PreambleCmd = 6,
    PreambleRep = 7,
    PreambleTick = 8,
    PreambleEndOfTransmission = 9,
};

constexpr int DspTextLineLength = 18;
constexpr int64_t DecodeTextReadMax = 40000;
// Seconds from 1904-01-01 to the Unix epoch.
constexpr double Epoch1904Offset = 2082844800.0;

struct DspTextLine {
    double time = 0;  // Unix seconds
    int64_t code = 0; // AlePreambleCode
    QByteArray word;  // three bytes as received
    int64_t quality = 0;

    // Only a piece of exactly 18 bytes is a line.
    static std::optional<DspTextLine> read(QByteArrayView piece);

    bool isTick() const { return (code & ~int64_t(1)) == PreambleTick; }
    // The word as text: one character per byte.
    QString wordText() const { return QString::fromLatin1(word); }
};

// The name printed for a word's preamble code; empty for ticks and others.
QString AlePreambleName(int64_t code);

// Reads a decimal number from the start of a text: blanks, an optional sign,
// digits, an optional point and fraction. It stops at the first character
// that cannot continue the number; a text that does not begin with one reads 0.
double readLeadingNumber(QByteArrayView text);
double readLeadingNumber(const QString &text);
// The same, truncated toward zero.
int64_t readLeadingInteger(QByteArrayView text);

// Cuts the text the library wrote into `buffer` at every carriage return.
// `count` is what the library said it wrote; it is clamped to
// 0..min(DecodeTextReadMax, bufferSize) so that nothing past the buffer is read.
// k carriage returns give k + 1 pieces, empty ones included; no bytes at all
// give no pieces.
QList<QByteArray> splitDecodeText(const char *buffer, int64_t bufferSize, int64_t count);
