#pragma once

// Decode requests that another program sends over the local socket. A
// request is four fields separated by tabs: "DEMOD", the frequency text, the
// start time on the 1904 scale and the recording's path. What the peer sends
// until it is quiet is one request, or several back to back; anything else
// is not a request.

#include "recordings/RecordingFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

struct IpcRequest {
    // As the user would type it in the frequency field, on one line: control
    // and line-separator characters are removed.
    QString frequency;
    // Seconds since 1904-01-01 00:00 UTC; 0 when the field does not begin
    // with a number (the file name then gives the time).
    double startTime = 0;
    // The path as sent, anything after it (a line end too) included.
    QString path;
    // Why the path can name no recording; the request is still answered.
    std::optional<RecordingProblem> pathProblem;
};

inline const QByteArray IpcDemodRequest = QByteArrayLiteral("DEMOD");

// The request the bytes hold; none when they are not exactly one request.
std::optional<IpcRequest> parseIpcRequest(const QByteArray &bytes);

// A peer that sends its next request before the window has read the one
// before finds both in one read, with nothing between them. The requests the
// bytes hold back to back, each as it was sent; the bytes alone when they are
// not two or more whole requests.
QList<QByteArray> splitIpcRequests(const QByteArray &bytes);

// The reply owed for one request taken: DECODE_DONE to the peer that sent
// it, once the decoder that took it has nothing of it left to play.
struct OwedIpcReply {
    int64_t decoder = 0;
    uint64_t peer = 0; // IpcSocket::PeerId
};

// A requested recording, decoded one part after another on one decoder.
struct RequestedRecording {
    uint64_t number = 0; // tells its parts on their way to the library apart
    QString path;
    double startTime = 0; // as requested
    int64_t decoder = 0;
    // As requested: shown in its decoder's frequency field once its first
    // part starts (a file name that carries one takes precedence then), so
    // that the words of a recording still playing there keep theirs.
    std::optional<QString> frequency;
    // Where its next part begins (RecordingParts::choosePart); 0 before the
    // first part and once the last has started.
    int64_t position = 0;
    // Unix seconds when it was accepted: the base of its parts' start times
    // when neither the request nor the file name gives one.
    double acceptedAt = 0;
    // The file its first part was checked in; its later parts are read from it alone.
    std::optional<FileIdentity> file;
};
