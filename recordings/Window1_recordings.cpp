// The main window's side of recordings: the queue, the File menu's decode and
// abort items, the folder watcher and the IPC requests.

#include "mainwindow/Window1.h"

#include "app/App.h"
#include "app/Dialogs.h"
#include "app/NumberText.h"
#include "dsp/SyslogWindow.h"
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
#include <QTimer>

#include <cerrno>
#include <optional>

namespace {

// A request is a few hundred bytes; a peer that sends more without one is
// cut off rather than let the program's memory grow.
constexpr int64_t IpcRequestLimit = 64 * 1024;
const QByteArray IpcDemodRequest = QByteArrayLiteral("DEMOD");
const QByteArray IpcDecodeDoneMessage = QByteArrayLiteral("DECODE_DONE");

QString fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

double nowUnixSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void appendLines(DecodeTextArea *pane, const QStringList &lines)
{
    for (const QString &line : lines)
        pane->appendAtEnd(line + u'\n');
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
    appendLines(pane, RecordingFile::problemLines(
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

// Text from another program as a single line: control characters removed.
QString singleLine(const QString &text)
{
    QString out;
    for (const QChar c : text)
        if (c.category() != QChar::Other_Control && c.category() != QChar::Separator_Line &&
            c.category() != QChar::Separator_Paragraph)
            out += c;
    return out;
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
    // The format when the caller has just read it: the recording is not opened again.
    std::optional<WavFormat> format;
};

// Everything of a part that is quick happens here, on the GUI thread: the
// checks, the frequency and start time from the name, the pane line. The
// rest goes to the worker. False when the part cannot start, said in a pane.
bool startPart(Window1 &w, const PartStart &s)
{
    const auto decoder = selectedDecoder(w);
    if (!decoder)
        return false;
    // Queue problems go to decoder 1's pane, a requested recording's to its decoder's.
    DecodeTextArea *pane = w.TextAreaDecode(s.origin == PartJob::Origin::Queue ? 0 : *decoder);
    try {
        const RecordingCheck check = s.format ? RecordingCheck{s.format, {}} : RecordingFile::check(s.path);
        if (!check.format) {
            reportProblem(pane, s.path, check.problem);
            return false;
        }
        const WavFormat &format = *check.format;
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
        job.position = position;
        job.bytes = s.bytes;
        job.decoder = *decoder;
        job.lastPart = s.lastPart;
        job.startTime = RecordingParts::partStartTime(format, position, given.value_or(nameStart),
                                                      given || fromName, w.processingFileStartTime);

        if (app().prefsDisplayDecodingFileText)
            appendLines(w.TextAreaDecode(*decoder),
                        {QStringLiteral("Decoding File ") + name + w.filePartString});
        if (format.declaredDataSize && position <= format.dataOffset)
            appendLines(w.TextAreaDecode(*decoder), {dataSizeNote(name, format)});
        handOvers(w).submit(std::move(job));
        return true;
    } catch (const std::exception &e) {
        reportProblem(pane, s.path, RecordingFile::problemOf(e));
        return false;
    }
}

void abortRecordingPart(Window1 &w, int64_t decoder)
{
    app().dsp().AbortAleRecordingDecode(decoder);
    // The part may be playing on another decoder than the selected one: stop
    // it too, or it would play on beside the next part.
    if (w.recordingPartDecoder >= 0 && w.recordingPartDecoder != decoder && w.stillDecodingState != 0)
        app().dsp().AbortAleRecordingDecode(w.recordingPartDecoder);
    // A part still on its way is stopped before it reaches the library.
    if (w.partHandOver)
        w.partHandOver->abandonAll();
    // An aborted recording was not decoded: it is never deleted.
    w.fileToDeleteWhenDoneProcessing.clear();
    w.stillDecodingState = 0;
}

} // namespace

// ---- The queue and the part decoder

void Window1::DecodeNextAudioFile()
{
    if (stillDecodingState != 0 || fileDecodeFiles.isEmpty())
        return;
    // An aborted part still on its way to the library is let finish first.
    if (partHandOver && partHandOver->busy())
        return;
    // A part waits while the Combined page is selected: there is no decoder to play it.
    const auto decoder = selectedDecoder(*this);
    if (!decoder)
        return;
    const QString head = fileDecodeFiles.first();

    // A recording that cannot be decoded leaves the queue with its reason,
    // so those behind it are not held up.
    const RecordingCheck check = RecordingFile::check(head);
    if (!check.format) {
        fileDecodeFiles.removeFirst();
        decodeFilePosition = 0;
        reportProblem(TextAreaDecode(0), head, check.problem);
        return;
    }
    const RecordingPartChoice part = RecordingParts::choosePart(*check.format, decodeFilePosition);
    if (part.newRecording) {
        lastParseResult[size_t(*decoder)] = QString();
        processingFileStartTime = nowUnixSeconds();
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
        fileDecodeFiles.removeFirst();
        decodeFilePosition = 0;
        return;
    }
    decodeFileBytesToRead = part.bytesToRead;
    if (part.lastPart)
        fileDecodeFiles.removeFirst();

    stillDecodingState = 1;
    app().WriteToSyslogWindow(QStringLiteral("stillDecodingState=1"));
    app().WriteToSyslogWindow(QStringLiteral("start audio decode at %1 %2 bytes")
                                  .arg(decodeFilePosition)
                                  .arg(decodeFileBytesToRead));
    const bool started =
        startPart(*this, {head, 0.0, uint64_t(std::max<int64_t>(0, decodeFilePosition)),
                          decodeFileBytesToRead, PartJob::Origin::Queue, part.lastPart, check.format});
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
                              uint64_t bytes)
{
    // A whole recording (an IPC request) bypasses the queue and its
    // handshake: the scheduler waits while any part is on its way.
    const bool whole = position == 0 && bytes == 0;
    const PartJob::Origin origin = whole ? PartJob::Origin::Request : PartJob::Origin::Queue;
    return startPart(*this, {path, startTime, position, bytes, origin, false, std::nullopt});
}

void Window1::RecordingPartHandedOver(const PartJob &job, const PartOutcome &outcome)
{
    if (job.abandoned->load()) {
        // Aborted on its way: if it reached the library all the same, it stops there.
        if (outcome.handedOver)
            app().dsp().AbortAleRecordingDecode(job.decoder);
        return;
    }
    if (outcome.handedOver) {
        recordingPartDecoder = job.decoder;
        stillDecodingState = 2;
        app().WriteToSyslogWindow(QStringLiteral("stillDecodingState=2"));
        if (job.origin == PartJob::Origin::Queue && job.lastPart)
            fileToDeleteWhenDoneProcessing = job.path;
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
    reportProblem(TextAreaDecode(job.decoder), job.path, outcome.problem);
}

bool Window1::RecordingPartStarting(int64_t dec) const
{
    return partHandOver && partHandOver->busyWith(dec);
}

void Window1::FinishRecordingHandOvers()
{
    if (partHandOver)
        partHandOver->finish();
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
    // No other handler of the item exists; the choice is made either way.
    return false;
}

bool Window1::_FileMonitorFileDirectory_Action()
{
    if (folderWatcher.checkingForNewFiles)
        folderWatcher.switchOff();
    else
        BuildInitialCheckFilesArray();
    if (QAction *item = FileMonitorFileDirectory())
        item->setChecked(folderWatcher.checkingForNewFiles);
    return true;
}

bool Window1::BuildInitialCheckFilesArray()
{
    const QString folder = app().prefsWaveMonitorDirectory;
    const FolderWatcher::Snapshot result = folderWatcher.switchOn(folder);
    if (result == FolderWatcher::Snapshot::Taken)
        return true;
    Dialogs::current().message(FolderWatcher::snapshotMessage(result, folder));
    return false;
}

namespace {

void reportSkippedWaveFile(Window1 &w, const QString &path, const RecordingProblem &problem)
{
    appendLines(w.TextAreaDecode(0),
                RecordingFile::problemLines(
                    QDir::toNativeSeparators(path) +
                        QStringLiteral(" cannot be opened, perhaps it is still in use? Skipping."),
                    problem));
}

} // namespace

void Window1::CheckForNewFileTimer_Action(QTimer *)
{
    CheckingForNewFilesLabel->setText(QString());
    const QString status = folderWatcher.tick(
        app().prefsWaveMonitorDirectory, CheckForNewFileTimer->interval(), app().prefsFileWaitTime,
        [this](const QString &path) { AddFoundWaveFile(path); },
        [this](const QString &path, const RecordingProblem &problem) {
            reportSkippedWaveFile(*this, path, problem);
        });
    CheckingForNewFilesLabel->setText(status);
}

void Window1::AddFoundWaveFile(const QString &path)
{
    QFile file;
    if (const auto problem = RecordingFile::openRegular(path, file)) {
        reportSkippedWaveFile(*this, path, *problem);
        return;
    }
    file.close();
    fileDecodeFiles.append(path);
}

// ---- IPC requests

void Window1::ListenOnIpcSocket()
{
    IPCSocket1->Close();
    QString path;
    try {
        path = IpcSocket::standardPath();
    } catch (const IOException &e) {
        logLine(QStringLiteral("IPC: ") + e.message());
        needToConnectIpc = true;
        return;
    }
    diagnose(QStringLiteral("Trying to open IPCSocket ") + path);
    ipcBytesSinceRequest = 0;
    IPCSocket1->setPath(path);
    IPCSocket1->Listen();
}

bool Window1::_EditIPCListen_Action()
{
    ListenOnIpcSocket();
    return true;
}

void Window1::Timer2_Action(QTimer *)
{
    if (!needToConnectIpc)
        return;
    needToConnectIpc = false;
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
    // Until the re-listen, a new peer is refused (and can try again) rather
    // than accepted and then dropped by it.
    IPCSocket1->Close();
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
        IPCSocket1->Close();
        return;
    }
    const QList<QByteArray> fields = bytes.split('\t');
    if (fields.size() != 4 ||
        QString::fromLatin1(fields[0]).compare(QLatin1String(IpcDemodRequest), Qt::CaseInsensitive) != 0) {
        logLine(QStringLiteral("IPC: dropped %1 bytes that are no request (a request is DEMOD, the "
                               "frequency, the start time and the path, separated by tabs)")
                    .arg(bytes.size()));
        return;
    }
    ipcBytesSinceRequest = 0;
    const auto decoder = selectedDecoder(*this);
    if (!decoder) {
        appendLines(combinedTextArea, {QStringLiteral("Cannot decode into the combined display")});
        // Nothing will be decoded for this request: answer it now, so the peer
        // does not wait for ever. A reply still owed for an earlier request
        // follows as usual.
        SendDecodeDoneIpcMessage();
        return;
    }
    const double start = NumberText::leadingNumber(QString::fromLatin1(fields[2])).value_or(0.0);
    TextFieldFrequency(*decoder)->setText(singleLine(QString::fromUtf8(fields[1])));
    const QString path = QFile::decodeName(fields[3]);
    filePartString.clear();
    // Whatever happens to the recording, the peer gets its reply.
    ipcDecoderNumber = *decoder + 1;
    if (!QDir::isAbsolutePath(path))
        reportProblem(TextAreaDecode(*decoder), path, {EINVAL, QStringLiteral("the path is not absolute")});
    else
        DecodeAudioFile(path, 0, start, 0, 0);
}

void Window1::SendDecodeDoneIpcMessage()
{
    IPCSocket1->Write(IpcDecodeDoneMessage);
    IPCSocket1->Flush();
}
