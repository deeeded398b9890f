#pragma once

// The decoder configuration file: UTF-8 text, one value per line, every line
// ended with "\n": the number of decoders n, then each decoder's frequency
// text and sound input name, then the callsign folder (2n + 2 lines). Values
// are kept exactly as they are, spaces included, so a value holding a line
// end cannot be written at all.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace DecoderConfigurationFile {

struct DecoderRecord {
    QString frequency;
    QString device;
};

struct Configuration {
    // The number of decoders the file was saved with; one record each.
    int64_t count = 0;
    std::vector<DecoderRecord> decoders;
    QString callsignFolder;
};

// Far more than 24 decoders with long names and paths need; anything larger
// was chosen by mistake.
constexpr int64_t MaxFileSize = 1 << 20;

struct Encoding {
    QByteArray bytes;
    // Why nothing could be written, naming the value; empty when it can be.
    QString refusal;
};
Encoding encode(const std::vector<DecoderRecord> &decoders, const QString &callsignFolder);

struct Decoding {
    Configuration configuration;
    // Why the file is no configuration; empty when it is one.
    QString refusal;
};
// Checks the whole file before anything is taken from it: line 1 begins
// with a number of at least 1 (its whole part is the count), and at least
// that many records and the folder line follow it. "\r\n" and "\r" end
// lines too, and the last line may lack its end, for a file edited elsewhere.
Decoding decode(const QByteArray &bytes);

// The row a remembered device name selects among the rows of a device popup:
// the last row of that name, or -1 when none bears it.
int lastRowNamed(const QStringList &rows, const QString &name);

} // namespace DecoderConfigurationFile
