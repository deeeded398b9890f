/*
 * Reads start time, frequency and mode from a recording's name by splitting it at fixed
 * separators. parse() sets the fallback time, then lets tryFormA() and tryFormB() each try the
 * name. Both collect what they find in a Fields, whose default frequency, mode and date fail
 * passesChecks(), so a piece that is missing there needs no error path of its own. The result is
 * changed in accept() alone, and a form that does not fit leaves it untouched.
 */
#include "recordings/RecordingFileName.h"

#include "app/NumberText.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

#include <cmath>

namespace RecordingFileName {

namespace {

using NumberText::leadingInteger;
using NumberText::leadingNumber;

struct Fields {
    double frequency = 0;
    QString mode;
    int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Stays true unless form A finds a dotted time with another extension; the other paths do not
    // test the extension.
    bool extensionOk = true;
};

bool passesChecks(const Fields &f)
{
    // The day is held to 31 whatever the month, as unixSeconds() carries the excess over. The year
    // limits also keep the time after 1970, so its cast to unsigned is sound.
    return std::isfinite(f.frequency) && f.frequency > 0 && f.year >= 1990 && f.year <= 2200 &&
           f.month >= 1 && f.month <= 12 && f.day >= 1 && f.day <= 31 && f.hour >= 0 && f.hour <= 23 &&
           f.minute >= 0 && f.minute <= 59 && f.second >= 0 && f.second <= 59 &&
           (f.mode == u"LSB" || f.mode == u"USB") && f.extensionOk;
}

// A day past the end of its month (31 April) is carried into the next month,
// the way a calendar date adds days: 31-Apr-2021 is 1 May 2021.
uint64_t unixSeconds(const Fields &f)
{
    // Counted from the first of the month, which exists for each month that passed the checks; a
    // QDate built straight from 31 April would be invalid.
    const QDate date = QDate(int(f.year), int(f.month), 1).addDays(f.day - 1);
    const QDateTime when(date, QTime(int(f.hour), int(f.minute), int(f.second)), Qt::UTC);
    return uint64_t(when.toSecsSinceEpoch());
}

void accept(const Fields &f, RecordingFileNameResult &result)
{
    result.startTime = unixSeconds(f);
    result.success = true;
    result.frequencyAndMode = formatFrequency(f.frequency) + u' ' + f.mode;
}

void tryFormA(const QString &name, RecordingFileNameResult &result)
{
    QString a = name;
    // Done before the split at spaces, so "15_Mar_2021" becomes "15-Mar-2021" and is still one
    // field. A form B name without spaces gives a single field and is refused below.
    a.replace(u'_', u'-');
    const QStringList fields = a.split(u' ');
    if (fields.size() != 4)
        return;
    Fields f;
    f.frequency = leadingNumber(fields[0]).value_or(0);
    f.mode = fields[1].toUpper();
    const QStringList date = fields[2].split(u'-');
    if (date.size() == 3) {
        f.day = leadingInteger(date[0]);
        f.month = monthNumber(date[1]);
        f.year = leadingInteger(date[2]);
    }
    // "14.30.05.wav" gives four pieces, the last being the extension. "14:30:05" has no point,
    // gives one piece, and goes to the colon branch.
    const QStringList dotted = fields[3].split(u'.');
    if (dotted.size() == 4) {
        f.hour = leadingInteger(dotted[0]);
        f.minute = leadingInteger(dotted[1]);
        f.second = leadingInteger(dotted[2]);
        f.extensionOk = dotted[3].toUpper() == u"WAV";
    } else {
        const QStringList colon = fields[3].split(u':');
        if (colon.size() == 3) {
            f.hour = leadingInteger(colon[0]);
            f.minute = leadingInteger(colon[1]);
            f.second = leadingInteger(colon[2]);
        }
    }
    if (passesChecks(f))
        accept(f, result);
}

void tryFormB(const QString &name, RecordingFileNameResult &result)
{
    // "rx_2021-03-15T14_30_05_7850_usb.wav" gives rx, date with hour, minute, second, frequency,
    // and mode with extension. The first piece is not looked at, but an underscore inside it would
    // make seven fields and refuse the name.
    const QStringList fields = name.split(u'_');
    if (fields.size() != 6)
        return;
    Fields f;
    f.frequency = leadingNumber(fields[4]).value_or(0);
    const QStringList modeExt = fields[5].split(u'.');
    if (modeExt.size() == 2)
        f.mode = modeExt[0].toUpper();
    const QStringList date = fields[1].split(u'-');
    if (date.size() == 3) {
        const QStringList dayHour = date[2].split(u'T');
        if (dayHour.size() == 2) {
            f.year = leadingInteger(date[0]);
            f.month = leadingInteger(date[1]);
            f.day = leadingInteger(dayHour[0]);
            f.hour = leadingInteger(dayHour[1]);
        }
    }
    f.minute = leadingInteger(fields[2]);
    f.second = leadingInteger(fields[3]);
    if (passesChecks(f))
        accept(f, result);
}

} // namespace

RecordingFileNameResult parse(const QString &name, uint64_t nowUnixSeconds)
{
    RecordingFileNameResult result;
    result.startTime = nowUnixSeconds;
    tryFormA(name, result);
    // A name that fits both forms takes what form B gives.
    tryFormB(name, result);
    return result;
}

int monthNumber(const QString &text)
{
    static const char *const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const QString upper = text.toUpper();
    for (int i = 0; i < 12; ++i)
        if (upper == QLatin1String(months[i]))
            return i + 1;
    return 0;
}

QString formatFrequency(double frequency)
{
    // Fifteen significant digits hide the rounding of a double: 7850.1 stays "7850.1", and 7850.0
    // becomes "7850".
    return QString::number(frequency, 'g', 15);
}

} // namespace RecordingFileName
