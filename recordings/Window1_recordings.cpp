// The main window's side of recordings: the queue, the File menu's decode and
// abort items, the folder watcher and the IPC requests.

#include "mainwindow/Window1.h"

#include "app/App.h"
#include "app/Dialogs.h"
#include "dsp/SyslogWindow.h"
#include "recordings/IpcRequest.h"
#include "recordings/PartHandOver.h"
#include "recordings/RecordingFileName.h"
#include "recordings/RecordingParts.h"
#include "recordings/WavRecording.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <map>
#include <optional>

namespace {

// A request is a few hundred bytes; a peer that sends more without one is
// cut off rather than let the program's memory grow.
constexpr int64_t IpcRequestLimit = 64 * 1024;
const QByteArray IpcDecodeDoneMessage = QByteArrayLiteral("DECODE_DONE");

QString fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

double nowUnixSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// The decoder whose page is selected; none on the page after the last
// decoder, "Combined".
std::optional<int64_t> selectedDecoder(const Window1 &w)
{
    const int64_t page = w.TabPanel1->Value();
    if (page < 0 || page >= w.numberDecoders)
        return std::nullopt;
    return page;
}

void reportProblem(DecodeTextArea *pane, const QString &path, const RecordingProblem &problem)
{
    pane->appendLines(RecordingFile::problemLines(
        QStringLiteral("Could not decode ") + RecordingFile::visible(path), problem));
}

// A line in the library's log window, where the program notes what it did
// with what other programs sent it.
void logLine(const QString &text)
{
    SyslogWindow::instance()->strBuf << text;
}

// The diagnostic step of each IPC handler: it makes sure the library's log
// is collected from the first IPC action on.
void diagnose(const QString &text)
{
    SyslogWindow::instance()->AddString(text);
}

// Said once, with the recording's first part: its header was never fixed,
// so what the file holds is decoded.
QString dataSizeNote(const QString &name, const WavFormat &format)
{
    return QStringLiteral("The data chunk of %1 declares %2 bytes; reading the %3 bytes the file holds")
        .arg(RecordingFile::visible(name))
        .arg(*format.declaredDataSize)
        .arg(format.dataSize);
}

PartHandOver &handOvers(Window1 &w)
{
    if (!w.partHandOver) {
        DspLibrary *dsp = &app().dsp();
        w.partHandOver = std::make_shared<PartHandOver>(
            [dsp](const std::vector<int16_t> &samples, const PartJob &job) {
                dsp->DecodeAleAudio(int64_t(samples.size()), samples.data(), int64_t(job.format.sampleRate),
                                    job.decoder, job.startTime);
            },
            [&w](const PartJob &job, const PartOutcome &outcome) {
                w.RecordingPartHandedOver(job, outcome);
            });
    }
    return *w.partHandOver;
}

struct PartStart {
    QString path;
    double startTime = 0;
    uint64_t position = 0;
    uint64_t bytes = 0;
    PartJob::Origin origin = PartJob::Origin::Queue;
    bool lastPart = false;
    // The format the worker has just read: the recording is not opened again.
    WavFormat format;
    // The file the recording's first part was checked in; none: the part is
    // read from whatever the path leads to.
    std::optional<FileIdentity> recording;
    // A requested recording's decoder, number and time of acceptance; a
    // queued recording goes to the selected decoder.
    std::optional<int64_t> decoder;
    uint64_t request = 0;
    double processingStart = 0;
    bool scheduled = true;
};

// Everything of a part that is quick happens here, on the GUI thread: the
// checks, the frequency and start time from the name, the pane line. The
// rest goes to the worker. False when the part cannot start, said in a pane.
bool startPart(Window1 &w, const PartStart &s)
{
    const auto decoder = s.decoder ? s.decoder : selectedDecoder(w);
    if (!decoder)
        return false;
    // Queue problems go to decoder 1's pane, a requested recording's to its decoder's.
    DecodeTextArea *pane = w.TextAreaDecode(s.origin == PartJob::Origin::Queue ? 0 : *decoder);
    try {
        const WavFormat &format = s.format;
        const QString name = fileNameOf(s.path);
        app().WriteToSyslogWindow(QStringLiteral("DecodeAudioFile ") + name);

        const int64_t position = int64_t(std::min<uint64_t>(s.position, INT64_MAX));
        if (s.origin == PartJob::Origin::Queue) {
            const RecordingFile::Span span = RecordingFile::partSpan(format, position, s.bytes);
            w.decodeFilePosition = span.to >= format.dataEnd() ? 0 : span.to;
        }

        QString frequencyAndMode;
        bool fromName = false;
        const uint64_t nameStart = w.GetStartTimestampAndMode(name, frequencyAndMode, fromName);
        if (frequencyAndMode.size() > 1)
            w.TextFieldFrequency(*decoder)->setText(frequencyAndMode);
        const auto given = RecordingParts::givenUnixStart(s.startTime);
        PartJob job;
        job.origin = s.origin;
        job.path = s.path;
        job.format = format;
        job.recording = s.recording;
        job.position = position;
        job.bytes = s.bytes;
        job.decoder = *decoder;
        job.lastPart = s.lastPart;
        job.request = s.request;
        job.scheduled = s.scheduled;
        const double processingStart =
            s.origin == PartJob::Origin::Queue ? w.processingFileStartTime : s.processingStart;
        job.startTime = RecordingParts::partStartTime(format, position, given.value_or(nameStart),
                                                      given || fromName, processingStart);

        if (app().prefsDisplayDecodingFileText)
            w.TextAreaDecode(*decoder)->appendLines(
                {QStringLiteral("Decoding File ") + RecordingFile::visible(name) + w.filePartString});
        if (format.declaredDataSize && position <= format.dataOffset)
            w.TextAreaDecode(*decoder)->appendLines({dataSizeNote(name, format)});
        handOvers(w).submit(std::move(job));
        return true;
    } catch (const std::exception &e) {
        reportProblem(pane, s.path, RecordingFile::problemOf(e));
        return false;
    }
}

// Asks the worker for the check of `path`; the answer comes back on the GUI
// thread unless an abort dropped it first.
void askCheck(Window1 &w, const QString &path, std::function<void(const RecordingCheck &)> checked,
              int64_t requestDecoder = -1, uint64_t request = 0)
{
    w.recordingChecks.ask(
        path,
        [checked = std::move(checked)](const RecordingCheck &check) {
            guard::call("Window1.RecordingChecked", [&] { checked(check); });
        },
        requestDecoder, request);
}

// Starts the next part of a requested recording on its decoder, once its
// check is back, and moves its position on to the part after it: 0 once no
// part is left. False when nothing was started: the recording is used up, or
// cannot be decoded (said in its decoder's pane).
bool startRequestedPart(Window1 &w, RequestedRecording &r, const RecordingCheck &check, bool scheduled)
{
    if (!check.format) {
        reportProblem(w.TextAreaDecode(r.decoder), r.path, check.problem);
        r.position = 0;
        return false;
    }
    const WavFormat &format = *check.format;
    const RecordingPartChoice part = RecordingParts::choosePart(format, r.position);
    r.position = 0;
    if (part.newRecording)
        r.file = check.file;
    if (part.action == RecordingPartChoice::Action::NothingLeft)
        return false;
    // The pane line names the part as it would for a queued recording.
    w.filePartString = part.partString;
    if (part.newRecording && r.frequency)
        w.TextFieldFrequency(r.decoder)->setText(*r.frequency);
    PartStart s;
    s.path = r.path;
    s.startTime = r.startTime;
    s.position = uint64_t(std::max<int64_t>(0, part.position));
    s.bytes = part.bytesToRead;
    s.origin = PartJob::Origin::Request;
    s.lastPart = part.lastPart;
    s.format = format;
    s.recording = r.file;
    s.decoder = r.decoder;
    s.request = r.number;
    s.processingStart = r.acceptedAt;
    s.scheduled = scheduled;
    if (!startPart(w, s))
        return false;
    if (!part.lastPart) {
        const RecordingFile::Span span = RecordingFile::partSpan(format, part.position, part.bytesToRead);
        r.position = span.to >= format.dataEnd() ? 0 : span.to;
    }
    return true;
}

// The next part of the oldest requested recording, from an idle handshake,
// which is 1 (starting) while its check is out. An abort meanwhile drops the
// answer, and ends the recording as it ends one whose part has started.
void startNextRequestedPart(Window1 &w)
{
    const RequestedRecording &next = w.requestedRecordings.first();
    w.stillDecodingState = 1;
    w.handshakeDecoder = next.decoder;
    w.queuedRecordingDecoding.clear();
    askCheck(
        w, next.path,
        [&w, number = next.number](const RecordingCheck &check) {
            if (w.requestedRecordings.isEmpty() || w.requestedRecordings.first().number != number) {
                if (w.stillDecodingState == 1)
                    w.stillDecodingState = 0;
                return;
            }
            RequestedRecording r = w.requestedRecordings.first();
            const bool started = startRequestedPart(w, r, check, true);
            if (!started)
                w.stillDecodingState = 0;
            if (r.position > 0)
                w.requestedRecordings.first() = r;
            else
                w.requestedRecordings.removeFirst();
        },
        next.decoder, next.number);
}

// Keeps a requested recording with parts still to start in the order of the
// requests, which is the order the handshake starts them in.
void keepInTurn(Window1 &w, const RequestedRecording &r)
{
    const auto later = std::find_if(w.requestedRecordings.cbegin(), w.requestedRecordings.cend(),
                                    [&r](const RequestedRecording &o) { return o.number > r.number; });
    w.requestedRecordings.insert(later - w.requestedRecordings.cbegin(), r);
}

// Whether a recording requested on `decoder` has a part still to play: in
// the library, on its way there, or still to start.
bool requestUnderWay(const Window1 &w, int64_t decoder)
{
    const auto requestedHere = [decoder](int64_t dec, uint64_t request) {
        return dec == decoder && request != 0;
    };
    if (w.RequestedPartsToCome(decoder))
        return true;
    for (const PartInLibrary &p : w.partsInLibrary)
        if (requestedHere(p.decoder, p.request))
            return true;
    return w.partHandOver && w.partHandOver->carries([&](const PartJob &job) {
        return job.origin == PartJob::Origin::Request && requestedHere(job.decoder, job.request);
    });
}

void endRequestedRecording(Window1 &w, uint64_t number)
{
    w.requestedRecordings.removeIf([number](const RequestedRecording &r) { return r.number == number; });
}

// The peer has left or was dropped: the reply it waited for is owed to
// nobody now. What it asked for is still decoded: it is on the user's
// decoder, in the user's sight.
void forgetIpcReply(Window1 &w)
{
    w.ipcRepliesOwed.clear();
}

// Requested recordings that an abort ends, by number: each is said once.
using EndedRequests = std::map<uint64_t, PartInLibrary>;

void sayEnded(Window1 &w, const EndedRequests &ended)
{
    for (const auto &[number, r] : ended)
        w.TextAreaDecode(r.decoder)->appendLines(
            {QStringLiteral("Aborted: %1 was not decoded to its end").arg(RecordingFile::visible(r.path))});
}

// The library has discarded whatever it held for `decoder`.
EndedRequests takePartsInLibrary(Window1 &w, const QList<int64_t> &decoders)
{
    EndedRequests ended;
    w.partsInLibrary.removeIf([&](const PartInLibrary &p) {
        if (!decoders.contains(p.decoder))
            return false;
        if (p.request != 0)
            ended.emplace(p.request, p);
        return true;
    });
    return ended;
}

void endPartsInLibrary(Window1 &w, int64_t decoder)
{
    sayEnded(w, takePartsInLibrary(w, {decoder}));
}

void abortRecordingPart(Window1 &w, int64_t decoder)
{
    // A decoder that plays something requested is stopped alone: the queue
    // is not the requests', and goes on wherever it plays. Otherwise the
    // queued recording is stopped too, on whichever decoder it was started.
    const bool requestHere =
        w.RequestedPartsToCome(decoder) ||
        std::any_of(w.partsInLibrary.cbegin(), w.partsInLibrary.cend(),
                    [decoder](const PartInLibrary &p) { return p.decoder == decoder && p.request != 0; }) ||
        (w.partHandOver && w.partHandOver->carries([decoder](const PartJob &job) {
            return job.decoder == decoder && job.origin == PartJob::Origin::Request;
        }));
    const bool stopsQueue = !requestHere;
    QList<int64_t> stopped{decoder};
    const auto stop = [&stopped](int64_t dec) {
        if (!stopped.contains(dec))
            stopped.append(dec);
    };
    if (stopsQueue) {
        for (const PartInLibrary &p : w.partsInLibrary)
            if (p.request == 0)
                stop(p.decoder);
        if (w.partHandOver)
            w.partHandOver->carries([&](const PartJob &job) {
                if (job.origin == PartJob::Origin::Queue)
                    stop(job.decoder);
                return false;
            });
    }
    for (const int64_t dec : stopped)
        app().dsp().AbortAleRecordingDecode(dec);

    // Everything of the stopped decoders ends: what the library held, a part
    // still on its way (stopped before it reaches the library), a check
    // still out (its part never starts) and the parts still to come.
    EndedRequests ended = takePartsInLibrary(w, stopped);
    const auto end = [&ended](uint64_t number, int64_t dec, const QString &path) {
        ended.emplace(number, PartInLibrary{dec, number, path});
    };
    if (w.partHandOver)
        for (const PartJob &job :
             w.partHandOver->abandon([&](const PartJob &job) { return stopped.contains(job.decoder); }))
            if (job.origin == PartJob::Origin::Request)
                end(job.request, job.decoder, job.path);
    for (const auto &asked : w.recordingChecks.drop([&](const RecordingCheckRunner::Asked &a) {
             return a.requestDecoder < 0 ? stopsQueue : stopped.contains(a.requestDecoder);
         }))
        if (asked.requestDecoder >= 0)
            end(asked.request, asked.requestDecoder, asked.path);
    w.requestedRecordings.removeIf([&](const RequestedRecording &r) {
        if (!stopped.contains(r.decoder))
            return false;
        end(r.number, r.decoder, r.path);
        return true;
    });
    // Their replies, if still owed, follow when their decoders are idle.
    sayEnded(w, ended);

    if (stopsQueue) {
        // An aborted recording was not decoded: it is never deleted.
        w.fileToDeleteWhenDoneProcessing.clear();
        w.fileToDeleteAsDecoded.reset();
    }
    if (w.stillDecodingState != 0 && stopped.contains(w.handshakeDecoder)) {
        w.stillDecodingState = 0;
        // A part that plays on elsewhere keeps the next one waiting, as it
        // did before the abort: the rest of its requested recording, or the
        // queue's next recording, follows its end line, not at once beside it.
        const uint64_t next = w.requestedRecordings.isEmpty() ? 0 : w.requestedRecordings.first().number;
        for (const PartInLibrary &p : w.partsInLibrary) {
            if (p.request == next) {
                w.stillDecodingState = 3;
                w.recordingPartDecoder = p.decoder;
                w.handshakeDecoder = p.decoder;
            }
        }
    }
}

} // namespace

// ---- The queue and the part decoder

void Window1::DecodeNextAudioFile()
{
    if (stillDecodingState != 0 || (fileDecodeFiles.isEmpty() && requestedRecordings.isEmpty()))
        return;
    // An aborted part still on its way to the library is let finish first;
    // a check still out (its recording may be on a share that stopped
    // answering) is not queued behind.
    if ((partHandOver && partHandOver->busy()) || recordingChecks.busy())
        return;
    // A requested recording is decoded to its end before anything queued.
    if (!requestedRecordings.isEmpty()) {
        startNextRequestedPart(*this);
        return;
    }
    // A part waits while the Combined page is selected: there is no decoder to play it.
    const auto decoder = selectedDecoder(*this);
    if (!decoder)
        return;
    const QString head = fileDecodeFiles.first();
    // The queue waits for the check, the window does not. An answer that
    // finds the queue moved on (an abort, another decoder selected, a
    // request taken first) is dropped, and the next poll asks again.
    askCheck(*this, head, [this, head, decoder](const RecordingCheck &check) {
        if (stillDecodingState != 0 || fileDecodeFiles.isEmpty() || fileDecodeFiles.first() != head ||
            !requestedRecordings.isEmpty() || selectedDecoder(*this) != decoder)
            return;
        QueueHeadChecked(*decoder, check);
    });
}

void Window1::QueueHeadChecked(int64_t decoder, const RecordingCheck &check)
{
    const QString head = fileDecodeFiles.first();
    // A recording that cannot be decoded leaves the queue with its reason,
    // so those behind it are not held up.
    if (!check.format) {
        fileDecodeFiles.removeFirst();
        decodeFilePosition = 0;
        reportProblem(TextAreaDecode(0), head, check.problem);
        return;
    }
    const RecordingPartChoice part = RecordingParts::choosePart(*check.format, decodeFilePosition);
    if (part.newRecording) {
        lastParseResult[size_t(decoder)] = QString();
        processingFileStartTime = nowUnixSeconds();
        queuedRecordingFile = check.file;
        if (!part.lastPart)
            decodeFilePosition = part.position;
    }
    filePartString = part.partString;
    app().WriteToSyslogWindow(
        QStringLiteral("%1 decodeFilePosition: %2  decodeFileBytesToRead: %3")
            .arg(part.newRecording ? QStringLiteral("new file") : QStringLiteral("continuing file"))
            .arg(decodeFilePosition)
            .arg(part.bytesToRead));
    if (part.action == RecordingPartChoice::Action::NothingLeft) {
        fileToDeleteWhenDoneProcessing = head;
        // It held more when its parts were read; as it stands now, it is kept.
        fileToDeleteAsDecoded = queuedRecordingFile;
        fileDecodeFiles.removeFirst();
        decodeFilePosition = 0;
        return;
    }
    decodeFileBytesToRead = part.bytesToRead;
    if (part.lastPart)
        fileDecodeFiles.removeFirst();

    stillDecodingState = 1;
    handshakeDecoder = decoder;
    app().WriteToSyslogWindow(QStringLiteral("stillDecodingState=1"));
    app().WriteToSyslogWindow(QStringLiteral("start audio decode at %1 %2 bytes")
                                  .arg(decodeFilePosition)
                                  .arg(decodeFileBytesToRead));
    queuedRecordingDecoding = head;
    PartStart s;
    s.path = head;
    s.position = uint64_t(std::max<int64_t>(0, decodeFilePosition));
    s.bytes = decodeFileBytesToRead;
    s.lastPart = part.lastPart;
    s.format = *check.format;
    s.recording = queuedRecordingFile;
    const bool started = startPart(*this, s);
    if (!started) {
        // Said why in the pane: the recording leaves the queue and the
        // handshake is free for the next one.
        stillDecodingState = 0;
        if (!part.lastPart && !fileDecodeFiles.isEmpty() && fileDecodeFiles.first() == head)
            fileDecodeFiles.removeFirst();
        decodeFilePosition = 0;
        return;
    }
    // Whatever the last read leaves, the next recording starts at its beginning.
    if (part.lastPart)
        decodeFilePosition = 0;
}

bool Window1::DecodeAudioFile(const QString &path, int64_t, double startTime, uint64_t position,
                              uint64_t bytes, const std::optional<QString> &frequency)
{
    if (position != 0 || bytes != 0) {
        PartStart s;
        s.path = path;
        s.startTime = startTime;
        s.position = position;
        s.bytes = bytes;
        askCheck(*this, path, [this, s](const RecordingCheck &check) mutable {
            if (!check.format) {
                reportProblem(TextAreaDecode(0), s.path, check.problem);
                return;
            }
            s.format = *check.format;
            s.recording = check.file;
            startPart(*this, s);
        });
        return true;
    }
    // A whole recording (an IPC request) starts at once, beside the queue and
    // its handshake; reading it in parts of an hour keeps its memory that of
    // a queued part, whatever its length.
    const auto decoder = selectedDecoder(*this);
    if (!decoder)
        return false;
    RequestedRecording r;
    r.number = ++recordingsRequested;
    r.path = path;
    r.startTime = startTime;
    r.decoder = *decoder;
    r.frequency = frequency;
    r.acceptedAt = nowUnixSeconds();
    // A peer may ask faster than its recordings play (a recorder restarted
    // with a backlog): every first part handed over at once would hold its
    // hour in the library's memory beside the others, until the program is
    // killed for want of it. One asked for behind another on its decoder
    // waits its turn, and the handshake starts it as it starts later parts.
    if (requestUnderWay(*this, r.decoder)) {
        keepInTurn(*this, r);
        return true;
    }
    // Its reply waits for the check as for the parts to come. An abort
    // meanwhile drops the answer: the recording ends before its first part.
    askCheck(
        *this, path,
        [this, r](const RecordingCheck &check) mutable {
            const bool started = startRequestedPart(*this, r, check, false);
            if (started && r.position > 0)
                keepInTurn(*this, r);
        },
        r.decoder, r.number);
    return true;
}

void Window1::RecordingPartHandedOver(const PartJob &job, const PartOutcome &outcome)
{
    if (job.abandoned->load()) {
        // Aborted on its way: if it reached the library all the same, it stops there.
        if (outcome.handedOver) {
            app().dsp().AbortAleRecordingDecode(job.decoder);
            endPartsInLibrary(*this, job.decoder);
        }
        return;
    }
    if (outcome.handedOver) {
        partsInLibrary.append(
            {job.decoder, job.origin == PartJob::Origin::Request ? job.request : 0, job.path});
        recordingPartDecoder = job.decoder;
        handshakeDecoder = job.decoder;
        stillDecodingState = 2;
        app().WriteToSyslogWindow(QStringLiteral("stillDecodingState=2"));
        if (job.origin == PartJob::Origin::Queue && job.lastPart) {
            fileToDeleteWhenDoneProcessing = job.path;
            fileToDeleteAsDecoded = outcome.read;
        }
        return;
    }
    if (job.origin == PartJob::Origin::Queue) {
        reportProblem(TextAreaDecode(0), job.path, outcome.problem);
        stillDecodingState = 0;
        if (!job.lastPart && !fileDecodeFiles.isEmpty() && fileDecodeFiles.first() == job.path)
            fileDecodeFiles.removeFirst();
        decodeFilePosition = 0;
        return;
    }
    // The rest of a requested recording that cannot be read is not tried.
    reportProblem(TextAreaDecode(job.decoder), job.path, outcome.problem);
    endRequestedRecording(*this, job.request);
    if (job.scheduled)
        stillDecodingState = 0;
}

bool Window1::RecordingPartStarting(int64_t dec) const
{
    return partHandOver && partHandOver->busyWith(dec);
}

bool Window1::RequestedPartsToCome(int64_t dec) const
{
    return recordingChecks.checkingFor(dec) ||
           std::any_of(requestedRecordings.cbegin(), requestedRecordings.cend(),
                       [dec](const RequestedRecording &r) { return r.decoder == dec; });
}

void Window1::FinishRecordingHandOvers()
{
    // The library stops next, and a failure of the quit is shown in a modal
    // box whose event loop runs on: a part handed over then would start the
    // library's threads again, writing into display buffers that go with the
    // window. So the hand-over closes even if no part ever used it, and no
    // request is taken that could never be decoded or answered.
    recordingsClosed = true;
    IPCSocket1->Close();
    forgetIpcReply(*this);
    // A check that answers later starts nothing.
    recordingChecks.dropAll();
    handOvers(*this).finish();
}

uint64_t Window1::GetStartTimestampAndMode(const QString &name, QString &frequencyAndMode, bool &success)
{
    const RecordingFileNameResult r = RecordingFileName::parse(
        fileNameOf(name), uint64_t(std::max<int64_t>(0, QDateTime::currentSecsSinceEpoch())));
    frequencyAndMode = r.frequencyAndMode;
    success = r.success;
    return r.startTime;
}

int64_t Window1::GetMonthNumber(const QString &text)
{
    return RecordingFileName::monthNumber(text);
}

// ---- Choosing and aborting recordings

bool Window1::_FileDecodeAudioFile_Action()
{
    if (!selectedDecoder(*this)) {
        Dialogs::current().message(QStringLiteral("Please select a decoder pane"));
        return true;
    }
    const QStringList chosen = Dialogs::current().openFiles(QStringLiteral("Select audio WAVE file(s)"),
                                                            app().wavType.filter(), true);
    fileDecodeFiles += chosen;
    return true;
}

bool Window1::_FileAbortRecordingDecoding_Action()
{
    const auto decoder = selectedDecoder(*this);
    if (!decoder)
        return true;
    abortRecordingPart(*this, *decoder);
    return true;
}

bool Window1::_FileAbortDecodingAllFiles_Action()
{
    const auto decoder = selectedDecoder(*this);
    if (!decoder)
        return true;
    fileDecodeFiles.clear();
    decodeFilePosition = 0;
    abortRecordingPart(*this, *decoder);
    return true;
}

// ---- The folder watcher

bool Window1::_FileSetDirectoryToMonitorForNewFiles_Action()
{
    const QString stored = app().prefsWaveMonitorDirectory;
    const QString chosen =
        Dialogs::current().folder(QStringLiteral("Select directory to monitor for new WAVE recording files"),
                                  stored.size() >= 3 ? stored : QString());
    if (!chosen.isEmpty())
        app().prefsWaveMonitorDirectory = QDir::toNativeSeparators(chosen);
    // Watching a folder whose snapshot was never taken would take every
    // recording it holds as new, and delete them once decoded.
    const bool watching = folderWatcher.checkingForNewFiles() || folderWatcher.switchingOn();
    if (!chosen.isEmpty() && watching &&
        FolderWatcher::folderKey(app().prefsWaveMonitorDirectory) !=
            FolderWatcher::folderKey(folderWatcher.folder()))
        TextAreaDecode(0)->appendLines(
            {QStringLiteral("Still watching %1 for new recordings; %2 is watched once File > Monitor File "
                            "Directory is switched off and on again")
                 .arg(QDir::toNativeSeparators(folderWatcher.folder()), app().prefsWaveMonitorDirectory)});
    // No other handler of the item exists; the choice is made either way.
    return false;
}

namespace {

void reportSkippedWaveFile(Window1 &w, const QString &path, const RecordingProblem &problem)
{
    w.TextAreaDecode(0)->appendLines(RecordingFile::problemLines(
        QDir::toNativeSeparators(path) +
            QStringLiteral(" cannot be opened, perhaps it is still in use? Skipping."),
        problem));
}

// Checked while the snapshot is on its way too: the user asked for watching,
// and choosing the item again gives it up.
void showWatching(Window1 &w)
{
    if (QAction *item = w.FileMonitorFileDirectory())
        item->setChecked(w.folderWatcher.checkingForNewFiles() || w.folderWatcher.switchingOn());
}

} // namespace

bool Window1::_FileMonitorFileDirectory_Action()
{
    // A snapshot still on its way is given up like watching itself.
    if (folderWatcher.checkingForNewFiles() || folderWatcher.switchingOn())
        folderWatcher.switchOff();
    else
        BuildInitialCheckFilesArray();
    showWatching(*this);
    return true;
}

void Window1::BuildInitialCheckFilesArray()
{
    const QString folder = app().prefsWaveMonitorDirectory;
    const QStringList handed = carriedOverNew;
    folderWatcher.switchOn(
        folder,
        [this, folder, handed](FolderWatcher::Snapshot result, const QStringList &left) {
            guard::call("Window1.BuildInitialCheckFilesArray", [&] {
                showWatching(*this);
                if (result != FolderWatcher::Snapshot::Taken) {
                    Dialogs::current().message(FolderWatcher::snapshotMessage(result, folder));
                    return;
                }
                // Those taken up since the snapshot was asked for are handed
                // to the watcher apart (TakeUpRecordingsNotYetDecoded).
                keepCarriedOverLeft(handed, left);
            });
        },
        handed);
}

void Window1::keepCarriedOverLeft(const QStringList &handed, const QStringList &left)
{
    // Untouched since (the usual case, and the list may be hundreds of
    // thousands long): what is left is the list now.
    if (carriedOverNew.constData() == handed.constData() && carriedOverNew.size() == handed.size()) {
        carriedOverNew = left;
        return;
    }
    const QSet<QString> sent(handed.cbegin(), handed.cend());
    const QSet<QString> stay(left.cbegin(), left.cend());
    carriedOverNew.removeIf([&](const QString &path) { return sent.contains(path) && !stay.contains(path); });
}

void Window1::CheckForNewFileTimer_Action(QTimer *)
{
    const auto asked = folderWatcher.tick(
        folderWatcher.folder(), CheckForNewFileTimer->interval(), app().prefsFileWaitTime,
        [this](const std::vector<FolderWatchRunner::Found> &found, const QString &status) {
            guard::call("Window1.CheckForNewFileTimer_Action", [&] {
                for (const FolderWatchRunner::Found &f : found) {
                    if (f.note.isEmpty())
                        AddFoundWaveFile(f.path, f.problem);
                    else
                        TextAreaDecode(0)->appendLines({f.note});
                }
                CheckingForNewFilesLabel->setText(status);
            });
        });
    if (asked == FolderWatchRunner::Tick::Off)
        CheckingForNewFilesLabel->setText(QString());
    else if (asked == FolderWatchRunner::Tick::StillWaiting)
        CheckingForNewFilesLabel->setText(QStringLiteral("Still waiting for %1 to answer")
                                              .arg(QDir::toNativeSeparators(folderWatcher.waitingFor())));
}

PendingRecordings Window1::RecordingsNotYetDecoded(QDeadlineTimer deadline)
{
    PendingRecordings pending;
    QStringList queue = fileDecodeFiles;
    if (stillDecodingState != 0 && !queuedRecordingDecoding.isEmpty()) {
        pending.decoding = {queuedRecordingDecoding};
        // A recording of several parts stays at the head until its last part starts.
        if (!queue.isEmpty() && queue.first() == queuedRecordingDecoding)
            queue.removeFirst();
        queue.prepend(queuedRecordingDecoding);
    }
    pending.queued = queue;
    // Those carried over from earlier runs may be hundreds of thousands, and
    // this is asked every few seconds: only the watcher's few are looked up.
    QStringList watched = carriedOverNew;
    const QStringList found = folderWatcher.notYetTaken(folderWatcher.folder(), deadline);
    if (watched.isEmpty()) {
        watched = found;
    } else if (!found.isEmpty()) {
        QSet<QString> more(found.cbegin(), found.cend());
        for (const QString &path : std::as_const(carriedOverNew))
            more.remove(path);
        for (const QString &path : found)
            if (more.remove(path))
                watched.append(path);
    }
    pending.watched = watched;
    return pending;
}

void Window1::TakeUpRecordingsNotYetDecoded(const PendingRecordings &pending, const QStringList &problems)
{
    QStringList lines = problems;
    if (!pending.queued.isEmpty()) {
        // Taken up off the window's thread, they may come once the queue has
        // moved: ahead of what this run queued, but behind a recording whose
        // later parts are still to come, since those follow the queue's head.
        const qsizetype at = decodeFilePosition != 0 && !fileDecodeFiles.isEmpty() ? 1 : 0;
        fileDecodeFiles = fileDecodeFiles.mid(0, at) + pending.queued + fileDecodeFiles.mid(at);
        lines << QStringLiteral("%1 recording(s) left in the queue when the program last ended are queued again")
                     .arg(pending.queued.size());
        for (const QString &path : pending.decoding)
            lines << QStringLiteral("%1 was being decoded then; it is decoded again from its start")
                         .arg(QDir::toNativeSeparators(path));
    }
    if (!pending.watched.isEmpty()) {
        // The lists' own are unique already (there may be hundreds of thousands).
        const bool hadSome = !carriedOverNew.isEmpty();
        carriedOverNew += pending.watched;
        if (hadSome)
            carriedOverNew.removeDuplicates();
        // Watching may have started before they were read: its snapshot took
        // those of its folder as seen, and the watcher is told to take them
        // as new after all (it finds which lie in its folder, off this thread).
        const QStringList handed = carriedOverNew;
        const bool watching = folderWatcher.takeAsNew(handed, [this, handed](const QStringList &left) {
            guard::call("Window1.TakeUpRecordingsNotYetDecoded", [&] { keepCarriedOverLeft(handed, left); });
        });
        if (watching) {
            lines << QStringLiteral("%1 recording(s) found new in a watched folder and not yet decoded when the "
                                    "program last ended are taken as new recordings: those of the watched "
                                    "folder now, the others once File > Monitor File Directory watches "
                                    "their folder")
                         .arg(pending.watched.size());
        } else {
            lines << QStringLiteral("%1 recording(s) found new in a watched folder and not yet decoded when the "
                                    "program last ended are taken once File > Monitor File Directory watches "
                                    "their folder again")
                         .arg(pending.watched.size());
        }
    }
    if (!lines.isEmpty())
        TextAreaDecode(0)->appendLines(lines);
}

void Window1::AddFoundWaveFile(const QString &path, const std::optional<RecordingProblem> &problem)
{
    if (problem)
        reportSkippedWaveFile(*this, path, *problem);
    else
        fileDecodeFiles.append(path);
}

// ---- IPC requests

void Window1::ListenOnIpcSocket(bool sayRefusal)
{
    IPCSocket1->Close();
    forgetIpcReply(*this);
    if (recordingsClosed)
        return;
    // Started from cron or a service, the program may find no runtime folder,
    // or one too deep for a socket's path: the log is never shown, so the
    // user learns in sight that requests are not taken.
    const auto sayOnce = [this, sayRefusal](const QString &why) {
        if (!sayRefusal || ipcListenRefusalShown)
            return;
        ipcListenRefusalShown = true;
        TextAreaDecode(0)->appendLines({QStringLiteral("IPC: ") + why +
                                        QStringLiteral(". Requests from other programs are not taken; trying "
                                                       "again every 5 seconds.")});
    };
    QString path;
    try {
        path = IpcSocket::standardPath();
    } catch (const IOException &e) {
        logLine(QStringLiteral("IPC: ") + e.message());
        needToConnectIpc = true;
        sayOnce(e.message());
        return;
    }
    diagnose(QStringLiteral("Trying to open IPCSocket ") + path);
    ipcBytesSinceRequest = 0;
    IPCSocket1->setPath(path);
    IPCSocket1->Listen();
    if (!IPCSocket1->IsListening()) {
        // Another copy holding the name was told of by the error handler already.
        sayOnce(IPCSocket1->ListenRefusal());
    } else if (ipcListenRefusalShown) {
        ipcListenRefusalShown = false;
        TextAreaDecode(0)->appendLines({QStringLiteral("IPC: listening on %1 now").arg(path)});
    }
}

bool Window1::_EditIPCListen_Action()
{
    // Asked for by the user: the answer is given again, even if said before.
    ipcListenRefusalShown = false;
    ListenOnIpcSocket();
    return true;
}

void Window1::Timer2_Action(QTimer *)
{
    if (hasApp())
        app().KeepRecordingsNotYetDecoded();
    // A socket that takes no connections any more is listened on again, once
    // no peer is served on it: a peer connected before still gets its reply.
    // Either another program removed its file, or Qt gave it up when it could
    // not accept a connection (no descriptor was left for it).
    const QString lost = IPCSocket1->ListeningLost();
    if ((!lost.isEmpty() || IPCSocket1->SocketFileGone()) && !IPCSocket1->IsConnected()) {
        const QString path = IPCSocket1->Path();
        const QString what = lost.isEmpty() ? QStringLiteral("was removed by another program")
                                            : QStringLiteral("stopped taking connections (%1)").arg(lost);
        if (!lost.isEmpty())
            logLine(QStringLiteral("IPC: the socket %1 %2").arg(path, what));
        ListenOnIpcSocket(false);
        if (IPCSocket1->IsListening()) {
            // The runtime folder may have changed meanwhile.
            TextAreaDecode(0)->appendLines(
                {IPCSocket1->Path() == path
                     ? QStringLiteral("IPC: the socket %1 %2; listening on it again").arg(path, what)
                     : QStringLiteral("IPC: the socket %1 %2; listening on %3 now")
                           .arg(path, what, IPCSocket1->Path())});
        } else if (!ipcListenRefusalShown) {
            // Said once; the retries every 5 seconds go to the log, and
            // the pane says when listening works again.
            ipcListenRefusalShown = true;
            TextAreaDecode(0)->appendLines(
                {QStringLiteral("IPC: the socket %1 %2 and cannot be %3 again for now (see the log); "
                                "trying every 5 seconds")
                     .arg(path, what,
                          lost.isEmpty() ? QStringLiteral("made") : QStringLiteral("listened on"))});
        }
        return;
    }
    if (!needToConnectIpc)
        return;
    needToConnectIpc = false;
    // A peer that left does not stop the listening: listening anew would
    // drop whoever connected since.
    if (IPCSocket1->IsListening())
        return;
    ListenOnIpcSocket();
}

void Window1::IPCSocket1_Connected(IpcSocket *)
{
    diagnose(QStringLiteral("IPCSocket1 connected"));
    ipcBytesSinceRequest = 0;
}

void Window1::IPCSocket1_Error(IpcSocket *, const QString &error)
{
    diagnose(QStringLiteral("IPCSocket1 error: ") + error);
    logLine(QStringLiteral("IPC: ") + error);
    needToConnectIpc = true;
    // Another copy of the program takes the requests: the user learns that
    // this one does not, in sight rather than in the hidden log.
    if (IPCSocket1->NameInUse() && !ipcListenRefusalShown) {
        ipcListenRefusalShown = true;
        TextAreaDecode(0)->appendLines(
            {QStringLiteral("IPC: ") + error +
             QStringLiteral(". Requests go to that program; this copy listens once it stops.")});
    }
    // Closing the socket would drop the peers that connected in the meantime
    // (the system has already accepted them): only the peer goes, and the next
    // is taken at once.
    // A socket given up by Qt is kept until the 5 s timer listens anew and
    // says why.
    if (IPCSocket1->IsListening() || !IPCSocket1->ListeningLost().isEmpty())
        IPCSocket1->ClosePeer();
    else
        IPCSocket1->Close();
    forgetIpcReply(*this);
}

void Window1::IPCSocket1_DataAvailable(IpcSocket *)
{
    diagnose(QStringLiteral("IPCSocket1 data available: %1 bytes").arg(IPCSocket1->BytesAvailable()));
    const QByteArray bytes = IPCSocket1->ReadAll();
    ipcBytesSinceRequest += bytes.size();
    if (ipcBytesSinceRequest > IpcRequestLimit) {
        logLine(QStringLiteral("IPC: the peer sent %1 bytes without a complete request and was disconnected")
                    .arg(ipcBytesSinceRequest));
        ipcBytesSinceRequest = 0;
        needToConnectIpc = true;
        IPCSocket1->ClosePeer();
        forgetIpcReply(*this);
        return;
    }
    for (const QByteArray &sent : splitIpcRequests(bytes)) {
        const std::optional<IpcRequest> request = parseIpcRequest(sent);
        if (!request) {
            logLine(QStringLiteral("IPC: dropped %1 bytes that are no request (a request is DEMOD, the "
                                   "frequency, the start time and the path, separated by tabs)")
                        .arg(sent.size()));
            continue;
        }
        ipcBytesSinceRequest = 0;
        TakeIpcRequest(*request);
    }
}

void Window1::TakeIpcRequest(const IpcRequest &request)
{
    const uint64_t peer = IPCSocket1->PeerId();
    const auto decoder = selectedDecoder(*this);
    if (!decoder) {
        combinedTextArea->appendLines({QStringLiteral("Cannot decode into the combined display")});
        // Nothing will be decoded for this request: answer it now, so the peer
        // does not wait for ever. A reply still owed for an earlier request
        // follows as usual.
        IPCSocket1->Write(peer, IpcDecodeDoneMessage);
        IPCSocket1->Flush();
        return;
    }
    // The frequency goes to the field as the recording starts: one requested
    // earlier may still play on that decoder, its words to come labelled with it.
    if (!requestUnderWay(*this, *decoder))
        TextFieldFrequency(*decoder)->setText(request.frequency);
    filePartString.clear();
    // Whatever happens to the recording, the peer gets its reply.
    ipcRepliesOwed.append({*decoder, peer});
    if (request.pathProblem)
        reportProblem(TextAreaDecode(*decoder), request.path, *request.pathProblem);
    else
        DecodeAudioFile(request.path, 0, request.startTime, 0, 0, request.frequency);
}

void Window1::SendDecodeDoneIpcMessage(int64_t dec)
{
    bool written = false;
    for (qsizetype i = 0; i < ipcRepliesOwed.size();) {
        if (ipcRepliesOwed[i].decoder != dec) {
            ++i;
            continue;
        }
        // Only to the peer that asked: another that has connected since is owed nothing.
        IPCSocket1->Write(ipcRepliesOwed[i].peer, IpcDecodeDoneMessage);
        ipcRepliesOwed.removeAt(i);
        written = true;
    }
    if (written)
        IPCSocket1->Flush();
}
