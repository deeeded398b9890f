/*
 * Builds the printed call line and supplies the date, time and number texts it shares with the
 * word line. OurFormatMessageString first settles the channel, frequency and quality texts, then
 * the display format picks the layout. The UDXF layout sends the message through UDXFFix and pads
 * the frequency itself. Both frequency formatters go through toTenths, so they round alike and
 * differ only in padding.
 */
#include "messages/MessageFormat.h"

#include "messages/DspTextLine.h"

#include <QStringList>
#include <QTimeZone>

#include <cmath>

namespace {

const QChar Tab = QLatin1Char('\t');

QString removeLineBreaks(QString s)
{
    s.remove(QLatin1Char('\n'));
    s.remove(QLatin1Char('\r'));
    return s;
}

// Every replacement of the formats compares letters without regard to case
// and does not look again at what it put in.
QString &replaceAll(QString &s, const QString &from, const QString &to)
{
    return s.replace(from, to, Qt::CaseInsensitive);
}

bool startsWithWord(const QString &s, const char *word)
{
    return s.startsWith(QLatin1String(word), Qt::CaseInsensitive);
}

// Integer part of a value already rounded to tenths, and its tenth digit.
struct Tenths {
    // Kept apart from the integer text, because -0.3 has the integer part "0", which cannot carry
    // the sign.
    bool negative = false;
    QString integer;
    int tenth = 0;
};

Tenths toTenths(double value)
{
    Tenths t;
    // Rounding once, in tenths, lets a carry reach the integer part: 9.96 becomes 99.6, then 100,
    // which splits into "10" and 0.
    double scaled = std::round(std::fabs(value) * 10.0);
    if (!std::isfinite(scaled))
        scaled = 0;
    // A value that rounds to zero loses its minus, so -0.04 does not print as negative.
    t.negative = value < 0 && scaled != 0;
    const double whole = std::floor(scaled / 10.0);
    t.tenth = static_cast<int>(scaled - whole * 10.0);
    t.integer = QString::number(whole, 'f', 0);
    return t;
}

} // namespace

QDateTime lineDateValue(double unixSeconds)
{
    if (!std::isfinite(unixSeconds))
        return {};
    // floor keeps times before 1970 in their own second: -0.5 belongs to second -1, while a plain
    // cast would give 0. The check above matters because casting NaN or infinity to an integer is
    // undefined.
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(unixSeconds)), QTimeZone::utc());
}

QString formatZeroPadded(int64_t value, int digits)
{
    // Pads the magnitude and adds the sign afterwards, so -5 with two digits gives "-05". A number
    // longer than the width is not cut.
    const QString s = QString::number(value < 0 ? -value : value).rightJustified(digits, QLatin1Char('0'));
    return value < 0 ? QLatin1Char('-') + s : s;
}

QString formatHashes(int64_t value)
{
    return value == 0 ? QString() : QString::number(value);
}

QString formatNeatFrequency(double value)
{
    const Tenths t = toTenths(value);
    // The "#####.0" pattern shows no lone zero before the point: 0.5 prints as ".5" and 0 as ".0".
    const QString integer = t.integer == QLatin1String("0") ? QString() : t.integer;
    return (t.negative ? QStringLiteral("-") : QString()) + integer + QLatin1Char('.') +
           QString::number(t.tenth);
}

QString formatUdxfFrequency(double value)
{
    const Tenths t = toTenths(value);
    return (t.negative ? QStringLiteral("-") : QString()) + t.integer.rightJustified(5, QLatin1Char('0')) +
           QLatin1Char('.') + QString::number(t.tenth);
}

QString OurFormatDate(const QDateTime &d)
{
    if (!d.isValid())
        return {};
    return OurFormatDateOnly(d) + QLatin1Char(' ') + OurFormatTimeOnly(d);
}

QString OurFormatDateOnly(const QDateTime &d)
{
    if (!d.isValid())
        return {};
    const QDate date = d.date();
    return formatZeroPadded(date.year(), 4) + QLatin1Char('-') + formatZeroPadded(date.month(), 2) +
           QLatin1Char('-') + formatZeroPadded(date.day(), 2);
}

QString OurFormatTimeOnly(const QDateTime &d)
{
    if (!d.isValid())
        return {};
    const QTime time = d.time();
    return formatZeroPadded(time.hour(), 2) + QLatin1Char(':') + formatZeroPadded(time.minute(), 2) +
           QLatin1Char(':') + formatZeroPadded(time.second(), 2);
}

QString GetMonthAbbreviation(int64_t month)
{
    static const char *const names[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    if (month < 1 || month > 12)
        return QStringLiteral("???");
    return QString::fromLatin1(names[month - 1]);
}

// Finds the keyword, moves the text after it to the front and puts the keyword at the end. With
// "TO ABC TIS XYZ", before is "TO ABC " and rest is "XYZ", which gives "XYZ: TO ABC  TIS"; the
// last replacement then closes the double blank.
QString UDXFFix(const QString &message)
{
    QString text = message;
    replaceAll(text, QStringLiteral(" { Ambiguous - multiple entries }"), QString());

    QString keyword;
    QString before;
    QString rest;
    bool found = true;
    qsizetype at = -1;
    // The order matters: TO is tried last because a text that starts with "TO " may also hold a
    // TIS or TWAS, and the station after that one must come first.
    if (startsWithWord(text, "TIS ")) {
        keyword = QStringLiteral("TIS");
        rest = text.mid(4);
    } else if (startsWithWord(text, "TWAS ")) {
        keyword = QStringLiteral("TWAS");
        rest = text.mid(5);
    } else if ((at = text.indexOf(QLatin1String(" TWAS "))) >= 0) {
        keyword = QStringLiteral("TWAS");
        before = text.left(at + 1);
        rest = text.mid(at + 6, 9999);
    } else if ((at = text.indexOf(QLatin1String(" TIS "))) >= 0) {
        keyword = QStringLiteral("TIS");
        before = text.left(at + 1);
        rest = text.mid(at + 5, 9999);
    } else if (startsWithWord(text, "TO ")) {
        keyword = QStringLiteral("TO");
        rest = text.mid(3);
    } else {
        found = false;
    }

    if (found) {
        // Cuts the station from its annotation, so that the colon lands right after the station
        // and the note follows the earlier text.
        const QStringList pieces = rest.split(QStringLiteral(" { "));
        text = pieces.at(0) + QStringLiteral(": ") + before;
        if (pieces.size() >= 2)
            text += pieces.at(1);
        text += QLatin1Char(' ') + keyword;
    }

    // Must follow the appended keyword, whose leading blank completes the " } " of an annotation
    // that ended the text.
    replaceAll(text, QStringLiteral(" | "), QStringLiteral(" "));
    replaceAll(text, QStringLiteral(" { "), QStringLiteral(" "));
    replaceAll(text, QStringLiteral(" } "), QStringLiteral(" "));
    replaceAll(text, QStringLiteral(" :"), QStringLiteral(":"));
    replaceAll(text, QStringLiteral("  "), QStringLiteral(" "));
    return text;
}

QString OurFormatMessageString(int64_t dec, const QString &frequency, const QDateTime &date, int64_t quality,
                               const QString &message, const MessageFormatSettings &settings)
{
    const int64_t format = settings.msgDisplayFormat;

    // The frequency number and mode word come from the first two blank-separated fields.
    const QStringList fields = frequency.split(QLatin1Char(' '));
    // frequencyText's appended blank makes even a lone number two fields: "7527.0 " splits into
    // "7527.0" and "". Without any blank the number is 0, the mode is empty and neat formatting is
    // skipped.
    const bool twoFields = fields.size() >= 2;
    const double frequencyNumber = twoFields ? readLeadingNumber(fields.at(0)) : 0.0;
    const QString mode = twoFields ? fields.at(1) : QString();

    QString freqText = frequency;
    if (settings.neatFormatting && twoFields) {
        QString s = formatNeatFrequency(frequencyNumber);
        // Pads to seven characters, so numbers of up to five integer digits line up: "7527.0" gets
        // one blank in front.
        while (s.size() <= 6)
            s.prepend(QLatin1Char(' '));
        freqText = s + (format == FormatTab3 ? Tab : QLatin1Char(' ')) + mode;
    }

    const QString dd = formatZeroPadded(dec + 1, 2);
    const QString q = formatHashes(quality);

    QString text = message;
    switch (format) {
    case FormatSpace:
        return QLatin1Char('[') + dd + QLatin1Char(' ') + freqText + QLatin1Char(' ') + OurFormatDate(date) +
               QLatin1Char(' ') + q + QStringLiteral("] ") + text;
    case FormatTab2:
        replaceAll(text, QStringLiteral(" | "), Tab);
        text = removeLineBreaks(text);
        // The tab formats differ in the message text but share the column layout below. An empty
        // quality still keeps its tab, so the message stays in the same column.
        [[fallthrough]];
    case FormatTab1:
    case FormatTab3:
        if (format == FormatTab3) {
            replaceAll(text, QStringLiteral("TO "), QStringLiteral("TO\t"));
            replaceAll(text, QStringLiteral("TIS "), QStringLiteral("TIS\t"));
            replaceAll(text, QStringLiteral("TWAS "), QStringLiteral("TWAS\t"));
            replaceAll(text, QStringLiteral(" | "), Tab);
            replaceAll(text, QStringLiteral(" { "), Tab);
            replaceAll(text, QStringLiteral(" } "), Tab);
            text = removeLineBreaks(text);
        }
        return dd + Tab + freqText + Tab + OurFormatDateOnly(date) + Tab + OurFormatTimeOnly(date) + Tab + q +
               Tab + text;
    case FormatUdxf: {
        // An invalid date counts as 2000, so the year prints as "00"; the year 0 of a null date
        // would print as "-2000".
        const int64_t year = date.isValid() ? date.date().year() : 2000;
        // Uses the parsed number, not freqText, so neat formatting has no effect here. 2 January
        // 2024 at 03:04 UTC gives "(02JAN24 0304)".
        return formatUdxfFrequency(frequencyNumber) + QLatin1Char(' ') + UDXFFix(text) +
               QStringLiteral(" ALE/") + mode + QStringLiteral(" (") +
               formatZeroPadded(date.date().day(), 2) + GetMonthAbbreviation(date.date().month()) +
               formatZeroPadded(year - 2000, 2) + QLatin1Char(' ') + formatZeroPadded(date.time().hour(), 2) +
               formatZeroPadded(date.time().minute(), 2) + QStringLiteral(") (") + settings.loggingQTH +
               QLatin1Char(')');
    }
    default:
        return QLatin1Char('[') + dd + QLatin1Char(' ') + freqText + OurFormatDate(date) + QLatin1Char(' ') +
               q + QStringLiteral("] ") + text;
    }
}
