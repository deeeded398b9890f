#include "app/NumberText.h"

#include <cmath>

namespace NumberText {

namespace {
constexpr int MaxIntegerDigits = 15;
}

std::optional<double> leadingNumber(const QString &text)
{
    // Only the characters checked here reach the conversion, so it never sees
    // an exponent, a hex prefix or a word such as "inf".
    QString number;
    qsizetype i = 0;
    const qsizetype n = text.size();
    const auto isDigit = [&](qsizetype k) { return k < n && text[k] >= u'0' && text[k] <= u'9'; };
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        number += text[i++];
    while (i < n && text[i] == u'0' && isDigit(i + 1))
        ++i;
    int integerDigits = 0;
    for (; isDigit(i); ++i) {
        if (++integerDigits > MaxIntegerDigits)
            return std::nullopt;
        number += text[i];
    }
    int fractionDigits = 0;
    if (i < n && text[i] == u'.') {
        number += u'.';
        // Digits beyond a double's precision change nothing.
        for (++i; isDigit(i); ++i)
            if (++fractionDigits <= 30)
                number += text[i];
    }
    if (integerDigits == 0 && fractionDigits == 0)
        return std::nullopt;
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

int64_t leadingInteger(const QString &text)
{
    return int64_t(std::trunc(leadingNumber(text).value_or(0)));
}

} // namespace NumberText
