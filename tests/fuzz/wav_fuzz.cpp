// The WAV reader on arbitrary bytes: the header walk, the rule that tells a
// file still being written, and the parts the queue reads from a file, which
// together must hand on every whole frame of the data exactly once.

#include "fuzz_check.h"
#include "recordings/RecordingParts.h"
#include "recordings/WavRecording.h"

#include <QBuffer>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

// The first channel's sample of a frame as 16-bit audio, worked out apart
// from the reader: a float is scaled and clipped to full scale.
int16_t expectedSample(const uint8_t *frame, const WavFormat &format)
{
    switch (format.encoding) {
    case WavFormat::Encoding::UnsignedInt8:
        return int16_t((int(frame[0]) - 128) * 255);
    case WavFormat::Encoding::SignedInt:
        return qFromLittleEndian<int16_t>(frame + format.bitsPerSample / 8 - 2);
    case WavFormat::Encoding::Float: {
        const double x = qFromLittleEndian<float>(frame);
        if (std::isnan(x))
            return 0;
        return int16_t(std::nearbyint(std::clamp(x * 32767.0, -32768.0, 32767.0)));
    }
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);

    const bool claimsMore = WavRecording::headerClaimsMore(device);
    const WavFormatResult read = WavRecording::readFormat(device);
    if (!read.format) {
        FUZZ_CHECK(!read.error.isEmpty());
        return 0;
    }
    const WavFormat &format = *read.format;
    FUZZ_CHECK(read.error.isEmpty());
    FUZZ_CHECK(format.fileSize == int64_t(size));
    FUZZ_CHECK(format.dataOffset >= 12 + 8 && format.dataSize >= format.blockAlign());
    FUZZ_CHECK(format.dataEnd() <= format.fileSize);
    FUZZ_CHECK(format.blockAlign() > 0);
    // Below 4 GiB, a header whose data size the reader could not take is one
    // still being written.
    if (format.declaredDataSize)
        FUZZ_CHECK(claimsMore);

    const int64_t frames = format.dataSize / format.blockAlign();
    const size_t padding = size_t(WavRecording::DecodePaddingSeconds) * format.sampleRate;
    int64_t position = 0;
    int64_t framesRead = 0;
    for (int part = 0; part < 1000; ++part) {
        const RecordingPartChoice choice = RecordingParts::choosePart(format, position);
        if (choice.action == RecordingPartChoice::Action::NothingLeft)
            break;
        WavPart got;
        QString error;
        FUZZ_CHECK(WavRecording::readPart(device, format, choice.position, choice.bytesToRead, got, &error));
        FUZZ_CHECK(got.samples.size() >= padding);
        const size_t partFrames = got.samples.size() - padding;
        const int64_t from = std::max(choice.position, format.dataOffset);
        for (size_t i = 0; i < partFrames; ++i) {
            const int64_t at = from + int64_t(i) * format.blockAlign();
            FUZZ_CHECK(std::abs(got.samples[i] - expectedSample(data + at, format)) <= 1);
        }
        for (size_t i = partFrames; i < got.samples.size(); ++i)
            FUZZ_CHECK(got.samples[i] == 0);
        framesRead += int64_t(partFrames);
        FUZZ_CHECK(got.endPosition <= format.dataEnd());
        position = got.endPosition;
        if (choice.lastPart)
            break;
    }
    FUZZ_CHECK(framesRead == frames);
    return 0;
}
