// The main window's side of the message path: decoded lines into the panes,
// the panes' keys and context menus, clearing and the decode log.

#include "mainwindow/Window1.h"

#include "app/App.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMenu>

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

} // namespace

void Window1::ProcessDecodeText(const QString &, int64_t)
{
}

void Window1::OpenAutoLoggingFile()
{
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
    return true;
}

bool Window1::_FileStopLogging_Action()
{
    return true;
}
