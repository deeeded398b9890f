/*
 * Checks how recordings are turned into 16-bit samples of their first channel, followed by three
 * seconds of silence. The tests build the file bytes with the fixture and open them on an
 * in-memory device. They call readFormat first, because the format it returns gives readPart the
 * layout and the limits of the data. Broken headers are checked from two sides: readFormat's
 * reason for refusing a file, and headerClaimsMore, which tells a file shorter than its header
 * says. Devices made for the purpose stand in for recordings past 4 GiB and for reads that come
 * back short.
 */
#include "recordings/WavRecording.h"
#include "wav_fixture.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace wavfixture;

namespace {

// What decode() hands back, with the padding already split from the audio so that a test can
// compare the samples directly.
struct Decoded {
    WavFormat format;
    std::vector<int16_t> samples; // without the silence
    // Counts only the padding samples that are zero, so it equals the padding's length only if the
    // whole padding is silent.
    size_t silence = 0;
    int64_t endPosition = 0;
};

// Reads the whole recording as the part decoder does.
Decoded decode(const QByteArray &file)
{
    QBuffer buffer;
    // The bytes go in before the device is opened, because QBuffer ignores setData while it is
    // open.
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    const auto r = WavRecording::readFormat(buffer);
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot stand
    // in a function that returns one. The early return below takes its place.
    EXPECT_TRUE(r.format.has_value()) << r.error.toStdString();
    Decoded d;
    if (!r.format)
        return d;
    d.format = *r.format;
    WavPart part;
    // Position 0 lies before the data, so reading begins at the data's first byte, and a length of
    // 0 means up to the end of the data.
    EXPECT_TRUE(WavRecording::readPart(buffer, d.format, 0, 0, part));
    // The padding is counted in samples of one channel, so it depends on the rate alone: 3 s at
    // 8000 Hz is 24,000 samples, whether the file is mono or stereo.
    const size_t pad = size_t(WavRecording::DecodePaddingSeconds) * d.format.sampleRate;
    EXPECT_GE(part.samples.size(), pad);
    d.samples.assign(part.samples.begin(), part.samples.end() - pad);
    for (size_t i = d.samples.size(); i < part.samples.size(); ++i)
        d.silence += part.samples[i] == 0 ? 1 : 0;
    d.endPosition = part.endPosition;
    return d;
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    // Going through uint8_t lets a test write bytes as 0 to 255 even where char is signed; 0xFF
    // becomes the byte FF.
    for (int v : values)
        b += char(uint8_t(v));
    return b;
}

TEST(WavRecording, CanonicalFilesReadAsTheyAlwaysWere)
{
    struct Case {
        const char *what;
        int channels, bits;
        QByteArray data;
        std::vector<int16_t> expected;
    };
    // The 8-bit expectations follow 255 * b - 32640: 128 gives 0, 0 gives -32640, 255 gives 32385
    // and 129 gives 255. In the stereo rows every second value belongs to the right channel and
    // must not show up in the result.
    const Case cases[] = {
        {"8-bit mono widens 128, 0, 255", 1, 8, bytes({128, 0, 255, 129}), {0, -32640, 32385, 255}},
        {"8-bit stereo keeps the left after widening",
         2,
         8,
         bytes({0, 255, 255, 0, 128, 7}),
         {-32640, 32385, 0}},
        {"16-bit mono as it is", 1, 16, samples16({1, -2, 32767, -32768}), {1, -2, 32767, -32768}},
        {"16-bit stereo keeps the left", 2, 16, samples16({100, -100, -5, 5, 7, 9}), {100, -5, 7}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray file =
            WavRecording::canonicalHeader(c.channels, 8000, c.bits, uint32_t(c.data.size())) + c.data;
        const Decoded d = decode(file);
        EXPECT_EQ(d.format.dataOffset, 44);
        EXPECT_EQ(d.format.dataSize, c.data.size());
        EXPECT_EQ(d.samples, c.expected);
        // 3 s of silence at 8 kHz: 24,000 samples, 48,000 bytes.
        EXPECT_EQ(d.silence, 24000u);
        // Nothing follows the data here, so the end of the read is also the end of the file.
        EXPECT_EQ(d.endPosition, file.size());
    }
}

TEST(WavRecording, WiderAndFloatSamplesAndExtensibleFormat)
{
    struct Case {
        const char *what;
        QByteArray fmt;
        QByteArray data;
        std::vector<int16_t> expected;
    };
    // Samples are little-endian, so the bytes 56 34 12 are 0x123456 and keep 0x1234. With three
    // 24-bit channels a frame is nine bytes, of which the first three count: 00 10 00 is 0x001000
    // and gives 0x0010. The float rows leave their data empty and get the shared float bytes in
    // the loop below.
    const Case cases[] = {
        {"24-bit keeps the top 16 bits",
         fmtBody(1, 1, 8000, 24),
         bytes({0x56, 0x34, 0x12, 0xBA, 0xDC, 0xFE}),
         {0x1234, int16_t(0xFEDC)}},
        {"32-bit integer",
         fmtBody(1, 2, 8000, 32),
         bytes({0, 0, 0x00, 0x40, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}),
         {0x4000, -1}},
        {"32-bit float, clamped",
         fmtBody(3, 1, 8000, 32),
         {},
         {16384, -32767, 32767, -32768, 0, 32767, -32768, 32767}},
        {"extensible 24-bit, three channels",
         extensibleBody(3, 8000, 24, 1),
         bytes({0, 0x10, 0x00, 9, 9, 9, 9, 9, 9, 0, 0x00, 0x80, 1, 1, 1, 2, 2, 2}),
         {0x0010, int16_t(0x8000)}},
        {"extensible float",
         extensibleBody(1, 8000, 32, 3),
         {},
         {16384, -32767, 32767, -32768, 0, 32767, -32768, 32767}},
    };
    // Past full scale a sample clips to its own sign, however far past
    // (a clipped float recording, or garbage in the data).
    QByteArray floats;
    const float inf = std::numeric_limits<float>::infinity();
    // Expected in this order: 0.5 gives 16384 and -1.0 gives -32767, so full scale is 32767 on
    // both sides. Only values past -1.0 reach -32768, as -3.0 and minus infinity do. NaN becomes
    // 0, and 2.0, infinity and 1e30 stop at 32767.
    for (float f : {0.5f, -1.0f, 2.0f, -3.0f, std::nanf(""), inf, -inf, 1e30f}) {
        char b[4];
        qToLittleEndian<float>(f, b);
        floats += QByteArray(b, 4);
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray data = c.data.isEmpty() ? floats : c.data;
        const Decoded d = decode(riff(chunk("fmt ", c.fmt) + chunk("data", data)));
        EXPECT_EQ(d.samples, c.expected);
    }
}

TEST(WavRecording, ChunksAroundTheDataAreWalked)
{
    // An odd-sized LIST chunk (padded) before the format, a fact chunk between
    // format and data, and a trailing chunk after the data that must not be read as audio.
    const QByteArray data = samples16({11, 22, 33});
    // The LIST body is 17 bytes, zeros included, so its length is passed explicitly. A reader that
    // skipped the pad byte's place would look for the format chunk one byte too early.
    const QByteArray file = riff(chunk("LIST", QByteArray("INFOISFT\x05\0\0\0abcd\0", 17)) +
                                 chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("fact", le32(3)) +
                                 chunk("data", data) + chunk("id3 ", QByteArray(40, 'x')));
    const Decoded d = decode(file);
    EXPECT_EQ(d.samples, (std::vector<int16_t>{11, 22, 33}));
    // The RIFF header takes 12 bytes, LIST 8 + 17 + 1, the format 8 + 16, fact 8 + 4, and the data
    // chunk's own header 8, so the samples start at byte 82.
    EXPECT_EQ(d.format.dataOffset, 12 + 26 + 24 + 12 + 8);
    // The end lies before the trailing chunk, not at the end of the file.
    EXPECT_EQ(d.endPosition, d.format.dataEnd());
}

TEST(WavRecording, AnUnfixedDataSizeIsReadToTheEndOfTheFile)
{
    // A recorder that stopped before fixing the header: its placeholder 0, a
    // streaming 0xFFFFFFFF, or a size it meant to reach.
    for (uint32_t declared : {0u, 1000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(declared);
        QByteArray file = WavRecording::canonicalHeader(1, 8000, 16, declared) + samples16({1, 2, 3});
        file += char(5); // half a frame at the end
        const Decoded d = decode(file);
        // Three 2-byte samples and the stray byte. The size comes from what the file holds,
        // whichever of the three sizes the header declared.
        EXPECT_EQ(d.format.dataSize, 7);
        // The declared size is kept only when it differs from what is read. A declared 0 must
        // therefore come back as an optional holding 0, which is not the same as an empty one.
        EXPECT_EQ(d.format.declaredDataSize, std::optional<uint64_t>(declared));
        EXPECT_EQ(d.samples, (std::vector<int16_t>{1, 2, 3}));
        // The half frame can never be read: the read counts as complete.
        EXPECT_EQ(d.endPosition, d.format.dataEnd());
    }
    // A size that is right, with another chunk after the data, is kept.
    const Decoded d = decode(riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("data", samples16({4, 5})) +
                                  chunk("LIST", QByteArray(20, 'x'))));
    EXPECT_EQ(d.samples, (std::vector<int16_t>{4, 5}));
    EXPECT_FALSE(d.format.declaredDataSize.has_value());
}

// A file of any length that holds `head` at its start, `tail` at its end and
// zeros between, without the memory or disk a real one would take.
class LongFile : public QIODevice {
public:
    LongFile(QByteArray head, int64_t size, QByteArray tail) : head_(head), size_(size), tail_(tail)
    {
        // Opened on construction, so a test can pass the device straight to the reader.
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return size_; }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        // The device keeps no position of its own; QIODevice tracks it, and a seek is enough to
        // read far into the file.
        const int64_t at = pos();
        // Past the end this is negative: the loop does not run and the result is raised to 0
        // below.
        const int64_t n = std::min<int64_t>(max, size_ - at);
        for (int64_t i = 0; i < n; ++i) {
            const int64_t p = at + i;
            // Negative until the tail begins. With a size of 100 and a 6-byte tail, byte 93 gives
            // -1 and reads as zero, and byte 94 gives 0, the tail's first byte.
            const int64_t fromTail = p - (size_ - tail_.size());
            data[i] = p < head_.size() ? head_.at(qsizetype(p))
                      : fromTail >= 0  ? tail_.at(qsizetype(fromTail))
                                       : '\0';
        }
        return std::max<int64_t>(n, 0);
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray head_;
    int64_t size_;
    QByteArray tail_;
};

QByteArray le64(uint64_t v)
{
    // The low half comes first, so 0x140000006 is written as 06 00 00 40 01 00 00 00.
    return le32(uint32_t(v)) + le32(uint32_t(v >> 32));
}

// The 64-bit forms: the RIFF size and the data chunk's size say 0xFFFFFFFF,
// and the real sizes come in a ds64 chunk first.
QByteArray wideHeader(const char *form, uint64_t riffSize, uint64_t dataSize)
{
    // The body is 28 bytes, 36 with its chunk header. The third number is the count of samples:
    // half the data size, as the format below is 16-bit mono.
    const QByteArray ds64 = chunk("ds64", le64(riffSize) + le64(dataSize) + le64(dataSize / 2) + le32(0));
    return QByteArray(form) + le32(0xFFFFFFFF) + "WAVE" + ds64 + chunk("fmt ", fmtBody(1, 1, 8000, 16)) +
           QByteArray("data") + le32(0xFFFFFFFF);
}

TEST(WavRecording, RecordingsPast4GiBAreReadWhole)
{
    constexpr int64_t GiB = int64_t(1) << 30;
    // A size in bytes, despite its name. Cut to 32 bits it becomes 1 GiB + 6, or 1,073,741,830,
    // which is what the "wrapped" headers declare.
    constexpr int64_t Samples = 5 * GiB + 6; // 2.7 billion frames, the last three known
    const QByteArray last = samples16({-7, 8, -9});
    const QByteArray trailer = chunk("LIST", QByteArray(20, 'x'));
    const int64_t plainHead = 44;
    const int64_t wideHead = 12 + 36 + 24 + 8;
    struct Case {
        const char *what;
        QByteArray head;
        QByteArray tail;
        std::optional<uint64_t> declared; // when it is not what is read
    };
    // The plain headers declare a size that is too small or unknown, and the reader must still
    // find all the data, leaving out the trailing chunk where there is one. The finished 64-bit
    // forms give the true size in ds64, so nothing is reported as declared.
    const Case cases[] = {
        {"a 32-bit size that wrapped", WavRecording::canonicalHeader(1, 8000, 16, uint32_t(Samples)), last,
         uint32_t(Samples)},
        {"a 32-bit size left unknown", WavRecording::canonicalHeader(1, 8000, 16, 0xFFFFFFFF), last,
         0xFFFFFFFFu},
        {"a 32-bit size that wrapped, with a chunk after the data",
         WavRecording::canonicalHeader(1, 8000, 16, uint32_t(Samples)), last + trailer, uint32_t(Samples)},
        {"RF64", wideHeader("RF64", uint64_t(wideHead + Samples + trailer.size() - 8), Samples),
         last + trailer, std::nullopt},
        {"BW64", wideHeader("BW64", uint64_t(wideHead + Samples - 8), Samples), last, std::nullopt},
        {"RF64 whose writer died before its sizes were written", wideHeader("RF64", 0, 0), last, 0u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bool trailed = c.tail.size() > last.size();
        const int64_t head = c.head.size();
        ASSERT_TRUE(head == plainHead || head == wideHead);
        // The device puts the tail at the very end, so the size must include the 28-byte trailer
        // when there is one. Otherwise the three known samples would not end where the data ends.
        LongFile file(c.head, head + Samples + (trailed ? trailer.size() : 0), c.tail);
        // An empty optional differs from 0, so the finished 64-bit files are held to this too.
        // Only the file whose sizes were left at 0 may claim more.
        EXPECT_FALSE(WavRecording::headerClaimsMore(file) && c.declared != 0u);
        const auto r = WavRecording::readFormat(file);
        ASSERT_TRUE(r.format.has_value()) << r.error.toStdString();
        EXPECT_EQ(r.format->dataOffset, head);
        EXPECT_EQ(r.format->dataSize, Samples);
        EXPECT_EQ(r.format->declaredDataSize, c.declared);
        // The last samples the recorder wrote are read.
        WavPart part;
        // Six bytes before the end are three 16-bit samples. The position lies past 4 GiB, so it
        // fails if any step cuts it to 32 bits.
        ASSERT_TRUE(WavRecording::readPart(file, *r.format, r.format->dataEnd() - 6, 0, part));
        EXPECT_EQ(std::vector<int16_t>(part.samples.begin(), part.samples.begin() + 3),
                  (std::vector<int16_t>{-7, 8, -9}));
        EXPECT_EQ(part.endPosition, r.format->dataEnd());
    }
}

// A small RF64 recording: its ds64 chunk, the format, the data and a chunk after it.
QByteArray smallWide()
{
    const QByteArray data = samples16({3, -4, 5});
    const QByteArray trailer = chunk("LIST", QByteArray(20, 'x'));
    const int64_t head = 12 + 36 + 24 + 8;
    // The file is 80 + 6 + 28 = 114 bytes long, and its RIFF size is 106 because the first eight
    // bytes are not counted.
    return wideHeader("RF64", uint64_t(head + data.size() + trailer.size() - 8), 6) + data + trailer;
}

TEST(WavRecording, The64BitFormsAreReadLikeRiff)
{
    EXPECT_EQ(decode(smallWide()).samples, (std::vector<int16_t>{3, -4, 5}));
    // Only the four-letter tag differs between the two forms, so it is swapped and the rest kept.
    EXPECT_EQ(decode(QByteArray("BW64") + smallWide().mid(4)).samples, (std::vector<int16_t>{3, -4, 5}));
}

TEST(WavRecording, AHeaderThatClaimsMoreThanTheFileHoldsIsTold)
{
    const QByteArray fmt = chunk("fmt ", fmtBody(1, 1, 8000, 16));
    const QByteArray data = samples16({1, 2, 3, 4});
    // 52 bytes with a RIFF size of 44. The rows below cut or alter it: without its last two bytes
    // the data chunk ends past the file, and a RIFF size of 52 claims an end at byte 60.
    const QByteArray whole = riff(fmt + chunk("data", data));
    const QByteArray wide = smallWide();
    const QByteArray wideData = samples16({3, -4, 5});
    const QByteArray trailer = chunk("LIST", QByteArray(20, 'x'));
    struct Case {
        const char *what;
        QByteArray file;
        bool claimsMore;
    };
    // True means the file may still be growing: a size points past the end, is a placeholder, or
    // the header itself is cut short. A file that is merely of another kind gives false, as
    // waiting would not mend it. The AVI literal is split in two because the A would otherwise be
    // read as part of the hex escape before it.
    const Case cases[] = {
        {"finished", whole, false},
        {"finished, with a chunk after the data", riff(fmt + chunk("data", data) + chunk("LIST", "abcd")),
         false},
        {"finished, bytes beyond what the RIFF size covers", whole + "junk", false},
        {"placeholder data size", riff(fmt + chunk("data", data, 0)), true},
        {"placeholder data size, nothing written yet", riff(fmt + chunk("data", {}, 0)), true},
        {"placeholder sizes, 0xFFFFFFFF", WavRecording::canonicalHeader(1, 8000, 16, 0xFFFFFFFF) + data,
         true},
        {"the final sizes, written first", whole.left(whole.size() - 2), true},
        {"the RIFF size alone claims more", QByteArray("RIFF") + le32(uint32_t(whole.size())) + whole.mid(8),
         true},
        {"ends inside the format chunk", whole.left(30), true},
        {"ends before the data chunk", riff(fmt), true},
        {"only part of the RIFF tag", QByteArray("RI"), true},
        {"empty", QByteArray(), true},
        // Refused, with its reason, when it is read.
        {"more chunks before the samples than any recorder writes",
         riff(chunk("JUNK", {}).repeated(WavRecording::MaxChunksBeforeData) + fmt + chunk("data", data)),
         false},
        {"another kind of file", QByteArray("ID3\x04 an mp3 with the wrong name, long enough"), false},
        {"RIFF of another form",
         QByteArray("RIFF\xff\xff\xff\xff"
                    "AVI LIST",
                    16),
         false},
        {"RF64, finished", wide, false},
        {"BW64, finished", QByteArray("BW64") + wide.mid(4), false},
        {"RF64, its RIFF size beyond the end",
         wideHeader("RF64", uint64_t(wide.size()), 6) + wideData + trailer, true},
        {"RF64, its data size beyond the end",
         wideHeader("RF64", uint64_t(wide.size() - 8), 100) + wideData + trailer, true},
        {"RF64, its sizes not written yet", wideHeader("RF64", 0, 0) + wideData, true},
        {"RF64, ends inside its ds64 chunk", wide.left(30), true},
        {"only part of the RF64 tag", QByteArray("RF"), true},
        {"RF64 misspelt", QByteArray("RF65") + wide.mid(4), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QBuffer buffer;
        buffer.setData(c.file);
        buffer.open(QIODevice::ReadOnly);
        EXPECT_EQ(WavRecording::headerClaimsMore(buffer), c.claimsMore);
    }
}

TEST(WavRecording, PartsReadFromTheirPosition)
{
    std::vector<int16_t> left;
    QByteArray data;
    for (int i = 0; i < 10; ++i) {
        // The right channel holds the negated value, so a sample taken from the wrong channel
        // shows at once, except in frame 0.
        data += samples16({int16_t(i), int16_t(-i)});
        left.push_back(int16_t(i));
    }
    QBuffer buffer;
    buffer.setData(WavRecording::canonicalHeader(2, 1000, 16, uint32_t(data.size())) + data);
    buffer.open(QIODevice::ReadOnly);
    const WavFormat f = *WavRecording::readFormat(buffer).format;
    // Reused for every read below, so each call has to replace the samples of the one before; the
    // last check, for exactly 3000 samples, would fail if they piled up.
    WavPart part;
    // Frames 3..5; a request of 13 bytes reads past a partial frame that gives no sample.
    ASSERT_TRUE(WavRecording::readPart(buffer, f, 44 + 12, 13, part));
    EXPECT_EQ(std::vector<int16_t>(part.samples.begin(), part.samples.begin() + 3),
              (std::vector<int16_t>{3, 4, 5}));
    EXPECT_EQ(part.samples.size(), 3u + 3000u);
    EXPECT_EQ(part.endPosition, 44 + 25);
    ASSERT_TRUE(WavRecording::readPart(buffer, f, 44 + 12, 12, part));
    EXPECT_EQ(part.endPosition, 44 + 24);
    // From the end position to the end of the data.
    ASSERT_TRUE(WavRecording::readPart(buffer, f, part.endPosition, 0, part));
    EXPECT_EQ(std::vector<int16_t>(part.samples.begin(), part.samples.begin() + 4),
              (std::vector<int16_t>{6, 7, 8, 9}));
    EXPECT_EQ(part.endPosition, f.dataEnd());
    // Beyond the data nothing is read, only the silence.
    ASSERT_TRUE(WavRecording::readPart(buffer, f, f.dataEnd() + 100, 0, part));
    EXPECT_EQ(part.samples.size(), 3000u);
}

TEST(WavRecording, RefusedFilesSayWhy)
{
    struct Case {
        const char *what;
        QByteArray file;
        const char *reason;
    };
    const QByteArray data = chunk("data", samples16({1, 2}));
    // Each file breaks one rule, so the reason names that rule alone. In the JUNK row the format
    // chunk counts as well, which takes the total one past the limit. In the last row the false
    // size leads past the end of the file, so the data chunk behind it is not found.
    const Case cases[] = {
        {"empty", QByteArray(), "not a RIFF/WAVE file"},
        {"text", QByteArray("hello, this is not a recording at all"), "not a RIFF/WAVE file"},
        {"RIFF of another form", QByteArray("RIFF\x04\0\0\0AVI ", 12) + data, "not a RIFF/WAVE file"},
        {"no data", riff(chunk("fmt ", fmtBody(1, 1, 8000, 16))), "no data chunk"},
        {"no format", riff(data), "no format chunk"},
        {"0 channels", riff(chunk("fmt ", fmtBody(1, 0, 8000, 16)) + data), "0 channels (1 to 8 are read)"},
        {"9 channels", riff(chunk("fmt ", fmtBody(1, 9, 8000, 16)) + data), "9 channels (1 to 8 are read)"},
        {"rate 0", riff(chunk("fmt ", fmtBody(1, 1, 0, 16)) + data),
         "a sample rate of 0 Hz (1000 to 384000 Hz are read)"},
        // The decoding library takes nothing under 1 kHz.
        {"rate 800", riff(chunk("fmt ", fmtBody(1, 1, 800, 16)) + data),
         "a sample rate of 800 Hz (1000 to 384000 Hz are read)"},
        {"rate 999", riff(chunk("fmt ", fmtBody(1, 1, 999, 16)) + data),
         "a sample rate of 999 Hz (1000 to 384000 Hz are read)"},
        {"rate too high", riff(chunk("fmt ", fmtBody(1, 1, 384001, 16)) + data),
         "a sample rate of 384001 Hz (1000 to 384000 Hz are read)"},
        {"MP3", riff(chunk("fmt ", fmtBody(0x55, 1, 8000, 16)) + data),
         "unknown sample format 0x0055 (PCM and float are read)"},
        {"12-bit", riff(chunk("fmt ", fmtBody(1, 1, 8000, 12)) + data),
         "12-bit samples (8, 16, 24 and 32 bits are read)"},
        {"64-bit float", riff(chunk("fmt ", fmtBody(3, 1, 8000, 64)) + data),
         "64-bit float samples (32-bit float is read)"},
        {"extensible, unknown GUID", riff(chunk("fmt ", extensibleBody(1, 8000, 16, 1, true)) + data),
         "unknown extensible sample format"},
        {"short format chunk", riff(chunk("fmt ", QByteArray(10, '\1')) + data),
         "the format chunk is too short"},
        {"empty data", riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("data", {})), "no sample data"},
        {"more chunks before the samples than any recorder writes",
         riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) +
              chunk("JUNK", {}).repeated(WavRecording::MaxChunksBeforeData) + data),
         "more than 1000 chunks before its sample data"},
        {"chunk size running past the file",
         riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("JUNK", {}, 0xFFFFFFF0u) + data),
         "no data chunk"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QBuffer buffer;
        buffer.setData(c.file);
        buffer.open(QIODevice::ReadOnly);
        const auto r = WavRecording::readFormat(buffer);
        EXPECT_FALSE(r.format.has_value());
        // Compared word for word, so changing a message in the reader means changing it here.
        EXPECT_EQ(r.error, QString::fromUtf8(c.reason));
    }
}

// A device that hands out at most 5 bytes a read, as a pipe or a network
// file system may, so frames arrive cut in two.
class TrickleDevice : public QBuffer {
public:
    using QBuffer::QBuffer;

protected:
    qint64 readData(char *data, qint64 max) override
    {
        // The limit holds for the header as well, so readFormat too has to put its fields together
        // from short reads.
        return QBuffer::readData(data, std::min<qint64>(max, 5));
    }
};

TEST(WavRecording, ShortReadsStillGiveEveryFrame)
{
    // 24-bit stereo: 6-byte frames, so every read ends inside a frame.
    QByteArray data;
    std::vector<int16_t> left;
    for (int i = 0; i < 50; ++i) {
        // The left sample is 0x10, i, 0xAA from the top byte down and keeps 0x1000 | i, so i = 49
        // gives 0x1031. A frame joined wrongly would bring in 0xAA or a byte of the right channel.
        data += bytes({0xAA, i, 0x10, 0xBB, 0xCC, 0xDD});
        left.push_back(int16_t(0x1000 | i));
    }
    TrickleDevice device;
    device.setData(riff(chunk("fmt ", fmtBody(1, 2, 1000, 24)) + chunk("data", data)));
    device.open(QIODevice::ReadOnly);
    const auto read = WavRecording::readFormat(device);
    ASSERT_TRUE(read.format.has_value()) << read.error.toStdString();
    const WavFormat f = *read.format;
    WavPart part;
    ASSERT_TRUE(WavRecording::readPart(device, f, 0, 0, part));
    EXPECT_EQ(std::vector<int16_t>(part.samples.begin(), part.samples.begin() + 50), left);
    // The exact count shows that no frame was lost or doubled where reads met: 50 samples and 3 s
    // of silence at 1000 Hz.
    EXPECT_EQ(part.samples.size(), 50u + 3000u);
    EXPECT_EQ(part.endPosition, f.dataEnd());
}

TEST(WavRecording, MissingFileIsRefusedNotThrown)
{
    QTemporaryDir dir;
    // This overload takes a path and opens the file itself. The folder is new and empty, so the
    // name cannot exist in it.
    const auto r = WavRecording::readFormat(dir.filePath(QStringLiteral("gone.wav")));
    EXPECT_FALSE(r.format.has_value());
    // Only the beginning is compared, so the test does not depend on the wording of what follows.
    EXPECT_TRUE(r.error.startsWith(QStringLiteral("cannot be opened")));
}

} // namespace
