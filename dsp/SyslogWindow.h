#pragma once

// The hidden "SysLog" window that collects the decoding library's log text.
// It exists at most once, from the first AddString call (the first IPC
// action) until the application object goes away, and fetches the log text
// once a second from then on. Nothing shows it.

#include <QPlainTextEdit>
#include <QStringList>
#include <QWidget>

class QTimer;

// The log window stays open for the whole run, which may be days: it keeps
// the latest lines only.
constexpr int SyslogMaxLines = 20000;

class SyslogWindow : public QWidget {
    Q_OBJECT
public:
    // The one window, created (and opened) by the first reference.
    static SyslogWindow *instance();
    // Whether anything has referred to it yet.
    static bool exists();

    // Hides the window; the text is dropped.
    void AddString(const QString &s);
    void AddStringBuffered(const QString &s);
    void SetOurPositionFromSaved();
    void Timer1_Action(QTimer *timer);

    QPlainTextEdit *TextArea1 = nullptr;
    QTimer *Timer1 = nullptr;
    // Lines waiting to be appended; nothing adds to it at present.
    QStringList strBuf;

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    SyslogWindow();
    void Event_Open();
    void Event_Moved();
    void Event_Resized();
};
