#pragma once

// The "Files To Process" window: the recording queue as a list, the next
// recording first, relisted every 300 ms. At most one exists; closing it
// destroys it. It shows the application's menu bar.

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
};
