#pragma once

// The "Files To Process" window: the recording queue as a list, at most one.

#include <QWidget>

class QListWidget;
class QTimer;

class WindowFilesToProcess : public QWidget {
    Q_OBJECT
public:
    WindowFilesToProcess();

    QListWidget *ListBox1 = nullptr;
    QTimer *Timer1 = nullptr;

    void Timer1_Action();
};
