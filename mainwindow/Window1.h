#pragma once

// The main window.

#include <QMainWindow>

class Window1 : public QMainWindow {
    Q_OBJECT
public:
    Window1();
    ~Window1() override;

    // Raised once, right after the window and its controls exist.
    void Event_Open();
    bool Event_CancelClose(bool appQuitting);

protected:
    void closeEvent(QCloseEvent *event) override;
};
