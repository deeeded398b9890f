/*
 * Turns the decoding library's raw bytes into DspTextLine values. splitDecodeText cuts a buffer
 * into pieces, and read slices one piece by fixed columns into time, code, word and quality. The
 * number readers give 0 for unreadable text instead of failing, so the length is the only thing
 * that rejects a piece. Nothing is kept between calls.
 */
#include "messages/DspTextLine.h"

#include <algorithm>
#include <cmath>

std::optional<DspTextLine> DspTextLine::read(QByteArrayView piece)
{
    if (piece.size() != DspTextLineLength)
        return std::nullopt;
    DspTextLine line;
    line.time = readLeadingNumber(piece.sliced(0, 12));
    // A blank or a letter in this column reads as 0, which is also PreambleData.
    line.code = readLeadingInteger(piece.sliced(12, 1));
    line.word = piece.sliced(13, 3).toByteArray();
    line.quality = readLeadingInteger(piece.sliced(16, 2));
    return line;
}

QString AlePreambleName(int64_t code)
{
    static const char *const names[] = {"DATA", "THRU", "TO", "TWAS", "FROM", "TIS", "CMD", "REP"};
    if (code < 0 || code > 7)
        return {};
    return QString::fromLatin1(names[code]);
}

double readLeadingNumber(QByteArrayView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    double sign = 1;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            sign = -1;
        ++i;
    }
    double value = 0;
    bool any = false;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        any = true;
        ++i;
    }
    if (i < n && text[i] == '.') {
        ++i;
        double scale = 0.1;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            value += (text[i] - '0') * scale;
            scale /= 10;
            any = true;
            ++i;
        }
    }
    return any ? sign * value : 0.0;
}

double readLeadingNumber(const QString &text)
{
    // Only the ASCII prefix can form a number.
    QByteArray ascii;
    for (QChar c : text) {
        if (c.unicode() > 127)
            break;
        ascii.append(char(c.unicode()));
    }
    return readLeadingNumber(QByteArrayView(ascii));
}

int64_t readLeadingInteger(QByteArrayView text)
{
    const double v = std::trunc(readLeadingNumber(text));
    // 9.2e18 lies just below 2^63 (about 9.223e18), so a value that reaches the cast fits; casting
    // an out-of-range double is undefined.
    if (v >= 9.2e18)
        return INT64_MAX;
    if (v <= -9.2e18)
        return INT64_MIN;
    return static_cast<int64_t>(v);
}

QList<QByteArray> splitDecodeText(const char *buffer, int64_t bufferSize, int64_t count)
{
    QList<QByteArray> pieces;
    const int64_t n = std::clamp<int64_t>(count, 0, std::min<int64_t>(DecodeTextReadMax, bufferSize));
    if (!buffer || n <= 0)
        return pieces;
    int64_t start = 0;
    for (int64_t k = 0; k < n; ++k)
        if (buffer[k] == '\r') {
            pieces.append(QByteArray(buffer + start, k - start));
            start = k + 1;
        }
    // The bytes after the last carriage return. "A\rB\r" gives "A", "B" and an empty piece, which
    // read rejects by its length.
    pieces.append(QByteArray(buffer + start, n - start));
    return pieces;
}
