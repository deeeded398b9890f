// The decoder configuration file reader on arbitrary bytes: a file it takes
// is written again and reads back as the same configuration; a file it
// refuses says why.

#include "fuzz_check.h"
#include "mainwindow/DecoderConfigurationFile.h"

using namespace DecoderConfigurationFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const Decoding read = decode(bytes);
    if (!read.refusal.isEmpty())
        return 0;
    const Configuration &c = read.configuration;
    FUZZ_CHECK(c.count >= 1 && size_t(c.count) == c.decoders.size());

    const Encoding written = encode(c.decoders, c.callsignFolder);
    FUZZ_CHECK(written.refusal.isEmpty());
    const Decoding again = decode(written.bytes);
    FUZZ_CHECK(again.refusal.isEmpty());
    FUZZ_CHECK(again.configuration.count == c.count);
    FUZZ_CHECK(again.configuration.callsignFolder == c.callsignFolder);
    for (size_t i = 0; i < c.decoders.size(); ++i)
        FUZZ_CHECK(again.configuration.decoders[i].frequency == c.decoders[i].frequency &&
                   again.configuration.decoders[i].device == c.decoders[i].device);
    return 0;
}
