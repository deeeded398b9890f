#pragma once

// The "Files To Process" window: the recording queue as a list, the next
// recording first, looked at every 300 ms and relisted when it changed. At most one exists; closing it
// destroys it. It shows the application's menu bar.

#include <QStringList>
#include <QWidget>

class QListWidget;
class QTimer;

class WindowFilesToProcess : public QWidget {
    Q_OBJECT
public:
    WindowFilesToProcess();

    QListWidget *Listbox1 = nullptr;
    QTimer *Timer1 = nullptr;

    void Timer1_Action();

private:
    QStringList listed; // what the list shows
};
