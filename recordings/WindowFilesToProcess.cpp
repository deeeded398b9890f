#include "recordings/WindowFilesToProcess.h"

#include "app/App.h"
#include "app/ExceptionGuard.h"
#include "mainwindow/Window1.h"
#include "menus/MainMenuBar.h"

#include <QDir>
#include <QListWidget>
#include <QMenuBar>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

WindowFilesToProcess::WindowFilesToProcess() : QWidget(nullptr, Qt::Window)
{
    setWindowTitle(QStringLiteral("Files To Process"));
    resize(498, 400);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    setWindowFlag(Qt::WindowFullscreenButtonHint, false);
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setMenuBar(MainMenuBar::instance().createMenuBar(this));
    Listbox1 = new QListWidget(this);
    Listbox1->setObjectName(QStringLiteral("Listbox1"));
    Listbox1->setSelectionMode(QAbstractItemView::SingleSelection);
    Listbox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Listbox1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // One line a recording: with every row measured from the first, a queue
    // of tens of thousands is laid out without shaping each path's text.
    Listbox1->setUniformItemSizes(true);
    layout->addWidget(Listbox1);
    Timer1 = new QTimer(this);
    Timer1->setInterval(300);
    connect(Timer1, &QTimer::timeout, this,
            guarded("WindowFilesToProcess.Timer1", [this] { Timer1_Action(); }));
    Timer1->start();
}

void WindowFilesToProcess::Timer1_Action()
{
    // Listing the queue never creates the main window.
    QStringList queue;
    if (hasApp() && app().hasWindow1())
        for (const QString &path : app().window1()->fileDecodeFiles)
            if (!path.isEmpty())
                queue.append(QDir::toNativeSeparators(path));
    // Relisted only when the queue changed: a queue of thousands of
    // recordings would cost its time every 300 ms, and the list would jump
    // back to its top under the user reading it.
    if (queue == listed)
        return;
    listed = queue;
    const int scrolled = Listbox1->verticalScrollBar()->value();
    const QListWidgetItem *current = Listbox1->currentItem();
    const QString selected = current ? current->text() : QString();
    Listbox1->setUpdatesEnabled(false);
    Listbox1->clear();
    Listbox1->addItems(queue);
    if (!selected.isEmpty()) {
        const qsizetype row = queue.indexOf(selected);
        if (row >= 0)
            Listbox1->setCurrentRow(int(row), QItemSelectionModel::SelectCurrent);
    }
    Listbox1->verticalScrollBar()->setValue(scrolled);
    Listbox1->setUpdatesEnabled(true);
}
