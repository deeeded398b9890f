// The number reader on arbitrary text: a number read is finite, below the
// digits it allows, truncates to the integer read, and reads back the same
// from its own shortest text.

#include "app/NumberText.h"
#include "fuzz_check.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<double> value = NumberText::leadingNumber(text);
    const int64_t integer = NumberText::leadingInteger(text);
    if (!value) {
        FUZZ_CHECK(integer == 0);
        return 0;
    }
    FUZZ_CHECK(std::isfinite(*value));
    // 15 digits and a fraction of nines round up to 1e15 at most.
    FUZZ_CHECK(std::fabs(*value) <= 1e15);
    FUZZ_CHECK(integer == int64_t(std::trunc(*value)));
    const QString shortest = QString::number(*value, 'g', 17);
    // 1e15 itself has a digit more than the reader takes.
    if (!shortest.contains(u'e') && std::fabs(*value) < 1e15) {
        const std::optional<double> again = NumberText::leadingNumber(shortest);
        FUZZ_CHECK(again && *again == *value);
    }
    return 0;
}
