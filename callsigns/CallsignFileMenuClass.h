#pragma once

// An item of the Callsigns menu that stands for one callsign file: its
// caption is the file's name, and choosing it loads that file alone.

#include <QAction>
#include <QString>

class CallsignFileMenuClass : public QAction {
    Q_OBJECT
public:
    CallsignFileMenuClass(const QString &path, QObject *parent);

    // The file this item loads, as listed when the menu was built.
    const QString &filePath() const { return file; }

    // Clears every mark of the menu; then, when the file is still there,
    // loads it, marks this item and remembers the file as the one to load at
    // start-up. Always false: the item answers its own choice.
    bool Event_Action();

private:
    QString file;
};
