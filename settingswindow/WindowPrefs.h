#pragma once

// The Settings window: at most one, made by the first reference.

#include <QWidget>

class WindowPrefs : public QWidget {
    Q_OBJECT
public:
    WindowPrefs();
};
