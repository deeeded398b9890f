// The main window's side of recordings: the queue, the File menu's decode and
// abort items, the folder watcher and the IPC requests.

#include "mainwindow/Window1.h"

#include "app/App.h"
#include "app/Dialogs.h"
#include "recordings/RecordingFileName.h"
#include "recordings/RecordingParts.h"
#include "recordings/WavRecording.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

#include <optional>

bool Window1::_FileSetDirectoryToMonitorForNewFiles_Action()
{
    return true;
}

bool Window1::_FileMonitorFileDirectory_Action()
{
    return true;
}

bool Window1::_EditIPCListen_Action()
{
    return true;
}

void Window1::CheckForNewFileTimer_Action(QTimer *)
{
}

void Window1::Timer2_Action(QTimer *)
{
}

void Window1::IPCSocket1_DataAvailable(IpcSocket *)
{
}

void Window1::IPCSocket1_Connected(IpcSocket *)
{
}

void Window1::IPCSocket1_Error(IpcSocket *, const QString &)
{
}

void Window1::SendDecodeDoneIpcMessage()
{
}

void Window1::BuildInitialCheckFilesArray()
{
}

void Window1::AddFoundWaveFile(const QString &)
{
}

namespace {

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

void reportRecordingError(const Window1 &w, const QString &path, const QString &what)
{
    w.TextAreaDecode(0)->appendAtEnd(QStringLiteral("Error: could not decode %1: %2\n").arg(path, what));
}

void abortRecordingPart(Window1 &w, int64_t decoder)
{
    app().dsp().AbortAleRecordingDecode(decoder);
    // The part may be playing on another decoder than the selected one: stop
    // it too, or it would play on beside the next part.
    if (w.recordingPartDecoder >= 0 && w.recordingPartDecoder != decoder && w.stillDecodingState != 0)
        app().dsp().AbortAleRecordingDecode(w.recordingPartDecoder);
    w.stillDecodingState = 0;
}

} // namespace

void Window1::DecodeNextAudioFile()
{
    if (stillDecodingState != 0 || fileDecodeFiles.isEmpty())
        return;
    // A part waits while the Combined page is selected: there is no decoder to play it.
    const auto decoder = selectedDecoder(*this);
    if (!decoder)
        return;
    const QString head = fileDecodeFiles.first();

    // A recording that cannot be decoded leaves the queue, so those behind it are not held up.
    const auto drop = [&](const QString &why) {
        fileDecodeFiles.removeFirst();
        decodeFilePosition = 0;
        if (!why.isEmpty())
            reportRecordingError(*this, head, why);
    };
    const QFileInfo info(head);
    if (!info.isFile())
        return drop(QStringLiteral("the file no longer exists"));
    if (info.size() < WavRecording::MinAudioFileBytes)
        return drop({});
    const WavFormatResult read = WavRecording::readFormat(head);
    if (!read.format)
        return drop(read.error);
    const WavFormat &format = *read.format;

    const RecordingPartChoice part = RecordingParts::choosePart(format, decodeFilePosition);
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
    DecodeAudioFile(head, 0, 0.0, uint64_t(std::max<int64_t>(0, decodeFilePosition)), decodeFileBytesToRead);

    if (stillDecodingState == 1) {
        // The part decoder handed nothing on and has said why: the recording
        // leaves the queue and the handshake is free for the next one.
        stillDecodingState = 0;
        if (!part.lastPart && !fileDecodeFiles.isEmpty() && fileDecodeFiles.first() == head)
            fileDecodeFiles.removeFirst();
        decodeFilePosition = 0;
        return;
    }
    if (part.lastPart) {
        fileToDeleteWhenDoneProcessing = head;
        // Whatever the last read left, the next recording starts at its beginning.
        decodeFilePosition = 0;
    }
}

void Window1::DecodeAudioFile(const QString &path, int64_t, double startTime, uint64_t position,
                              uint64_t bytes)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() < WavRecording::MinAudioFileBytes)
        return;
    const auto decoder = selectedDecoder(*this);
    if (!decoder)
        return;
    app().WriteToSyslogWindow(QStringLiteral("DecodeAudioFile ") + info.fileName());

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return reportRecordingError(*this, path,
                                    QStringLiteral("cannot be opened (%1)").arg(file.errorString()));
    const WavFormatResult read = WavRecording::readFormat(file);
    if (!read.format)
        return reportRecordingError(*this, path, read.error);
    const WavFormat &format = *read.format;
    WavPart part;
    QString readError;
    if (!WavRecording::readPart(file, format, int64_t(std::min<uint64_t>(position, INT64_MAX)), bytes, part,
                                &readError))
        return reportRecordingError(*this, path, readError);
    file.close();
    // A whole-file decode (an IPC request) is no part of the queue and leaves
    // the queue's position as it is.
    if (bytes > 0 || position > 0)
        decodeFilePosition = part.endPosition >= format.dataEnd() ? 0 : part.endPosition;

    QString frequencyAndMode;
    bool fromName = false;
    const uint64_t nameStart = GetStartTimestampAndMode(info.fileName(), frequencyAndMode, fromName);
    if (frequencyAndMode.size() > 1)
        TextFieldFrequency(*decoder)->setText(frequencyAndMode);
    const auto given = RecordingParts::givenUnixStart(startTime);
    const uint64_t start =
        RecordingParts::partStartTime(format, int64_t(std::min<uint64_t>(position, INT64_MAX)),
                                      given.value_or(nameStart), given || fromName, processingFileStartTime);

    if (app().prefsDisplayDecodingFileText)
        TextAreaDecode(*decoder)->appendAtEnd(QStringLiteral("Decoding File ") + info.fileName() +
                                              filePartString + u'\n');
    app().dsp().DecodeAleAudio(int64_t(part.samples.size()), part.samples.data(), int64_t(format.sampleRate),
                               *decoder, start);
    recordingPartDecoder = *decoder;
    stillDecodingState = 2;
    app().WriteToSyslogWindow(QStringLiteral("stillDecodingState=2"));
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
