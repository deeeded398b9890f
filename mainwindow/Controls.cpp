#include "mainwindow/Controls.h"

#include "app/ExceptionGuard.h"

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QTabBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QWheelEvent>

// ---- TabPanel

TabPanel::TabPanel(QWidget *parent) : QWidget(parent), bar(new QTabBar(this))
{
    bar->setDrawBase(false);
    bar->setExpanding(false);
    connect(bar, &QTabBar::currentChanged, this, [this](int) { showSelected(); });
}

QWidget *TabPanel::insertPage(int index, const QString &caption)
{
    index = std::clamp(index, 0, PanelCount());
    auto *page = new QWidget(this);
    page->setGeometry(rect());
    pages.insert(index, page);
    // Inserting before the selected tab would otherwise move the selection.
    const QSignalBlocker blocker(bar);
    const int selected = bar->currentIndex();
    bar->insertTab(index, caption);
    if (selected >= 0)
        bar->setCurrentIndex(selected >= index ? selected + 1 : selected);
    bar->raise();
    showSelected();
    return page;
}

void TabPanel::setCaption(int index, const QString &caption)
{
    bar->setTabText(index, caption);
}

QString TabPanel::caption(int index) const
{
    return bar->tabText(index);
}

QWidget *TabPanel::page(int index) const
{
    return index >= 0 && index < PanelCount() ? pages.at(index) : nullptr;
}

int TabPanel::pageIndexOf(const QWidget *page) const
{
    for (int i = 0; i < PanelCount(); ++i)
        if (pages.at(i) == page)
            return i;
    return -1;
}

int TabPanel::Value() const
{
    return bar->currentIndex();
}

void TabPanel::setValue(int index)
{
    bar->setCurrentIndex(index);
}

void TabPanel::showSelected()
{
    const int selected = bar->currentIndex();
    for (int i = 0; i < PanelCount(); ++i)
        pages.at(i)->setVisible(i == selected);
    bar->raise();
}

void TabPanel::resizeEvent(QResizeEvent *)
{
    for (QWidget *page : std::as_const(pages))
        page->setGeometry(rect());
    bar->setGeometry(0, 0, width(), bar->sizeHint().height());
}

void TabPanel::paintEvent(QPaintEvent *)
{
    // The frame of the page area, below the tabs.
    QStylePainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    const int top = bar->sizeHint().height() - 1;
    frame.rect = QRect(0, top, width(), height() - top);
    frame.tabBarSize = bar->sizeHint();
    frame.shape = QTabBar::RoundedNorth;
    painter.drawPrimitive(QStyle::PE_FrameTabWidget, frame);
}

// ---- Canvas

Canvas::Canvas(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void Canvas::paintEvent(QPaintEvent *event)
{
    if (!onPaint)
        return;
    QPainter painter(this);
    const QRegion areas = event->region();
    guard::call("Window1.Canvas_Paint", [&] { onPaint(painter, areas); });
}

// ---- DecodeTextArea

DecodeTextArea::DecodeTextArea(QWidget *parent) : QPlainTextEdit(parent)
{
    setProperty(OutputPaneProperty, true);
    // Besides keys, X11's middle-click paste and dropped text would change
    // an editable pane; a read-only one still selects and copies.
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // Nothing here is ever undone; a history of every insertion would only
    // grow with the pane.
    document()->setUndoRedoEnabled(false);
}

void DecodeTextArea::appendLines(const QStringList &lines)
{
    for (const QString &line : lines)
        appendAtEnd(line + u'\n');
}

void DecodeTextArea::appendAtEnd(const QString &text)
{
    QTextDocument *doc = document();
    QTextCursor end(doc);
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    // Text ending in a line end holds one more, empty, block after its lines.
    // The oldest lines leave a batch at a time: taking one off the top at
    // every append would double the cost of appending to a full pane.
    const int excess = doc->blockCount() - 1 - lineLimit;
    if (excess >= TrimBatch) {
        QTextCursor top(doc);
        top.setPosition(doc->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
        top.removeSelectedText();
    }
}

QMimeData *DecodeTextArea::createMimeDataFromSelection() const
{
    // The panes hold plain text. The rich copy a text edit makes besides
    // duplicates the selection as a document, then writes it out as HTML
    // whenever the clipboard is read (a paste, a clipboard manager): for a
    // full pane, over a second of the window's time. The text is the one
    // that copy gave.
    QString text = textCursor().selectedText();
    for (QChar &c : text) {
        switch (c.unicode()) {
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
        case 0xfdd0: // where a frame begins and ends
        case 0xfdd1:
            c = u'\n';
            break;
        case QChar::Nbsp:
            c = u' ';
            break;
        default:
            break;
        }
    }
    auto *data = new QMimeData;
    data->setText(text);
    return data;
}

void DecodeTextArea::setHandlers(KeyHandler key, MenuBuilder build, MenuAction action)
{
    onKey = std::move(key);
    onBuildMenu = std::move(build);
    onMenuAction = std::move(action);
}

bool DecodeTextArea::event(QEvent *e)
{
    // A text edit claims Ctrl+C, Ctrl+A and the like before the window's
    // shortcuts see them; the pane leaves them to the Edit menu instead, which
    // copies or selects on the focused pane.
    if (e->type() == QEvent::ShortcutOverride && onKey) {
        auto *key = static_cast<QKeyEvent *>(e);
        if (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
            e->ignore();
            return true;
        }
    }
    return QPlainTextEdit::event(e);
}

void DecodeTextArea::keyPressEvent(QKeyEvent *event)
{
    bool consumed = false;
    if (onKey)
        guard::call("Window1.TextArea_KeyDown", [&] { consumed = onKey(event->text()); });
    // Tab moves the focus, and moving the cursor or extending the selection
    // changes no text, so these stay possible whatever the handler says.
    static const QKeySequence::StandardKey navigation[] = {
        QKeySequence::MoveToNextChar,        QKeySequence::MoveToPreviousChar,
        QKeySequence::MoveToNextLine,        QKeySequence::MoveToPreviousLine,
        QKeySequence::MoveToNextPage,        QKeySequence::MoveToPreviousPage,
        QKeySequence::MoveToStartOfDocument, QKeySequence::MoveToEndOfDocument,
        QKeySequence::SelectNextChar,        QKeySequence::SelectPreviousChar,
        QKeySequence::SelectNextLine,        QKeySequence::SelectPreviousLine,
        QKeySequence::SelectStartOfDocument, QKeySequence::SelectEndOfDocument};
    bool passes = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    for (const auto key : navigation)
        passes = passes || event->matches(key);
    if (consumed && !passes) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void DecodeTextArea::contextMenuEvent(QContextMenuEvent *event)
{
    if (!onBuildMenu)
        return;
    QMenu menu(this);
    bool show = false;
    guard::call("Window1.TextArea_ConstructContextualMenu",
                [&] { show = onBuildMenu(&menu, event->pos().x(), event->pos().y()); });
    if (!show || menu.isEmpty())
        return;
    QAction *chosen = menu.exec(event->globalPos());
    if (chosen && onMenuAction)
        guard::call("Window1.TextArea_ContextualMenuAction", [&] { onMenuAction(chosen); });
}

// ---- HoverWheelFilter

bool HoverWheelFilter::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
        if (onEnter)
            onEnter();
        break;
    case QEvent::Leave:
        if (onExit)
            onExit();
        break;
    case QEvent::Wheel:
        if (onWheel) {
            auto *wheel = static_cast<QWheelEvent *>(event);
            // Where the desktop reverses the wheel ("natural" scrolling), the
            // deltas come reversed; a value follows the hand, as in Qt's own
            // sliders.
            const int sign = wheel->inverted() ? -1 : 1;
            const int notchesX = wheelX.add(sign * wheel->angleDelta().x());
            const int notchesY = wheelY.add(sign * wheel->angleDelta().y());
            const QPointF at = wheel->position();
            onWheel(static_cast<int>(at.x()), static_cast<int>(at.y()), notchesX, notchesY);
            // The handler alone moves the control; its own wheel handling
            // would move it a second time.
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
