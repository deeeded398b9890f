#pragma once

// The window-free parts of the decoder poll and the library log window:
// the title clock, the playback status blocks, the packet counter text and
// the check of a saved log-window geometry against the screens.

#include <QList>
#include <QRect>
#include <QString>
#include <QTime>

#include <cstdint>
#include <optional>

// The decoder poll's window title: "Vantrel ALE 07:05:09 UTC", plus
// " IPC Connected" while a client is connected.
QString pollWindowTitle(const QTime &utc, bool ipcConnected);

constexpr int AleStatusBlockSize = 32;
constexpr int BackgroundThreadBufferSize = 1024;
constexpr int SyslogTextBufferSize = 1100000;
constexpr int64_t VolumeLevelMax = 32767;
// Notices about a decoder's sound input taken at each poll: a flood cannot
// hold up the window, and the rest come at the next polls.
constexpr int MaxInputNoticesPerPoll = 8;

// A signed 32-bit little-endian integer at the start of a status block.
int32_t readStatusBlockValue(const uint8_t *block);

// "Recording playback: 25%": the share of total that progress has reached,
// to the nearest whole percent (no digits at all below one half).
QString playbackStatusText(int32_t total, int32_t progress);

// "Good: 9   Bad: 1   90%".
QString goodBadPacketsText(int64_t good, int64_t bad);

// The library's log text in a buffer it filled: the bytes up to the first 0,
// never past the buffer's end.
QString syslogText(const char *buffer, size_t size);

// Which parts of a saved window geometry to apply. Nothing applies when the
// width or height is 0 or the corner lies outside the screens (with a margin
// of 100 pixels); otherwise each value applies only when it is plausible.
struct SavedGeometry {
    std::optional<int> left;
    std::optional<int> top;
    std::optional<int> width;
    std::optional<int> height;
};
std::optional<SavedGeometry> savedGeometryToApply(int64_t x, int64_t y, int64_t w, int64_t h,
                                                  const QList<QRect> &screens);
