// The settings file reader on arbitrary bytes: what it reads is written and
// read again without change, and every value the reader bounds stays in its
// bounds.

#include "app/SettingsFile.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    SettingsModel first;
    first.setDefaults();
    SettingsFile::decode(bytes, first);
    FUZZ_CHECK(first.prefsNumDecoders >= 1 && first.prefsNumDecoders <= 24);
    FUZZ_CHECK(first.prefsMaxiumumBer >= 0 && first.prefsMaxiumumBer <= MaxBerLimit);
    FUZZ_CHECK(first.prefsEndOfTxDeadTime >= 1 && first.prefsEndOfTxDeadTime <= 10);
    FUZZ_CHECK(first.prefsReqMinNumberOfWords >= 1);
    FUZZ_CHECK(first.prefsFileWaitTime >= 0);
    FUZZ_CHECK(!(first.prefsTextColor == first.prefsBackgroundColor));
    FUZZ_CHECK(!(first.prefsGraphColor == first.prefsGraphBackgroundColor));

    const QByteArray written = SettingsFile::encode(first);
    SettingsModel second;
    second.setDefaults();
    SettingsFile::decode(written, second);
    FUZZ_CHECK(SettingsFile::encode(second) == written);
    // Every text, and every setting after it, reads back as it was read.
    FUZZ_CHECK(second.prefsCallsignsDirectory == first.prefsCallsignsDirectory);
    FUZZ_CHECK(second.prefsFileWaitTime == first.prefsFileWaitTime);
    for (int i = 0; i < PrefsStoredSlots; ++i)
        FUZZ_CHECK(second.prefsFrequency[i] == first.prefsFrequency[i] &&
                   second.defaultSoundInputDevice[i] == first.defaultSoundInputDevice[i]);
    return 0;
}
