/*
 * Checks the menu bar from three sides: what it holds, which object answers a chosen item, and how
 * shortcuts and keyboard focus act on it. One table, designedMenus(), states the expected menus;
 * it is compared with the real bar and also supplies the item names for the routing tests. Those
 * tests bring a window to the front, trigger an item found in that window's own bar, and read the
 * handlers that ran from a list filled through App::menuHandlerObserver. Enabled states are
 * refreshed with updateEnabling() before they are read, since they depend on the front window and
 * the focused control.
 */
#include "window_fixture.h"

#include "menus/MainMenuBar.h"
#include "recordings/WindowFilesToProcess.h"
#include "settingswindow/WindowPrefs.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <functional>
#include <utility>

namespace {

// One expected menu entry. The name is compared with the action's object name, and the routing
// tests also build the handler's name from it, so a renamed item has to change here and in the bar
// together.
struct Item {
    const char *name;
    const char *caption;
    const char *shortcut; // as Qt writes it; "" for none
};

// Every item of the bar, menu by menu, in order.
const std::vector<std::pair<const char *, std::vector<Item>>> &designedMenus()
{
    // Built once, on the first call, and shared by reference afterwards. The order of menus and
    // items is part of what is tested, so a new item must go in at the position where the bar
    // shows it.
    static const std::vector<std::pair<const char *, std::vector<Item>>> menus = {
        {"FileMenu",
         {{"FileDecodeAudioFile", "Decode Audio File...", "Ctrl+O"},
          {"FileAbortRecordingDecoding", "Abort Decoding File", "Ctrl+."},
          {"FileAbortDecodingAllFiles", "Abort Decoding All Files", "Ctrl+Shift+."},
          {"FileStartLogging", "Start Logging...", ""},
          {"FileStopLogging", "Stop Logging", ""},
          {"FileOpenDecoderConfgiuration", "Load Decoder Configuration...", ""},
          {"FileSaveDecoderConfiguration", "Save Decoder Configuration...", ""},
          {"FileSaveSettings", "Save Settings", "Ctrl+S"},
          {"FileShowFilesToProcess", "Show Files To Process...", ""},
          {"FileSetDirectoryToMonitorForNewFiles", "Set Directory To Monitor For New Files...", ""},
          {"FileMonitorFileDirectory", "Monitor File Directory", ""},
          {"FileQuit", "&Quit", "Ctrl+Q"}}},
        {"EditMenu",
         {{"EditSettings", "Settings...", ""},
          {"EditUndo", "&Undo", "Ctrl+Z"},
          {"EditSeparator1", "", ""},
          {"EditCut", "Cu&t", "Ctrl+X"},
          {"EditCopy", "&Copy", "Ctrl+C"},
          {"EditPaste", "&Paste", "Ctrl+V"},
          {"EditClear", "&Delete", ""},
          {"EditClearDecodes", "Clear Decodes", "Ctrl+L"},
          {"EditClearAllDecodes", "Clear All Decodes", "Ctrl+Shift+L"},
          {"EditClearInternals", "Clear DSP Internals", ""},
          {"EditSeparator2", "", ""},
          {"EditSelectAll", "Select &All", "Ctrl+A"},
          {"EditSetTextSize", "Set Text Size", ""},
          {"EditSetTextFont", "Set Text Font", ""},
          {"EditSetTextColor", "Set Text Color...", ""},
          {"EditSetBackgroundColor", "Set Text Background Color...", ""},
          {"EditSetGraphColor", "Set Graph Color...", ""},
          {"EditSetGraphBackgroundColor", "Set Graph Background Color...", ""},
          {"EditAboutVantrelALE", "About Vantrel ALE", ""},
          {"EditIPCListen", "IPC Listen", ""}}},
        {"CallsignsMenu",
         {{"CallsignsSetCallsignsDirectory", "Set Callsigns Directory...", ""},
          {"CallsignsRescanFiles", "Rescan Files", ""},
          {"CallsignsSelectAll", "Load All", ""}}},
    };
    return menus;
}

TEST_F(WindowTest, EveryMenuItemExistsWithItsCaptionShortcutAndOrder)
{
    Window1 *w = open(1);
    MainMenuBar &bar = MainMenuBar::instance();
    QMenuBar *shown = w->menuBar();
    // Fatal on a mismatch, because the loop below indexes both this list and titles with m, which
    // runs from 0 to 2.
    ASSERT_EQ(shown->actions().size(), 3);
    const QStringList titles = {"&File", "&Edit", "Callsigns"};
    int m = 0;
    for (const auto &[menuName, items] : designedMenus()) {
        QMenu *menu = bar.menu(QString::fromLatin1(menuName));
        ASSERT_NE(menu, nullptr) << menuName;
        // Compares pointers, not captions: the bar the window shows must hold the very menu that
        // the shared MainMenuBar hands out by name.
        EXPECT_EQ(shown->actions().at(m), menu->menuAction());
        EXPECT_EQ(menu->title(), titles.at(m));
        ++m;
        // The Callsigns menu receives its file items behind the three fixed ones.
        const QList<QAction *> actions = menu->actions().mid(0, static_cast<int>(items.size()));
        // mid() returns fewer entries when the menu is too short, so a missing item stops the test
        // here before actions.at(i) could run past the end. Extra items behind the expected ones
        // are not noticed.
        ASSERT_EQ(actions.size(), static_cast<int>(items.size())) << menuName;
        for (size_t i = 0; i < items.size(); ++i) {
            const Item &item = items[i];
            QAction *action = actions.at(static_cast<int>(i));
            EXPECT_EQ(action->objectName(), QString::fromLatin1(item.name));
            // The lookup by name in the bar and the one in the window must both yield the same
            // action that stands at this position, not an equal copy.
            EXPECT_EQ(bar.item(QString::fromLatin1(item.name)), action);
            EXPECT_EQ(w->menuItem(QString::fromLatin1(item.name)), action);
            // Separators are checked for name, place and kind only; the empty caption and shortcut
            // in their table rows are never compared.
            if (QLatin1String(item.name).startsWith(QLatin1String("EditSeparator"))) {
                EXPECT_TRUE(action->isSeparator());
                continue;
            }
            EXPECT_EQ(action->text(), QString::fromUtf8(item.caption)) << item.name;
            EXPECT_TRUE(action->isVisible());
            // toString() uses Qt's portable format by default, so the expected text does not vary
            // with the user's language, and an action without a shortcut gives the empty string of
            // the table.
            EXPECT_EQ(action->shortcut().toString(), QString::fromLatin1(item.shortcut)) << item.name;
        }
    }
    // The item's name keeps the transposed letters; the usual spelling names nothing.
    EXPECT_NE(bar.item(QStringLiteral("FileOpenDecoderConfgiuration")), nullptr);
    EXPECT_EQ(bar.item(QStringLiteral("FileOpenDecoderConfiguration")), nullptr);
    EXPECT_EQ(bar.item(QStringLiteral("EditCopyDecodeText")), nullptr);
    // indexOfMethod() finds only methods known to Qt's meta-object system and gives -1 otherwise,
    // so the handler must stay a slot or be otherwise invokable, and its name must keep the same
    // transposed letters as the item.
    EXPECT_NE(w->metaObject()->indexOfMethod("_FileOpenDecoderConfgiuration_Action()"), -1);
}

// Items whose handlers the tests run through a window's bar: every item
// but separators, submenus, Quit and the standard editing items.
QStringList itemsWithHandlers()
{
    QStringList names;
    for (const auto &[menuName, items] : designedMenus())
        for (const Item &item : items) {
            const QString name = QString::fromLatin1(item.name);
            // The two names spelled out besides Quit are the entries whose actions open submenus.
            // The standard editing items are recognised by MainMenuBar itself, so that list is not
            // repeated here.
            if (name.startsWith(QLatin1String("EditSeparator")) || name == QLatin1String("EditSetTextSize") ||
                name == QLatin1String("EditSetTextFont") || name == QLatin1String("FileQuit") ||
                MainMenuBar::isStandardEditItem(name))
                continue;
            names << name;
        }
    return names;
}

// The item of that name as the window's own menu bar shows it; null when
// the window has no bar or its bar does not show the item.
QAction *itemInBar(QWidget *window, const QString &name)
{
    // The search stops at direct children, so a menu bar nested deeper in the window does not
    // count as the window's own.
    auto *bar = window->findChild<QMenuBar *>(QString(), Qt::FindDirectChildrenOnly);
    // isVisibleTo() asks whether the bar would show if the window did, so a window that is not yet
    // on screen does not make the lookup fail.
    if (!bar || !bar->isVisibleTo(window))
        return nullptr;
    // Breadth-first search: the bar's menus are taken first, and the entries of each submenu join
    // the end of the queue. An item inside a submenu is therefore found too, and if a name
    // occurred twice the one nearest the bar would win.
    QList<QAction *> pending = bar->actions();
    while (!pending.isEmpty()) {
        QAction *a = pending.takeFirst();
        if (a->objectName() == name)
            return a;
        if (a->menu())
            pending << a->menu()->actions();
    }
    return nullptr;
}

// Makes `window` the front window, as the user would by clicking it.
void bringToFront(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
    // A failed ASSERT leaves only this helper, not the test that called it. That is why callers
    // wrap the call in ASSERT_NO_FATAL_FAILURE, which ends the test as well.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

// Adds a record of menu handlers to the window fixture. App::menuHandlerObserver is shared by the
// whole program, so it is set and cleared around each test.
class MenuRoutingTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The function captures this fixture, so it must not stay installed once the test object
        // is gone.
        App::menuHandlerObserver = [this](const QObject *receiver, const QString &handler) {
            reached.emplace_back(receiver, handler);
        };
    }
    void TearDown() override
    {
        // Cleared before the base class takes its part down, so nothing that happens during that
        // teardown is still recorded.
        App::menuHandlerObserver = nullptr;
        WindowTest::TearDown();
    }

    // Chooses the item in the front window's own bar; the handlers that ran.
    std::vector<std::pair<const QObject *, QString>> choose(QWidget *front, const QString &name)
    {
        // Drops whatever was recorded since the last choice, for example while windows were being
        // brought to the front.
        reached.clear();
        QAction *item = itemInBar(front, name);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one. The check below then keeps a null item from being
        // triggered.
        EXPECT_NE(item, nullptr) << name.toStdString();
        if (item)
            item->trigger();
        // Lets events posted by the trigger run, so handlers reached that way are in the list
        // before it is returned.
        QApplication::processEvents();
        // Hands the record to the caller and leaves the member empty for the next choice.
        return std::exchange(reached, {});
    }

    // Receiver and handler name, in the order the calls were reported. The receivers are only
    // compared by address.
    std::vector<std::pair<const QObject *, QString>> reached;
};

} // namespace

TEST_F(MenuRoutingTest, EveryItemWithAHandlerReachesItThroughTheMainWindowsBar)
{
    Window1 *w = open(1);
    for (const QString &name : itemsWithHandlers()) {
        SCOPED_TRACE(name.toStdString());
        // Settings and Files To Process come to the front when chosen: each
        // item is chosen with the main window in front.
        ASSERT_NO_FATAL_FAILURE(bringToFront(w));
        QAction *item = itemInBar(w, name);
        ASSERT_NE(item, nullptr);
        // Recomputes the enabled states for the window now in front; without it the check below
        // could read the state left by the previous item.
        MainMenuBar::instance().updateEnabling();
        if (!item->isEnabled()) {
            // Only the logging pair follows whether a log is open.
            EXPECT_TRUE(name == QLatin1String("FileStartLogging") ||
                        name == QLatin1String("FileStopLogging"));
            // A disabled item is not triggered, so whichever of the two logging items is off at
            // its turn goes without a routing check.
            continue;
        }
        // The handler's name follows from the item's: FileSaveSettings gives
        // _FileSaveSettings_Action. If the main window has a method of that name and no arguments,
        // it is the expected receiver; otherwise the application object is.
        const QString handler = QLatin1Char('_') + name + QLatin1String("_Action");
        const bool windowAnswers =
            w->metaObject()->indexOfMethod((handler + QLatin1String("()")).toLatin1()) >= 0;
        const QObject *receiver = windowAnswers ? static_cast<const QObject *>(w) : application.get();
        const auto ran = choose(w, name);
        // Must be fatal, since front() on an empty list is undefined.
        ASSERT_FALSE(ran.empty()) << "nothing answered";
        // Only the first call is compared, so a handler that sets off further handlers still
        // passes.
        EXPECT_EQ(ran.front().first, receiver);
        EXPECT_EQ(ran.front().second, handler);
    }
}

TEST_F(MenuRoutingTest, EveryOtherWindowShowsTheBarAndOnlyTheApplicationsItemsAnswerThere)
{
    Window1 *w = open(1);
    ASSERT_NO_FATAL_FAILURE(bringToFront(w));
    // The items expected to work with another window in front. The rest of the list must be
    // disabled there and reach no handler.
    const QStringList applicationItems = {"EditSettings", "EditAboutVantrelALE", "EditClearInternals",
                                          "FileShowFilesToProcess"};
    auto settings = [this] { return static_cast<QWidget *>(application->windowPrefs()); };
    auto files = [this] { return static_cast<QWidget *>(application->windowFilesToProcess()); };
    // Each lambda has its own type, so both are wrapped in std::function to stand in one list. The
    // window is asked for again for each item instead of being held in a pointer across choices.
    for (const auto &window : {std::function<QWidget *()>(settings), std::function<QWidget *()>(files)}) {
        for (const QString &name : itemsWithHandlers()) {
            SCOPED_TRACE(name.toStdString());
            QWidget *front = window();
            SCOPED_TRACE(front->windowTitle().toStdString());
            ASSERT_NO_FATAL_FAILURE(bringToFront(front));
            MainMenuBar::instance().updateEnabling();
            QAction *item = itemInBar(front, name);
            ASSERT_NE(item, nullptr) << "the window shows no bar with the item";
            const bool answered = applicationItems.contains(name);
            EXPECT_EQ(item->isEnabled(), answered);
            // The item is triggered even when it is disabled, to show that no handler runs then
            // either.
            const auto ran = choose(front, name);
            if (!answered) {
                // The message after << is evaluated only if the expectation fails, so front() is
                // not called on an empty list.
                EXPECT_TRUE(ran.empty()) << ran.front().second.toStdString();
                continue;
            }
            // Stricter than the main window's test: exactly one handler may run, so the same
            // choice must not reach a second receiver.
            ASSERT_EQ(ran.size(), 1u);
            EXPECT_EQ(ran.front().first, application.get());
        }
    }
    // The handlers did their work: the About box, the library call.
    EXPECT_TRUE(dialogs->messages.contains(QStringLiteral("Vantrel ALE 1.0.1b1 [OK|Visit Website]")));
    EXPECT_EQ(fake.callsTo("SetAleSettings").back(), "SetAleSettings 10000 30 1 1000 1 48");
    // A shortcut of an item only the main window answers does nothing there.
    w->TextAreaDecode(0)->setPlainText(QStringLiteral("kept"));
    // The pane is filled while the main window still exists behind, then Ctrl+L is sent to
    // Settings. EditClearDecodes is not among the application's items, so the text has to survive.
    ASSERT_NO_FATAL_FAILURE(bringToFront(settings()));
    QTest::keyClick(settings(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(w->TextAreaDecode(0)->toPlainText(), QStringLiteral("kept"));
}

TEST_F(WindowTest, ShortcutsReachTheirHandlers)
{
    Window1 *w = open(3);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    for (int64_t k = 0; k < 3; ++k)
        w->TextAreaDecode(k)->setPlainText(QStringLiteral("x"));
    w->combinedTextArea->setPlainText(QStringLiteral("x"));
    // Brings up the page at index 1, counted from 0, so that the pane given the focus below lies
    // on the page being shown.
    w->TabPanel1->setValue(1);
    w->TextAreaDecode(1)->setFocus();

    QTest::keyClick(w->TextAreaDecode(1), Qt::Key_L, Qt::ControlModifier);
    // Ctrl+L empties the pane of the current page alone; pane 0 and the combined pane keep their
    // "x", which the Shift variant below then clears.
    EXPECT_TRUE(w->TextAreaDecode(1)->toPlainText().isEmpty());
    EXPECT_EQ(w->TextAreaDecode(0)->toPlainText(), QStringLiteral("x"));
    EXPECT_EQ(w->combinedTextArea->toPlainText(), QStringLiteral("x"));

    QTest::keyClick(w->TextAreaDecode(1), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(w->TextAreaDecode(0)->toPlainText().isEmpty());
    EXPECT_TRUE(w->combinedTextArea->toPlainText().isEmpty());

    // Ctrl+Shift+. as X11 delivers it on a US layout, and as other platforms do.
    QSignalSpy abortAll(MainMenuBar::instance().item(QStringLiteral("FileAbortDecodingAllFiles")),
                        &QAction::triggered);
    QTest::keyClick(w->TextAreaDecode(1), Qt::Key_Greater, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(w->TextAreaDecode(1), Qt::Key_Period, Qt::ControlModifier | Qt::ShiftModifier);
    // Each of the two key presses must trigger the action exactly once: 1 + 1 = 2. A count of 3 or
    // 4 would mean one press was taken twice.
    EXPECT_EQ(abortAll.count(), 2);

    // Ctrl+A and Ctrl+C in a pane go to the Edit menu, which selects and copies there.
    w->TextAreaDecode(1)->setPlainText(QStringLiteral("copy me"));
    QTest::keyClick(w->TextAreaDecode(1), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(w->TextAreaDecode(1)->textCursor().selectedText(), QStringLiteral("copy me"));
    // Emptied first, so the text read back can only come from the copy that follows.
    QApplication::clipboard()->clear();
    QTest::keyClick(w->TextAreaDecode(1), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("copy me"));
    // Cut and paste change no pane.
    QTest::keyClick(w->TextAreaDecode(1), Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(w->TextAreaDecode(1), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(w->TextAreaDecode(1)->toPlainText(), QStringLiteral("copy me"));
}

TEST_F(WindowTest, ShiftedFullStopShortcutAlsoMatchesItsShiftedCharacter)
{
    // Shortcuts are written with "Cmd", which becomes Qt's Ctrl modifier. A shifted full stop
    // yields two sequences, because some keyboards report the key as Period and others as the
    // character it produces, Greater.
    const QList<QKeySequence> keys = MainMenuBar::shortcutKeys(QStringLiteral("Cmd+Shift+."));
    EXPECT_TRUE(keys.contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Period)));
    EXPECT_TRUE(keys.contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Greater)));
    // Comparing whole lists also proves that no second sequence is added: without Shift, or with a
    // letter, one key is enough.
    EXPECT_EQ(MainMenuBar::shortcutKeys(QStringLiteral("Cmd+.")),
              QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Period)});
    EXPECT_EQ(MainMenuBar::shortcutKeys(QStringLiteral("Cmd+Shift+L")),
              QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L)});
    // An item without a shortcut gives an empty list, not a list holding one empty sequence.
    EXPECT_TRUE(MainMenuBar::shortcutKeys(QString()).isEmpty());
}

TEST_F(WindowTest, StandardEditingItemsFollowTheFocusedTextControl)
{
    Window1 *w = open(1);
    MainMenuBar &bar = MainMenuBar::instance();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));

    w->TextFieldFrequency(0)->setFocus();
    QApplication::processEvents();
    // Focus has to be settled first: setFocus(), then the pending events, then the refresh that
    // derives the enabled states from the focused control.
    bar.updateEnabling();
    for (const char *name : {"EditUndo", "EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"})
        EXPECT_TRUE(bar.item(QString::fromLatin1(name))->isEnabled()) << name;

    // The frequency field takes the editing commands chosen in the window's bar.
    w->TextFieldFrequency(0)->setText(QStringLiteral("14109"));
    // The three triggers build on each other: the selection is what Cut removes, and the clipboard
    // filled by Cut is what Paste puts back, so "14109" goes to empty and returns.
    itemInBar(w, QStringLiteral("EditSelectAll"))->trigger();
    itemInBar(w, QStringLiteral("EditCut"))->trigger();
    EXPECT_TRUE(w->TextFieldFrequency(0)->text().isEmpty());
    itemInBar(w, QStringLiteral("EditPaste"))->trigger();
    EXPECT_EQ(w->TextFieldFrequency(0)->text(), QStringLiteral("14109"));

    // A decode pane offers selecting and copying only.
    w->TextAreaDecode(0)->setFocus();
    QApplication::processEvents();
    bar.updateEnabling();
    EXPECT_TRUE(bar.item(QStringLiteral("EditCopy"))->isEnabled());
    EXPECT_TRUE(bar.item(QStringLiteral("EditSelectAll"))->isEnabled());
    for (const char *name : {"EditUndo", "EditCut", "EditPaste", "EditClear"})
        EXPECT_FALSE(bar.item(QString::fromLatin1(name))->isEnabled()) << name;
}

TEST_F(WindowTest, FontAndSizeMenusAreFilledOnce)
{
    Window1 *w = open(1);
    QMenu *sizes = w->EditSetTextSize();
    QMenu *fonts = w->EditSetTextFont();
    ASSERT_NE(sizes, nullptr);
    ASSERT_NE(fonts, nullptr);
    QStringList captions;
    for (QAction *a : sizes->actions())
        captions << a->text();
    QStringList expected;
    // Both ends are included, 6 to 30, which makes the 25 entries counted again below.
    for (int n = 6; n <= 30; ++n)
        expected << QString::number(n);
    EXPECT_EQ(captions, expected);
    EXPECT_EQ(fonts->actions().size(), QFontDatabase::families().size());
    w->FillFontAndSizeMenus();
    // The menus were already filled when the window opened, so calling the fill again must leave
    // 25 entries and not 50.
    EXPECT_EQ(sizes->actions().size(), 25);

    // A size item stores its size; the shell then applies it.
    sizes->actions().at(4)->trigger();
    // Sizes start at 6, so the entry at index 4 is 6 + 4 = 10.
    EXPECT_EQ(application->prefsTextSize, 10);
    // A system without installed fonts has an empty font menu, and first() must not be called on
    // an empty list.
    if (!fonts->actions().isEmpty()) {
        fonts->actions().first()->trigger();
        EXPECT_EQ(application->prefsTextFont, fonts->actions().first()->text());
    }
}
