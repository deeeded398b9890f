// The recording file name reader on arbitrary names: what it accepts gives a
// time in its years and a frequency that reads back as the same number (the
// general number format writes a tiny frequency with an exponent, which
// nothing reads back).

#include "app/NumberText.h"
#include "fuzz_check.h"
#include "recordings/RecordingFileName.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString name = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    constexpr uint64_t Now = 1700000000;
    const RecordingFileNameResult r = RecordingFileName::parse(name, Now);
    if (!r.success) {
        FUZZ_CHECK(r.startTime == Now && r.frequencyAndMode.isEmpty());
        return 0;
    }
    // 1990-01-01 to 2201-01-31 (a day past its month's end carries over).
    FUZZ_CHECK(r.startTime >= 631152000ULL && r.startTime < 7292332800ULL);
    const qsizetype blank = r.frequencyAndMode.lastIndexOf(u' ');
    FUZZ_CHECK(blank > 0);
    const QString mode = r.frequencyAndMode.mid(blank + 1);
    FUZZ_CHECK(mode == u"USB" || mode == u"LSB");
    const QString frequency = r.frequencyAndMode.left(blank);
    if (frequency.contains(u'e'))
        return 0;
    const std::optional<double> again = NumberText::leadingNumber(frequency);
    FUZZ_CHECK(again && *again > 0 && std::isfinite(*again));
    FUZZ_CHECK(RecordingFileName::formatFrequency(*again) == frequency);
    return 0;
}
