/*
 * Decodes command words and filters call texts before printing. The duplicate check runs first and
 * updates the decoder's last text; the word-count check then reads and clears the counter.
 */
#include "messages/MessageFilters.h"

QString DecodeCmdMsg(const QString &word)
{
    if (word.size() != 3)
        return {};
    const uint32_t c1 = word[0].unicode();
    const uint32_t c2 = word[1].unicode();
    const uint32_t c3 = word[2].unicode();
    // Joins two 7-bit characters into 14 bits: c2 = 1 and c3 = 2 give 130, so SINAD is 130 >> 5 =
    // 4 and BER is 130 & 31 = 2.
    const uint32_t v = c2 * 128 + c3;
    if (c1 == 'a')
        return QStringLiteral("KA=%1 MP=%2 SINAD=%3 BER=%4")
            .arg((v >> 13) & 1)
            .arg((v >> 10) & 7)
            .arg((v >> 5) & 31)
            .arg(v & 31);
    return word.left(1) + QLatin1Char(' ') + QString::number(v, 2);
}

QString CheckForDuplicateMessage(const QString &message, QString &lastParseResult, bool printDupes)
{
    if (message.isEmpty())
        return {};
    if (!printDupes && message.compare(lastParseResult, Qt::CaseInsensitive) == 0)
        return {};
    // Stored before the word count is checked, so a call dropped there still counts as the
    // previous one.
    lastParseResult = message;
    return message;
}

QString DidWeGetEnoughWords(const QString &message, int64_t &numbersOfWordsRx, int64_t reqMinNumberOfWords)
{
    const int64_t n = numbersOfWordsRx;
    numbersOfWordsRx = 0;
    return reqMinNumberOfWords > n ? QString() : message;
}

bool IsAlphaNumericChar(const QString &c)
{
    if (c.isEmpty())
        return false;
    const char16_t u = c[0].unicode();
    if (c.compare(QLatin1String("0")) >= 0 && c.compare(QLatin1String("9")) <= 0)
        return true;
    return (u >= 65 && u <= 90) || c == QLatin1String("?") || c == QLatin1String("@");
}

bool IsAlphaNumericMessage(const QString &word)
{
    // mid past the end gives an empty string, which fails, so shorter words are refused.
    for (int k = 0; k < 3; ++k)
        if (!IsAlphaNumericChar(word.mid(k, 1)))
            return false;
    return true;
}
