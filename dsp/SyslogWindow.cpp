/*
 * Keeps a single log window that polls the decoding library for text and remembers its own
 * geometry in the application object. The first instance() call builds the window, ties its life
 * to the application object and applies the saved geometry. From then on the timer drives the
 * work: each tick fetches the library's text, appends it and any waiting lines, and scrolls to the
 * end if something was added. Move and resize events write the geometry back for the next opening.
 */
#include "dsp/SyslogWindow.h"

#include "app/App.h"
#include "app/ExceptionGuard.h"
#include "dsp/DecoderPoll.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTextCursor>
#include <QTimer>

#include <vector>

namespace {
// A QPointer turns null by itself when the window is deleted, so exists() then answers false and
// no dangling pointer remains.
QPointer<SyslogWindow> theWindow;
}

SyslogWindow *SyslogWindow::instance()
{
    if (!theWindow) {
        theWindow = new SyslogWindow();
        // The window belongs to the run of the application object.
        QObject::connect(&app(), &QObject::destroyed, theWindow.data(), [w = theWindow.data()] { delete w; });
        theWindow->Event_Open();
    }
    return theWindow;
}

bool SyslogWindow::exists()
{
    return !theWindow.isNull();
}

SyslogWindow::SyslogWindow() : QWidget(nullptr, Qt::Window)
{
    setWindowTitle(QStringLiteral("SysLog"));
    resize(600, 400);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    setWindowFlag(Qt::WindowFullscreenButtonHint, false);

    TextArea1 = new QPlainTextEdit(this);
    TextArea1->setObjectName(QStringLiteral("TextArea1"));
    TextArea1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    TextArea1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TextArea1->setTabChangesFocus(true);
    // Past this limit the document drops lines from its top as new ones are appended.
    TextArea1->setMaximumBlockCount(SyslogMaxLines);
    QPalette palette = TextArea1->palette();
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    TextArea1->setPalette(palette);
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TextArea1, 0, 0);

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this,
            guarded("SyslogWindow.Timer1", [this] { Timer1_Action(Timer1); }));
    Timer1->start();
}

void SyslogWindow::Event_Open()
{
    SetOurPositionFromSaved();
}

void SyslogWindow::AddString(const QString &)
{
    hide();
}

void SyslogWindow::AddStringBuffered(const QString &s)
{
    AddString(s);
}

void SyslogWindow::Timer1_Action(QTimer *)
{
    // The buffer is zeroed on each tick, so a call that writes nothing reads as empty text. At
    // over a megabyte it belongs on the heap, not the stack.
    std::vector<char> buffer(SyslogTextBufferSize, 0);
    app().dsp().get_syslog_text(buffer.data());
    const QString text = syslogText(buffer.data(), buffer.size());

    bool appended = false;
    // A cursor of its own on the document leaves the widget's visible cursor and selection where
    // they are.
    QTextCursor cursor(TextArea1->document());
    cursor.movePosition(QTextCursor::End);
    // A text of a single character, such as a lone line end, is not appended.
    if (text.size() > 1) {
        cursor.insertText(text);
        appended = true;
    }
    while (!strBuf.isEmpty()) {
        cursor.insertText(strBuf.takeFirst() + QLatin1Char('\n'));
        appended = true;
    }
    if (appended)
        app().ScrollTextAreaToEnd(TextArea1);
}

void SyslogWindow::SetOurPositionFromSaved()
{
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.append(screen->geometry());
    const std::optional<SavedGeometry> g = savedGeometryToApply(
        app().debugSavedXPos, app().debugSavedYPos, app().debugSavedWidth, app().debugSavedHeight, screens);
    if (!g)
        return;
    // Starting from the current position lets a coordinate that was not plausible keep its present
    // value. The size works likewise: a saved 90 by 500 on a new window gives 600 by 500.
    QPoint corner = pos();
    if (g->left)
        corner.setX(*g->left);
    if (g->top)
        corner.setY(*g->top);
    move(corner);
    resize(g->width.value_or(width()), g->height.value_or(height()));
}

void SyslogWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    guard::call("SyslogWindow.Moved", [this] { Event_Moved(); });
}

void SyslogWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    guard::call("SyslogWindow.Resized", [this] { Event_Resized(); });
}

void SyslogWindow::Event_Moved()
{
    // x() and y() include the window frame, as move() expects on restoring; width() and height()
    // leave it out, as resize() does.
    app().debugSavedXPos = x();
    app().debugSavedYPos = y();
}

void SyslogWindow::Event_Resized()
{
    app().debugSavedWidth = width();
    app().debugSavedHeight = height();
}
