#pragma once

// Start time, frequency and mode read from a recording's file name. Two forms
// are understood:
//   A  "7850.0 USB 15-Mar-2021 14.30.05.wav" (or the time as 14:30:05, and
//      underscores standing for the hyphens of the date)
//   B  "rx_2021-03-15T14_30_05_7850_usb.wav", as web receivers name them.

#include <QString>

#include <cstdint>
#include <optional>

struct RecordingFileNameResult {
    uint64_t startTime = 0;   // Unix seconds (UTC); the clock's time when no form matched
    QString frequencyAndMode; // "7850 USB"; empty when no form matched
    bool success = false;
};

namespace RecordingFileName {

// `name` is the file's own name, without its folder; `nowUnixSeconds` is the
// fallback start time.
RecordingFileNameResult parse(const QString &name, uint64_t nowUnixSeconds);

// JAN..DEC in any letter case give 1..12; anything else gives 0.
int monthNumber(const QString &text);

// The number a text begins with: an optional sign, digits and an optional
// decimal fraction. No exponent, hex or infinity is read, and a number with
// more than 15 digits before the point is not read at all, so no value can
// overflow. Empty when the text does not begin with a number.
std::optional<double> leadingNumber(const QString &text);

// The leading number truncated toward zero; 0 when there is none.
int64_t leadingInteger(const QString &text);

// The frequency as the frequency field shows it: no trailing zeros, no point
// when whole.
QString formatFrequency(double frequency);

} // namespace RecordingFileName
