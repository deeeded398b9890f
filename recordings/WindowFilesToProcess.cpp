#include "recordings/WindowFilesToProcess.h"

#include "app/ExceptionGuard.h"

#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

WindowFilesToProcess::WindowFilesToProcess()
{
    setWindowTitle(QStringLiteral("Files To Process"));
    resize(498, 400);
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ListBox1 = new QListWidget(this);
    layout->addWidget(ListBox1);
    Timer1 = new QTimer(this);
    Timer1->setInterval(300);
    connect(Timer1, &QTimer::timeout, this, guarded("WindowFilesToProcess.Timer1", [this] { Timer1_Action(); }));
    Timer1->start();
}

void WindowFilesToProcess::Timer1_Action()
{
    // The queue is listed once the recording queue exists.
}
