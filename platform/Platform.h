#pragma once

// What only some desktops offer, behind one small interface: keeping the
// machine from sleeping while decoding, revealing a file, and file types for
// the open and save dialogs. Nothing here runs a shell.

#include <QString>

#include <cstdint>
#include <memory>

namespace platform {

// A file type as the open and save dialogs use it.
struct FileType {
    QString Name;       // "WAV File (*.wav)"
    QString MacType;    // classic four-character type code, kept for reference
    QString Extensions; // "wav"
    QString filter() const;
};

// A running activity that keeps the system from idle sleep; ends when destroyed.
class ProcessActivity {
public:
    virtual ~ProcessActivity() = default;
    virtual bool active() const = 0;
    virtual QString reason() const = 0;
};

// Begins an activity through the desktop's inhibit service. Where no session
// bus or service answers, the activity is quietly inactive.
std::unique_ptr<ProcessActivity> beginActivity(uint64_t options, const QString &reason);

// Shows the file in the file manager, or opens its folder when the file
// manager cannot select it. Returns false when neither worked.
bool revealFile(const QString &path);

// "Linux 6.1" style description of the running system.
QString osVersion();

} // namespace platform
