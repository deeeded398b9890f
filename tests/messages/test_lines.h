#pragma once

// Builds the 18-byte lines the decoding library delivers.

#include <QByteArray>
#include <QString>

#include <ostream>

#include <string>

// time: 12 characters, code: 1, word: 3, quality: 2.
inline QByteArray dspLine(const std::string &time, char code, const std::string &word,
                          const std::string &quality)
{
    std::string t = time;
    t.resize(12, ' ');
    std::string w = word;
    w.resize(3, ' ');
    std::string q = quality;
    q.resize(2, ' ');
    return QByteArray::fromStdString(t + code + w + q);
}

// 2024-01-02 03:04:05 UTC
constexpr long long T0 = 1704164645;

inline QByteArray dspLineAt(long long unixSeconds, char code, const std::string &word,
                            const std::string &quality)
{
    return dspLine(std::to_string(unixSeconds), code, word, quality);
}

// Readable QStrings in gtest failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
