#include "callsigns/CallsignsClass.h"

void CallsignsClass::ClearCallsigns()
{
    dict = std::make_unique<QHash<QString, QString>>();
}

QString CallsignsClass::DescribeCallsign(const QString &text) const
{
    if (!dict)
        return text;
    const auto found = dict->constFind(text.toUpper());
    return found == dict->constEnd() ? text : found.value();
}
