// The Files To Process window: the queue as a list, its own window with the
// application's menu bar.

#include "FakeDsp.h"
#include "menus/MainMenuBar.h"
#include "recordings/WindowFilesToProcess.h"
#include "window_fixture.h"

#include <QListWidget>
#include <QMenuBar>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace recfixture;

namespace {

// Gives the row texts from top to bottom, so a test can compare them with the queue in one step,
// order included.
QStringList rows(const WindowFilesToProcess &window)
{
    QStringList out;
    for (int i = 0; i < window.Listbox1->count(); ++i)
        out << window.Listbox1->item(i)->text();
    return out;
}

using FilesToProcessTest = WindowTest;

TEST_F(FilesToProcessTest, TheWindowListsTheQueueInItsOrder)
{
    Window1 &w = open(FakeDsp::path(), 1);
    w.fileDecodeFiles = QStringList{path("b.wav"), path("a.wav"), path("gone.wav")};
    ASSERT_TRUE(application->dispatchMenuItem(QStringLiteral("FileShowFilesToProcess")));
    // A QPointer turns null when its window is destroyed, which the wait after close() further
    // down relies on.
    QPointer<WindowFilesToProcess> window = application->windowFilesToProcess();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Files To Process"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->Timer1->interval(), 300);
    EXPECT_TRUE(window->Timer1->isActive());

    // Relisted by its timer: a file that no longer exists is still listed.
    ASSERT_TRUE(waitUntil([&] { return window->Listbox1->count() == 3; }, 10000));
    EXPECT_EQ(rows(*window), w.fileDecodeFiles);
    window->Listbox1->setCurrentRow(1);
    // Taking one name off the front and adding one at the back leaves the count at three, so the
    // wait below compares the whole lists, not their lengths.
    w.fileDecodeFiles.removeFirst();
    w.fileDecodeFiles << path("c.wav");
    ASSERT_TRUE(waitUntil([&] { return rows(*window) == w.fileDecodeFiles; }, 10000));
    // The user's place in a long queue is kept while it moves on: the row
    // chosen stays chosen and the list does not jump back to its top.
    QStringList many;
    for (int i = 0; i < 2000; ++i)
        many << path(QStringLiteral("r%1.wav").arg(i, 4, 10, QLatin1Char('0')));
    w.fileDecodeFiles = many;
    // Called directly, the relisting is done at once, so row 1500 exists before it is selected. No
    // events are processed from here to the scroll check, so only these direct calls refresh the
    // list.
    window->Timer1_Action();
    window->Listbox1->setCurrentRow(1500);
    window->Listbox1->scrollToItem(window->Listbox1->item(1500));
    const int scrolled = window->Listbox1->verticalScrollBar()->value();
    // Without this, a list that never scrolled would compare 0 with 0 below and hide a jump to the
    // top.
    ASSERT_GT(scrolled, 0);
    // One relisting with the queue unchanged, then one with its first name gone: both must keep
    // the user's place.
    window->Timer1_Action();
    w.fileDecodeFiles.removeFirst();
    window->Timer1_Action();
    EXPECT_EQ(rows(*window), w.fileDecodeFiles);
    // The selection follows the name, not the row number: r1500.wav was at row 1500 and is at row
    // 1499 once r0000.wav has left.
    EXPECT_EQ(window->Listbox1->currentItem()->text(), many[1500]);
    EXPECT_EQ(window->Listbox1->verticalScrollBar()->value(), scrolled);

    w.TabPanel1->setValue(0);
    EXPECT_TRUE(w._FileAbortDecodingAllFiles_Action());
    ASSERT_TRUE(waitUntil([&] { return window->Listbox1->count() == 0; }, 10000));

    // A second use brings the same window up; once closed, a new one comes.
    EXPECT_EQ(application->windowFilesToProcess(), window.data());
    window->close();
    ASSERT_TRUE(waitUntil([&] { return window.isNull(); }, 10000));
    w.fileDecodeFiles = QStringList{path("d.wav")};
    ASSERT_TRUE(application->dispatchMenuItem(QStringLiteral("FileShowFilesToProcess")));
    WindowFilesToProcess *fresh = application->windowFilesToProcess();
    fresh->Timer1_Action();
    EXPECT_EQ(rows(*fresh), QStringList{path("d.wav")});
}

TEST_F(FilesToProcessTest, ListingNeverCreatesTheMainWindow)
{
    // The App is built by hand here because open() would bring up the main window, whose absence
    // is the point of this test.
    ensureApplication();
    App::Environment env = App::Environment::standard();
    env.libraryPath = QString::fromStdString(FakeDsp::path());
    env.dataFolder = data.path();
    env.documentsFolder = docs.path();
    env.beginActivity = nullptr;
    application = std::make_unique<App>(env);
    WindowFilesToProcess *window = application->windowFilesToProcess();
    // With no main window there is no queue to read, so the listing must come out empty and not
    // create one to ask.
    window->Timer1_Action();
    EXPECT_EQ(window->Listbox1->count(), 0);
    EXPECT_FALSE(application->hasWindow1());
}

TEST_F(FilesToProcessTest, TheWindowShowsTheMenuBarAndItsShortcutsWork)
{
    open(FakeDsp::path(), 1);
    WindowFilesToProcess *window = application->windowFilesToProcess();
    auto *bar = window->findChild<QMenuBar *>();
    ASSERT_NE(bar, nullptr);
    QStringList titles;
    for (QAction *a : bar->actions())
        titles << a->objectName();
    EXPECT_EQ(titles, (QStringList{"FileMenu", "EditMenu", "CallsignsMenu"}));

    window->activateWindow();
    // Qt delivers a window's shortcuts only while that window is active, so the key press must
    // wait for this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // A disabled action ignores its shortcut, so the enabling is brought up to date before the key
    // is sent.
    MainMenuBar::instance().updateEnabling();
    QSignalSpy quit(MainMenuBar::instance().item(QStringLiteral("FileQuit")), &QAction::triggered);
    QTest::keyClick(window->Listbox1, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quit.count(), 1);
    // The signal shows only that the menu item fired; the trace shows that the quit routine was
    // reached.
    EXPECT_TRUE(application->lifecycleTrace.contains(QStringLiteral("QuitAleStuff")));
}

} // namespace
