#pragma once

// The callsign table: station descriptions keyed by the upper-case callsign.
// Until a callsign file has been loaded there is no table, and a callsign is
// described by itself.

#include <QHash>
#include <QString>

#include <memory>

class CallsignsClass {
public:
    // Replaces the table by an empty one.
    void ClearCallsigns();
    // The description of a call's address text, or the text itself when
    // nothing is known about it.
    QString DescribeCallsign(const QString &text) const;

    bool hasTable() const { return dict != nullptr; }

private:
    std::unique_ptr<QHash<QString, QString>> dict;
};
