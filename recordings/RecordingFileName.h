#pragma once

// Start time, frequency and mode read from a recording's file name. Two forms
// are understood:
//   A  "7850.0 USB 15-Mar-2021 14.30.05.wav" (or the time as 14:30:05, and
//      underscores standing for the hyphens of the date)
//   B  "rx_2021-03-15T14_30_05_7850_usb.wav", as web receivers name them.

#include <QString>

#include <cstdint>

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

// The frequency as the frequency field shows it: no trailing zeros, no point
// when whole.
QString formatFrequency(double frequency);

} // namespace RecordingFileName
