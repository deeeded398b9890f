#include "recordings/WavRecording.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace WavRecording {

namespace {

constexpr uint16_t FormatPcm = 1;
constexpr uint16_t FormatFloat = 3;
constexpr uint16_t FormatExtensible = 0xFFFE;

// The 14 bytes that follow the format code in an extensible format's sub-format GUID.
constexpr uint8_t GuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                  0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t u16(const char *p)
{
    return qFromLittleEndian<uint16_t>(p);
}
uint32_t u32(const char *p)
{
    return qFromLittleEndian<uint32_t>(p);
}

WavFormatResult refuse(const QString &why)
{
    return {std::nullopt, why};
}

// What a size field holds when the writer could not say.
constexpr uint32_t Unsized = 0xFFFFFFFF;

// RIFF, or one of the two 64-bit forms that recorders switch to past 4 GiB
// (their sizes are in a ds64 chunk that comes first).
constexpr const char *FormTags[] = {"RIFF", "RF64", "BW64"};

// Whether `bytes` (up to 4) of `tag` begin one of them.
bool formTag(const char *tag, size_t bytes = 4)
{
    return std::any_of(std::begin(FormTags), std::end(FormTags),
                       [&](const char *form) { return std::memcmp(tag, form, bytes) == 0; });
}

// Bytes of sample data to read, from what the data chunk declares and what
// the file holds after its start.
uint64_t dataBytes(uint64_t declared, int64_t held, bool sized64)
{
    const uint64_t all = uint64_t(std::max<int64_t>(held, 0));
    // A writer that stopped early, or streams, leaves 0 or a size larger than
    // the file: what it did write runs to the end of the file.
    if (declared == 0 || declared > all)
        return all;
    // Sample data past 4 GiB under a 32-bit size: that size can only
    // have been left unknown or have wrapped. Whole wraps that fit are taken,
    // so that nothing the recorder wrote is left out.
    constexpr uint64_t Wrap = uint64_t(1) << 32;
    if (!sized64 && all >= Wrap) {
        if (declared == Unsized)
            return all;
        return declared + (all - declared) / Wrap * Wrap;
    }
    return declared;
}

// Reads until `size` bytes, the end or an error; a device may hand out less
// than asked at each read.
int64_t readFully(QIODevice &device, char *data, int64_t size)
{
    int64_t got = 0;
    while (got < size) {
        const int64_t n = device.read(data + got, size - got);
        if (n < 0)
            return got > 0 ? got : -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

// Fills `format` from a format chunk's body, or says what is wrong with it.
QString parseFormatChunk(const QByteArray &body, WavFormat &format)
{
    if (body.size() < 16)
        return QStringLiteral("the format chunk is too short");
    const char *p = body.constData();
    uint16_t tag = u16(p);
    const int channels = u16(p + 2);
    const uint32_t rate = u32(p + 4);
    const int bits = u16(p + 14);
    if (tag == FormatExtensible) {
        if (body.size() < 40)
            return QStringLiteral("the extensible format chunk is too short");
        if (std::memcmp(p + 26, GuidTail, sizeof GuidTail) != 0)
            return QStringLiteral("unknown extensible sample format");
        tag = u16(p + 24);
    }
    if (tag != FormatPcm && tag != FormatFloat)
        return QStringLiteral("unknown sample format 0x%1 (PCM and float are read)")
            .arg(tag, 4, 16, QLatin1Char('0'));
    if (channels < 1 || channels > MaxChannels)
        return QStringLiteral("%1 channels (1 to %2 are read)").arg(channels).arg(MaxChannels);
    if (rate < MinSampleRate || rate > MaxSampleRate)
        return QStringLiteral("a sample rate of %1 Hz (%2 to %3 Hz are read)")
            .arg(rate)
            .arg(MinSampleRate)
            .arg(MaxSampleRate);
    if (tag == FormatFloat && bits != 32)
        return QStringLiteral("%1-bit float samples (32-bit float is read)").arg(bits);
    if (tag == FormatPcm && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return QStringLiteral("%1-bit samples (8, 16, 24 and 32 bits are read)").arg(bits);
    format.channels = channels;
    format.sampleRate = rate;
    format.bitsPerSample = bits;
    format.encoding = tag == FormatFloat ? WavFormat::Encoding::Float
                      : bits == 8        ? WavFormat::Encoding::UnsignedInt8
                                         : WavFormat::Encoding::SignedInt;
    return {};
}

int16_t floatToSample(float x)
{
    if (!(x == x))
        return 0;
    // Clipped before rounding: lround of an infinity or of a value past its
    // range gives the most negative number, which would flip a clipped peak.
    return int16_t(std::lround(std::clamp(double(x) * 32767.0, -32768.0, 32767.0)));
}

void putSample(uint8_t *buffer, size_t index, int16_t value)
{
    qToLittleEndian<int16_t>(value, buffer + 2 * index);
}

} // namespace

WavFormatResult readFormat(QIODevice &device)
{
    const int64_t fileSize = device.size();
    char riff[12];
    if (!device.seek(0) || readFully(device, riff, 12) != 12 || !formTag(riff) ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return refuse(QStringLiteral("not a RIFF/WAVE file"));
    const bool wide = std::memcmp(riff, "RIFF", 4) != 0;
    std::optional<uint64_t> wideDataSize; // from the ds64 chunk of a 64-bit file

    WavFormat format;
    format.fileSize = fileSize;
    bool haveFormat = false;
    bool haveData = false;
    int64_t pos = 12;
    for (int walked = 0; pos + 8 <= fileSize; ++walked) {
        if (walked == MaxChunksBeforeData)
            return refuse(
                QStringLiteral("more than %1 chunks before its sample data").arg(MaxChunksBeforeData));
        char head[8];
        if (!device.seek(pos) || readFully(device, head, 8) != 8)
            break;
        const uint32_t size = u32(head + 4);
        int64_t span = size; // the chunk's body, to the next chunk
        if (wide && walked == 0 && std::memcmp(head, "ds64", 4) == 0 && size >= 24) {
            char sizes[16];
            if (readFully(device, sizes, 16) == 16)
                wideDataSize = qFromLittleEndian<uint64_t>(sizes + 8);
        } else if (std::memcmp(head, "fmt ", 4) == 0 && !haveFormat) {
            QByteArray body(std::min<uint32_t>(size, 64), '\0');
            body.resize(std::max<int64_t>(0, readFully(device, body.data(), body.size())));
            const QString problem = parseFormatChunk(body, format);
            if (!problem.isEmpty())
                return refuse(problem);
            haveFormat = true;
        } else if (std::memcmp(head, "data", 4) == 0 && !haveData) {
            format.dataOffset = pos + 8;
            haveData = true;
            const int64_t held = fileSize - format.dataOffset;
            const bool sized64 = wide && size == Unsized && wideDataSize;
            const uint64_t declared = sized64 ? *wideDataSize : size;
            const uint64_t read = dataBytes(declared, held, sized64);
            if (read != declared)
                format.declaredDataSize = declared;
            format.dataSize = int64_t(read);
            if (read != declared)
                break;
            span = format.dataSize;
        }
        if (haveFormat && haveData)
            break;
        pos += 8 + span + (span & 1);
    }
    if (!haveFormat)
        return refuse(QStringLiteral("no format chunk"));
    if (!haveData)
        return refuse(QStringLiteral("no data chunk"));
    if (format.dataSize < format.blockAlign())
        return refuse(QStringLiteral("no sample data"));
    return {format, {}};
}

bool headerClaimsMore(QIODevice &device)
{
    const int64_t fileSize = device.size();
    char riff[12];
    if (!device.seek(0))
        return false;
    const int64_t got = readFully(device, riff, 12);
    if (got < 0)
        return false;
    // Anything but the start of a RIFF/WAVE header is no recording being written.
    if (!formTag(riff, size_t(std::min<int64_t>(got, 4))))
        return false;
    for (int64_t i = 8; i < got; ++i)
        if (riff[i] != "WAVE"[i - 8])
            return false;
    if (got < 12)
        return true;
    const bool wide = std::memcmp(riff, "RIFF", 4) != 0;
    if (!wide && uint64_t(u32(riff + 4)) + 8 > uint64_t(fileSize))
        return true;
    std::optional<uint64_t> wideDataSize;
    int64_t pos = 12;
    // Past the reader's limit the file is refused when it is read, with its reason.
    for (int walked = 0; pos + 8 <= fileSize && walked < MaxChunksBeforeData; ++walked) {
        char head[8];
        if (!device.seek(pos) || readFully(device, head, 8) != 8)
            return false;
        const uint32_t size = u32(head + 4);
        if (wide && walked == 0 && std::memcmp(head, "ds64", 4) == 0 && size >= 24) {
            char sizes[16];
            if (readFully(device, sizes, 16) != 16)
                return true;
            if (qFromLittleEndian<uint64_t>(sizes) > uint64_t(fileSize) - 8)
                return true;
            wideDataSize = qFromLittleEndian<uint64_t>(sizes + 8);
        }
        if (std::memcmp(head, "data", 4) == 0) {
            const uint64_t declared = wide && size == Unsized && wideDataSize ? *wideDataSize : size;
            return declared == 0 || declared > uint64_t(fileSize - (pos + 8));
        }
        pos += 8 + int64_t(size) + (size & 1);
    }
    // No data chunk yet: the writer has not come so far.
    return pos + 8 > fileSize;
}

WavFormatResult readFormat(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("cannot be opened (%1)").arg(file.errorString()));
    return readFormat(file);
}

void convertInPlace(uint8_t *buffer, size_t frames, const WavFormat &format)
{
    const size_t step = size_t(format.blockAlign());
    if (format.encoding == WavFormat::Encoding::UnsignedInt8 && step == 1) {
        // Each sample doubles in width: from the last to the first, so none is
        // overwritten before it is read.
        for (size_t i = frames; i-- > 0;)
            putSample(buffer, i, int16_t(255 * int(buffer[i]) - 32640));
        return;
    }
    // Every other layout takes at least 2 bytes a frame, so writing 2 bytes
    // per frame from the front never reaches a frame not yet read.
    for (size_t i = 0; i < frames; ++i) {
        const uint8_t *in = buffer + i * step;
        int16_t v = 0;
        switch (format.encoding) {
        case WavFormat::Encoding::UnsignedInt8:
            v = int16_t(255 * int(in[0]) - 32640);
            break;
        case WavFormat::Encoding::SignedInt:
            // The two most significant bytes of the little-endian sample.
            v = qFromLittleEndian<int16_t>(in + format.bitsPerSample / 8 - 2);
            break;
        case WavFormat::Encoding::Float:
            v = floatToSample(qFromLittleEndian<float>(in));
            break;
        }
        putSample(buffer, i, v);
    }
}

bool readPart(QIODevice &device, const WavFormat &format, int64_t position, uint64_t bytes, WavPart &part,
              QString *error)
{
    const int64_t step = format.blockAlign();
    const int64_t start = std::max(position, format.dataOffset);
    const int64_t available = std::max<int64_t>(0, format.dataEnd() - start);
    const int64_t wanted = bytes > 0 ? int64_t(std::min<uint64_t>(bytes, uint64_t(available))) : available;
    const size_t padding = size_t(DecodePaddingSeconds) * format.sampleRate;

    const size_t frames = size_t(wanted / step);
    // The samples, then the silence. Layouts of at most 2 bytes a frame are
    // read straight into it and converted in place; wider ones pass through a
    // small window, so a part never needs memory for its raw bytes as well.
    part.samples.assign(step <= 2 ? std::max(frames + padding, (size_t(wanted) + 1) / 2) : frames + padding,
                        0);
    auto *out = reinterpret_cast<uint8_t *>(part.samples.data());
    if (wanted > 0 && !device.seek(start)) {
        if (error)
            *error = QStringLiteral("cannot seek to byte %1").arg(start);
        return false;
    }
    const auto readFailed = [&] {
        if (error)
            *error = QStringLiteral("read failed (%1)").arg(device.errorString());
        return false;
    };
    int64_t got = 0;
    size_t converted = 0;
    if (step <= 2) {
        if (wanted > 0 && (got = readFully(device, reinterpret_cast<char *>(out), wanted)) < 0)
            return readFailed();
        converted = size_t(got / step);
        convertInPlace(out, converted, format);
    } else {
        constexpr size_t WindowFrames = 1 << 16;
        std::vector<uint8_t> window(WindowFrames * size_t(step));
        size_t held = 0; // bytes of a frame that a short read cut in two
        while (got < wanted) {
            const int64_t n = device.read(reinterpret_cast<char *>(window.data() + held),
                                          std::min<int64_t>(int64_t(window.size() - held), wanted - got));
            if (n < 0)
                return readFailed();
            if (n == 0)
                break;
            got += n;
            const size_t filled = held + size_t(n);
            const size_t whole = filled / size_t(step);
            convertInPlace(window.data(), whole, format);
            std::memcpy(out + 2 * converted, window.data(), 2 * whole);
            converted += whole;
            held = filled - whole * size_t(step);
            std::memmove(window.data(), window.data() + whole * size_t(step), held);
        }
    }
    std::fill(part.samples.begin() + converted, part.samples.end(), int16_t(0));
    part.samples.resize(converted + padding);
    part.endPosition = start + got;
    return true;
}

QByteArray canonicalHeader(int channels, uint32_t sampleRate, int bitsPerSample, uint32_t dataSize)
{
    QByteArray h(44, '\0');
    char *p = h.data();
    const uint16_t blockAlign = uint16_t(channels * bitsPerSample / 8);
    std::memcpy(p, "RIFF", 4);
    qToLittleEndian<uint32_t>(36 + dataSize, p + 4);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<uint32_t>(16, p + 16);
    qToLittleEndian<uint16_t>(FormatPcm, p + 20);
    qToLittleEndian<uint16_t>(uint16_t(channels), p + 22);
    qToLittleEndian<uint32_t>(sampleRate, p + 24);
    qToLittleEndian<uint32_t>(sampleRate * blockAlign, p + 28);
    qToLittleEndian<uint16_t>(blockAlign, p + 32);
    qToLittleEndian<uint16_t>(uint16_t(bitsPerSample), p + 34);
    std::memcpy(p + 36, "data", 4);
    qToLittleEndian<uint32_t>(dataSize, p + 40);
    return h;
}

} // namespace WavRecording
