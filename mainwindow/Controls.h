#pragma once

// The widget kinds of the main window that plain Qt widgets do not cover:
// the tab panel whose pages all span the panel (so design coordinates are
// panel coordinates), the canvases that hand their painting to a window
// method, the decode panes whose keys and context menu go to window methods,
// and an event filter for hover and wheel events.

#include "mainwindow/SoundArithmetic.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>

#include <algorithm>
#include <array>
#include <functional>

class QMenu;
class QPainter;
class QTabBar;

// A tab panel whose pages each cover the whole panel, below a tab bar that
// is drawn over their top; controls are placed in panel coordinates.
class TabPanel : public QWidget {
    Q_OBJECT
public:
    explicit TabPanel(QWidget *parent = nullptr);

    // Inserts an empty page at `index` (0..count); the new page has no caption.
    QWidget *insertPage(int index, const QString &caption = QString());
    void setCaption(int index, const QString &caption);
    QString caption(int index) const;
    int PanelCount() const { return static_cast<int>(pages.size()); }
    QWidget *page(int index) const;
    int pageIndexOf(const QWidget *page) const;
    // The selected page.
    int Value() const;
    void setValue(int index);
    QTabBar *tabBar() const { return bar; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showSelected();

    QTabBar *bar;
    QList<QWidget *> pages;
};

// A canvas: its Paint event goes to the handler given at construction.
class Canvas : public QWidget {
    Q_OBJECT
public:
    using PaintHandler = std::function<void(QPainter &, const QRegion &)>;
    explicit Canvas(QWidget *parent = nullptr);
    void setPaintHandler(PaintHandler handler) { onPaint = std::move(handler); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PaintHandler onPaint;
};

// The waterfall canvas: per ALE tone j (0..7) its current colour index in
// values[j][0] and its history in rows 1..50.
class ToneCanvasClass : public Canvas {
    Q_OBJECT
public:
    using Canvas::Canvas;
    std::array<std::array<int64_t, 61>, 9> values{};
};

// A decode pane: plain text only; its key presses and context menu are
// handed to window methods.
class DecodeTextArea : public QPlainTextEdit {
    Q_OBJECT
public:
    // Returns true when the key is consumed.
    using KeyHandler = std::function<bool(const QString &key)>;
    // Appends the pane's items to the menu; returns true to show it.
    using MenuBuilder = std::function<bool(QMenu *base, int x, int y)>;
    // Runs the chosen item (its number in QAction::data()).
    using MenuAction = std::function<bool(QAction *item)>;

    // A pane lives for days: it keeps its latest maxLines() lines (MaxLines
    // unless set lower), the oldest leaving first (the log files keep
    // everything). Lines leave TrimBatch at a time, so a pane holds at most
    // maxLines() + TrimBatch - 1 lines. A full pane of MaxLines lines takes
    // about 100 MB.
    static constexpr int MaxLines = 100000;
    static constexpr int TrimBatch = 1000;
    int maxLines() const { return lineLimit; }
    // Takes effect with the next line appended.
    void setMaxLines(int lines) { lineLimit = std::clamp(lines, 1, MaxLines); }

    explicit DecodeTextArea(QWidget *parent = nullptr);
    void setHandlers(KeyHandler key, MenuBuilder build, MenuAction action);
    // Appends `text` at the very end as plain text: received bytes are never
    // taken as markup, and the text brings its own line ends.
    void appendAtEnd(const QString &text);
    // Each of `lines` with its line end.
    void appendLines(const QStringList &lines);

    // The panes show received text only; the editing commands that would
    // change it (cut, paste, delete, undo) do not apply to them.
    static constexpr const char *OutputPaneProperty = "vantrelOutputPane";

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    KeyHandler onKey;
    MenuBuilder onBuildMenu;
    MenuAction onMenuAction;
    int lineLimit = MaxLines;
};

// Hands a widget's pointer-enter, pointer-exit and wheel events to handlers.
// Wheel deltas are in notches, positive when the wheel turns away from the
// user (scrolling up), as Qt counts them.
class HoverWheelFilter : public QObject {
    Q_OBJECT
public:
    std::function<void()> onEnter;
    std::function<void()> onExit;
    // x, y in the widget; returns true when the wheel was handled.
    std::function<bool(int x, int y, int deltaX, int deltaY)> onWheel;

    explicit HoverWheelFilter(QObject *parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    sound::WheelNotches wheelX, wheelY;
};
