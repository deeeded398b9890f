#include "mainwindow/DecoderConfigurationFile.h"

#include "app/NumberText.h"

#include <QStringDecoder>

namespace DecoderConfigurationFile {

namespace {

bool holdsLineEnd(const QString &value)
{
    return value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'));
}

// The value as a message can show it, its line ends made visible.
QString shown(QString value)
{
    value.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    value.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

QString lineEndRefusal(const QString &what, const QString &value)
{
    return QStringLiteral("%1 holds a line break (%2), which a configuration file cannot carry")
        .arg(what, shown(value));
}

// The number the first line begins with, blanks before it allowed, cut to a
// whole number: "2", "+2", "2.5" and "2 decoders" are all 2. None is 0.
int64_t leadingCount(const QString &line)
{
    return NumberText::leadingInteger(line.trimmed());
}

} // namespace

Encoding encode(const std::vector<DecoderRecord> &decoders, const QString &callsignFolder)
{
    Encoding out;
    QString text = QString::number(decoders.size()) + QLatin1Char('\n');
    for (size_t i = 0; i < decoders.size(); ++i) {
        const DecoderRecord &d = decoders[i];
        if (holdsLineEnd(d.frequency)) {
            out.refusal =
                lineEndRefusal(QStringLiteral("The frequency of decoder %1").arg(i + 1), d.frequency);
            return out;
        }
        if (holdsLineEnd(d.device)) {
            out.refusal =
                lineEndRefusal(QStringLiteral("The sound input of decoder %1").arg(i + 1), d.device);
            return out;
        }
        text += d.frequency + QLatin1Char('\n') + d.device + QLatin1Char('\n');
    }
    if (holdsLineEnd(callsignFolder)) {
        out.refusal = lineEndRefusal(QStringLiteral("The callsign folder"), callsignFolder);
        return out;
    }
    text += callsignFolder + QLatin1Char('\n');
    out.bytes = text.toUtf8();
    return out;
}

Decoding decode(const QByteArray &bytes)
{
    Decoding out;
    if (bytes.isEmpty()) {
        out.refusal = QStringLiteral("the file is empty");
        return out;
    }
    if (bytes.size() > MaxFileSize) {
        out.refusal = QStringLiteral("the file is larger than any decoder configuration");
        return out;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    if (utf8.hasError()) {
        out.refusal = QStringLiteral("the file is not UTF-8 text");
        return out;
    }
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // The writer ends every line, but an editor may leave the last one
    // without its end: a line is a line either way, and only the empty piece
    // after a final line end is none.
    if (lines.last().isEmpty())
        lines.removeLast();

    const int64_t count = lines.isEmpty() ? 0 : leadingCount(lines.first());
    if (count < 1) {
        out.refusal = QStringLiteral("its first line is not a number of decoders");
        return out;
    }
    // A count that fits no file of the largest size is refused here, before
    // any line is looked for.
    const int64_t needed = 2 * count + 2;
    if (lines.size() < needed) {
        out.refusal = QStringLiteral("it has %1 lines, and a configuration of %2 decoders has %3")
                          .arg(lines.size())
                          .arg(count)
                          .arg(needed);
        return out;
    }
    Configuration &c = out.configuration;
    c.count = count;
    c.decoders.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        c.decoders.push_back({lines.at(1 + 2 * i), lines.at(2 + 2 * i)});
    c.callsignFolder = lines.at(needed - 1);
    return out;
}

int lastRowNamed(const QStringList &rows, const QString &name)
{
    return static_cast<int>(rows.lastIndexOf(name));
}

} // namespace DecoderConfigurationFile
