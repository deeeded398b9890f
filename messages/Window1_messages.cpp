// The main window's side of the message path: decoded lines into the panes,
// the panes' keys and context menus, clearing and the decode log.

#include "mainwindow/Window1.h"

#include "app/App.h"
#include "app/Dialogs.h"
#include "messages/DecodeLog.h"
#include "messages/DecodeTextProcessor.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>

#include <algorithm>

namespace {

enum PaneMenuRow { SelectAllRow = 1, CopyTextRow = 2, ClearTextRow = 3 };

void addPaneMenuRows(QMenu *base)
{
    if (!base)
        throw NilObjectException(QStringLiteral("No context menu to fill"));
    const std::pair<const char *, int> rows[] = {
        {"Select all", SelectAllRow}, {"Copy text", CopyTextRow}, {"Clear text", ClearTextRow}};
    for (const auto &[caption, number] : rows) {
        QAction *item = base->addAction(QString::fromLatin1(caption));
        item->setData(number);
    }
}

void runPaneMenuRow(DecodeTextArea *area, QAction *item)
{
    if (!area || !item)
        return;
    switch (item->data().toInt()) {
    case SelectAllRow:
        area->selectAll();
        break;
    case CopyTextRow:
        // Only the selection, not the whole pane.
        area->copy();
        break;
    case ClearTextRow:
        area->clear();
        break;
    default:
        break;
    }
}

// The panes and the open log of the main window as the message path's output.
class WindowMessageOutput : public MessageOutput {
public:
    explicit WindowMessageOutput(Window1 &window) : w(window) {}

    void appendToDecoderPane(int64_t dec, const QString &line) override
    {
        w.TextAreaDecode(dec)->appendAtEnd(line);
    }
    void appendToCombinedPane(const QString &line) override { w.combinedTextArea->appendAtEnd(line); }
    void writeToLog(const QString &line) override
    {
        // Handed to the log's own thread: a file that does not answer costs
        // the file lines (counted and told), never the panes or the window.
        if (w.outputLoggingStream)
            w.outputLoggingStream->write(line.toUtf8());
    }
    void scrollPanesToEnd(int64_t dec) override
    {
        app().ScrollTextAreaToEnd(w.TextAreaDecode(dec));
        app().ScrollTextAreaToEnd(w.combinedTextArea);
    }
    void trace(const QString &text) override { app().WriteToSyslogWindow(text); }

private:
    Window1 &w;
};

// Closing does not wait for the file: its last lines, and what it missed,
// follow once it answers.
void closeLogFile(Window1 &w)
{
    w.outputLoggingStream.reset();
}

// What a log tells goes into decoder 1's pane; a log that cannot be opened
// leaves no log open (the lines are not logged).
void toldOfLog(Window1 &w, const DecodeLogRunner::Report &report)
{
    guard::call("Window1.outputLoggingStream", [&] {
        w.TextAreaDecode(0)->appendLines(report.lines);
        if (report.openFailed && w.outputLoggingStream && w.outputLoggingStream->id() == report.log)
            w.outputLoggingStream.reset();
    });
}

// Closes whatever log is open and opens `path` for appending, creating it
// when missing.
void openLogFile(Window1 &w, const QString &path)
{
    closeLogFile(w);
    w.outputLoggingStream =
        w.decodeLogs.open(path, [&w](const DecodeLogRunner::Report &report) { toldOfLog(w, report); });
}

} // namespace

void Window1::ProcessDecodeText(const QString &line, int64_t dec)
{
    // The poll hands each piece over one character per byte.
    const QByteArray bytes = line.toLatin1();
    withMessagePath(dec, [&](DecodeTextProcessor &processor) { processor.ProcessDecodeText(bytes, dec); });
}

void Window1::EndHeldCalls()
{
    for (int64_t dec = 0; dec < numberDecoders; ++dec)
        withMessagePath(dec, [&](DecodeTextProcessor &processor) { processor.EndHeldCall(dec); });
}

void Window1::withMessagePath(int64_t dec, const std::function<void(DecodeTextProcessor &)> &use)
{
    WindowMessageOutput output(*this);
    // Only the end line of the decoder that plays the recording part ends it.
    int64_t *handshake = dec == recordingPartDecoder ? &stillDecodingState : nullptr;
    MessageMemory memory{
        lastMsgType,
        lastMsgTimestamp,
        lastMsg,
        numbersOfWordsRx,
        lastParseResult,
        [this](int64_t d) { return d >= 0 && d <= DecoderSlotBound ? aleParsers[d].get() : nullptr; },
        handshake,
        // Every part the library takes ends with one end line, in the order taken.
        [this](int64_t d) {
            const auto played = std::find_if(partsInLibrary.begin(), partsInLibrary.end(),
                                             [d](const PartInLibrary &p) { return p.decoder == d; });
            if (played != partsInLibrary.end())
                partsInLibrary.erase(played);
        }};
    std::function<QString(const QString &)> describe;
    if (app().callsigns) {
        CallsignsClass *table = app().callsigns.get();
        describe = [table](const QString &text) {
            return table->DescribeCallsigns(text, app().prefsLookupCallsigns, app().prefsMsgDisplayFormat);
        };
    }
    DecodeTextProcessor processor(app(), memory, output, describe);
    use(processor);
}

void Window1::OpenAutoLoggingFile()
{
    if (app().prefsAutoLoggingFilePath.isEmpty() || !app().prefsAutoLog)
        return;
    // A link at the stored path is followed by opening it, on the log's own
    // thread: the path may lie on a share that does not answer.
    openLogFile(*this, app().prefsAutoLoggingFilePath);
}

bool Window1::TextAreaDecode_KeyDown(DecodeTextArea *, const QString &)
{
    return true;
}

bool Window1::combinedTextArea_KeyDown(DecodeTextArea *, const QString &)
{
    return true;
}

bool Window1::TextAreaDecode_ConstructContextualMenu(DecodeTextArea *, QMenu *base, int, int)
{
    addPaneMenuRows(base);
    return true;
}

bool Window1::combinedTextArea_ConstructContextualMenu(DecodeTextArea *, QMenu *base, int, int)
{
    addPaneMenuRows(base);
    return true;
}

bool Window1::TextAreaDecode_ContextualMenuAction(DecodeTextArea *area, QAction *item)
{
    runPaneMenuRow(area, item);
    return true;
}

bool Window1::combinedTextArea_ContextualMenuAction(DecodeTextArea *area, QAction *item)
{
    runPaneMenuRow(area, item);
    return true;
}

bool Window1::_EditClearDecodes_Action()
{
    const int64_t page = TabPanel1->Value();
    if (page == numberDecoders)
        combinedTextArea->clear();
    else if (page >= 0 && page < numberDecoders)
        TextAreaDecode(page)->clear();
    return true;
}

bool Window1::_EditClearAllDecodes_Action()
{
    for (int64_t i = 0; i < numberDecoders; ++i)
        TextAreaDecode(i)->clear();
    combinedTextArea->clear();
    return true;
}

bool Window1::_EditCopyDecodeText_Action()
{
    const int64_t page = TabPanel1->Value();
    if (page >= 0 && page < numberDecoders)
        QApplication::clipboard()->setText(TextAreaDecode(page)->toPlainText());
    return true;
}

bool Window1::_FileStartLogging_Action()
{
    const QString path = Dialogs::current().appendFile(
        QStringLiteral("Select save decodes file"), app().textType.filter(), QStringLiteral("Untitled.txt"));
    if (path.isEmpty())
        return true;
    openLogFile(*this, path);
    return true;
}

bool Window1::_FileStopLogging_Action()
{
    closeLogFile(*this);
    return true;
}
