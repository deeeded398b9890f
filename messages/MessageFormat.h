#pragma once

// The call line (MessageLine) in the five display formats, the date and time
// texts, and the station-first rewrite of the UDXF line. Nothing here keeps
// state; the three settings that shape a line are passed in.

#include <QDateTime>
#include <QString>

#include <cstdint>

// The display formats of the Settings popup "Message Format:".
enum MessageDisplayFormat : int64_t {
    FormatSpace = 0,
    FormatTab1 = 1,
    FormatTab2 = 2,
    FormatUdxf = 3,
    FormatTab3 = 4,
};

struct MessageFormatSettings {
    int64_t msgDisplayFormat = 0; // any value; unknown ones get the space layout without a blank
    bool neatFormatting = false;
    QString loggingQTH;
};

// The date value of a line: the UTC calendar fields of its Unix time.
QDateTime lineDateValue(double unixSeconds);

// 2024-01-02 03:04:05, 2024-01-02 and 03:04:05; empty for an invalid date.
QString OurFormatDate(const QDateTime &d);
QString OurFormatDateOnly(const QDateTime &d);
QString OurFormatTimeOnly(const QDateTime &d);
// "JAN" ... "DEC"; "???" for any other number.
QString GetMonthAbbreviation(int64_t month);

// The call text reordered station first ("XYZ: TO ABC TIS") with the
// callsign annotations turned into plain words.
QString UDXFFix(const QString &message);

// One call as a MessageLine, without a line end. `frequency` is the
// decoder's frequency text as the message path passes it (with its appended
// blank when it has one).
QString OurFormatMessageString(int64_t dec, const QString &frequency, const QDateTime &date, int64_t quality,
                               const QString &message, const MessageFormatSettings &settings);

// Number patterns: "00" style zero padding, "##" (0 prints nothing),
// "#####.0" and "00000.0".
QString formatZeroPadded(int64_t value, int digits);
QString formatHashes(int64_t value);
QString formatNeatFrequency(double value);
QString formatUdxfFrequency(double value);
