/*
 * Assembles WAV files in memory as little-endian bytes. The number helpers feed the format bodies,
 * chunk() wraps a body in its id and size, and riff() puts the file header before the joined
 * chunks. A test keeps the result in memory or puts it on disk with write().
 */
#pragma once

// Small WAV files built byte by byte, so each test shows the layout it checks.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <optional>
#include <vector>

namespace wavfixture {

inline QByteArray le16(uint16_t v)
{
    QByteArray b(2, '\0');
    qToLittleEndian<uint16_t>(v, b.data());
    return b;
}
inline QByteArray le32(uint32_t v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<uint32_t>(v, b.data());
    return b;
}

inline QByteArray chunk(const char *id, const QByteArray &body, std::optional<uint32_t> sizeField = {})
{
    QByteArray c(id, 4);
    // The declared size can be made to lie, but the padding follows the real length: a 17-byte
    // body takes 26 bytes with its header and pad.
    c += le32(sizeField.value_or(uint32_t(body.size())));
    c += body;
    if (body.size() % 2)
        c += '\0';
    return c;
}

inline QByteArray fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    const uint16_t align = uint16_t(channels * bits / 8);
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

// The extensible format: sub-format code 1 (PCM) or 3 (float) unless `guidTail` is spoilt.
inline QByteArray extensibleBody(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t subFormat,
                                 bool spoilGuid = false)
{
    QByteArray b = fmtBody(0xFFFE, channels, rate, bits);
    b += le16(22) + le16(bits) + le32(0) + le16(subFormat);
    const char tail[] = "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";
    // The length is given because the tail starts with a zero byte, where a C string would end.
    b += QByteArray(tail, 14);
    if (spoilGuid)
        b[b.size() - 1] = 0x72;
    return b;
}

inline QByteArray riff(const QByteArray &chunks)
{
    // The size counts "WAVE" but not the eight bytes before it.
    return QByteArray("RIFF") + le32(uint32_t(4 + chunks.size())) + "WAVE" + chunks;
}

inline QByteArray samples16(const std::vector<int16_t> &v)
{
    QByteArray b;
    for (int16_t s : v)
        b += le16(uint16_t(s));
    return b;
}

inline bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace wavfixture
