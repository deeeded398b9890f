#pragma once

// Reading WAV recordings: the RIFF chunks are walked to find the format and
// the sample data, so files with other chunks in front of the data (LIST,
// fact, bext …) are read as well as the canonical 44-byte-header layout.
// Integer PCM of 8 to 32 bits, 32-bit float and the extensible format with
// 1 to 8 channels are converted to what the decoding library takes: 16-bit
// mono samples (the first channel) followed by 3 seconds of silence.
// Recordings past 4 GiB are read whole: the RF64 and BW64 forms, and plain
// RIFF files whose 32-bit sizes wrapped or were left unknown.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QIODevice;

struct WavFormat {
    enum class Encoding { UnsignedInt8, SignedInt, Float };

    Encoding encoding = Encoding::SignedInt;
    int channels = 0;
    uint32_t sampleRate = 0;
    int bitsPerSample = 0;
    int64_t dataOffset = 0; // where the sample data begins, from the start of the file
    int64_t dataSize = 0;   // bytes of sample data, no more than the file holds
    int64_t fileSize = 0;
    // The data chunk's own size when it is not what is read: a writer that has
    // not finished (or died first) leaves 0 or more than the file holds, and
    // the sample data is then taken to run to the end of the file.
    std::optional<uint64_t> declaredDataSize;

    int blockAlign() const { return channels * (bitsPerSample / 8); }
    int64_t dataEnd() const { return dataOffset + dataSize; }
    uint64_t bytesPerSecond() const { return uint64_t(blockAlign()) * sampleRate; }
};

// A format read, or why the file cannot be decoded.
struct WavFormatResult {
    std::optional<WavFormat> format;
    QString error;
};

// One part ready for the library.
struct WavPart {
    std::vector<int16_t> samples; // the part's mono samples, then the silence
    int64_t endPosition = 0;      // file offset where the read stopped
};

namespace WavRecording {

constexpr int64_t MinAudioFileBytes = 1000;
constexpr int DecodePaddingSeconds = 3;
constexpr int MaxChannels = 8;
// The decoding library takes nothing slower.
constexpr uint32_t MinSampleRate = 1000;
constexpr uint32_t MaxSampleRate = 384000;
// Recorders write a handful of chunks before the samples. A file of millions
// of empty chunks would otherwise hold the window while it is walked.
constexpr int MaxChunksBeforeData = 1000;

WavFormatResult readFormat(QIODevice &device);
WavFormatResult readFormat(const QString &path);

// Whether the header of a file that starts as a WAV recording claims more
// than the file holds: a RIFF size beyond the end, a data chunk declaring 0
// bytes (the placeholder writers put there until they close the file) or
// more than follow it, or a file that ends before its data chunk begins.
// Recorders fix the header when they close the file, so such a file is most
// likely still being written. A file that is no WAV recording claims nothing.
bool headerClaimsMore(QIODevice &device);

// Reads `bytes` of sample data (0: up to the end of the data) from the file
// offset `position` (at or before the data's start: from the data's start)
// and converts the whole frames among them. Throws nothing; false with `error`
// set when the file cannot be read.
bool readPart(QIODevice &device, const WavFormat &format, int64_t position, uint64_t bytes, WavPart &part,
              QString *error = nullptr);

// Converts `frames` frames held at the front of `buffer` (raw file bytes) in
// place into 16-bit mono samples at the front of the same buffer. The buffer
// must hold at least max(frames * blockAlign, frames * 2) bytes.
void convertInPlace(uint8_t *buffer, size_t frames, const WavFormat &format);

// A canonical header (44 bytes) for tests and tools.
QByteArray canonicalHeader(int channels, uint32_t sampleRate, int bitsPerSample, uint32_t dataSize);

} // namespace WavRecording
