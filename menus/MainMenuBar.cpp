/*
 * Builds one shared set of menus and decides, item by item, whether something can run it and what
 * does. The constructor fills the menus through addMenu and addItem, and the object names given
 * there are the keys for lookup, enabling and dispatch. A triggered item passes its name to
 * choose, which quits, edits the focused control or hands the name to App. Focus changes, opening
 * menus and finished choices lead to updateEnabling, which asks the same isAnswered as choose.
 * Font and size items bypass this path: they carry their value as data and write it to the
 * preferences themselves.
 */
#include "menus/MainMenuBar.h"

#include "app/App.h"
#include "app/ExceptionGuard.h"
#include "mainwindow/Controls.h"
#include "mainwindow/Window1.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

namespace {

// The bar is a child of the application object and is deleted with it; the QPointer then reads
// null instead of dangling.
QPointer<MainMenuBar> theBar;

// Looks the handler up by its text signature: "EditSetGraphColor" becomes
// "_EditSetGraphColor_Action()". Only methods known to the meta-object are found, so a handler
// must be a slot or Q_INVOKABLE and take no parameters. Inherited ones count too.
bool hasHandler(const QObject *receiver, const QString &name)
{
    if (!receiver)
        return false;
    const QByteArray signature = "_" + name.toLatin1() + "_Action()";
    return receiver->metaObject()->indexOfMethod(signature.constData()) >= 0;
}

// The window whose handlers answer first: the active one, else the main window.
QObject *frontWindow()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    // No window is active while another application has the focus, for example; the main window
    // then still decides which items are enabled.
    if (hasApp() && app().hasWindow1())
        return app().window1();
    return nullptr;
}

} // namespace

// ---- Font and size items

QString plainMenuCaption(const QString &text)
{
    // Works on a copy because replace() changes the string in place: "R&B" becomes "R&&B", which
    // Qt draws as "R&B".
    return QString(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}

AddFontClass::AddFontClass(const QString &family, QObject *parent) : QAction(plainMenuCaption(family), parent)
{
    // The caption is for people (a lone '&' in it would mark a mnemonic, and
    // themes may add their own): the item knows its font by its data.
    setData(family);
    setCheckable(true);
    // These items get no object name, so updateEnabling passes over them and choose never sees
    // them; this connection is their only route to an effect.
    connect(this, &QAction::triggered, this, guarded("AddFontClass.Action", [this] { Event_Action(); }));
}

bool AddFontClass::Event_Action()
{
    app().prefsTextFont = data().toString();
    app().window1()->SetFontsAndStuff();
    return false;
}

AddSizeClass::AddSizeClass(int size, QObject *parent) : QAction(QString::number(size), parent)
{
    setData(size);
    setCheckable(true);
    connect(this, &QAction::triggered, this, guarded("AddSizeClass.Action", [this] { Event_Action(); }));
}

bool AddSizeClass::Event_Action()
{
    app().prefsTextSize = data().toLongLong();
    app().window1()->SetFontsAndStuff();
    return false;
}

// ---- The bar

MainMenuBar &MainMenuBar::instance()
{
    if (!theBar)
        theBar = new MainMenuBar();
    return *theBar;
}

// The application object becomes the parent, so it must exist before the first call of instance().
MainMenuBar::MainMenuBar() : QObject(QCoreApplication::instance())
{
    // The order of these three calls is the order of the menus in the bar and of the names in
    // itemNames().
    Untitled0();
    Untitled1();
    Untitled2();
    // Shortcuts of disabled items do nothing, so the states follow the
    // front window and the focus as they change, not only when a menu opens.
    connect(qApp, &QApplication::focusChanged, this, [this] { updateEnabling(); });
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { updateEnabling(); });
}

MainMenuBar::~MainMenuBar()
{
    // The menus are created without a parent, and neither a menu bar nor a parent menu takes
    // ownership of them, so they are deleted here. A menu already gone reads as null, and deleting
    // null does nothing.
    for (const QPointer<QMenu> &m : std::as_const(ownedMenus))
        delete m.data();
}

QMenu *MainMenuBar::addMenu(const char *name, const char *caption)
{
    auto *m = new QMenu(QString::fromUtf8(caption));
    m->setObjectName(QString::fromLatin1(name));
    // The title action bears the menu's name too, so item() can return it under that name.
    m->menuAction()->setObjectName(m->objectName());
    // Catches changes that move no focus, such as a text field turning read-only since the last
    // update.
    connect(m, &QMenu::aboutToShow, this, [this] { updateEnabling(); });
    ownedMenus << m;
    names << m->objectName();
    return m;
}

QAction *MainMenuBar::addItem(QMenu *m, const char *name, const char *caption, const char *shortcut)
{
    const QString itemName = QString::fromLatin1(name);
    // Recorded before the separator test, so that separators appear in itemNames() as well.
    names << itemName;
    if (QLatin1String(caption) == QLatin1String("-")) {
        QAction *separator = m->addSeparator();
        separator->setObjectName(itemName);
        return separator;
    }
    auto *action = new QAction(QString::fromUtf8(caption), m);
    action->setObjectName(itemName);
    action->setShortcuts(shortcutKeys(QString::fromLatin1(shortcut)));
    // Without this, Qt on macOS guesses a role from the caption and may move items such as
    // "Settings..." or "About..." into the application menu.
    action->setMenuRole(QAction::NoRole);
    connect(action, &QAction::triggered, this, [this, action] {
        // A checkable item's mark is set by its handler alone.
        if (action->isCheckable()) {
            // Qt has already flipped the mark when triggered arrives, so it is flipped back: an
            // unchecked item is briefly checked, then unchecked again before its handler runs. The
            // blocker keeps this second flip from emitting toggled.
            const QSignalBlocker blocker(action);
            action->setChecked(!action->isChecked());
        }
        choose(action->objectName());
    });
    m->addAction(action);
    return action;
}

void MainMenuBar::Untitled0()
{
    QMenu *file = addMenu("FileMenu", "&File");
    topMenus << file;
    addItem(file, "FileDecodeAudioFile", "Decode Audio File...", "Cmd+O");
    addItem(file, "FileAbortRecordingDecoding", "Abort Decoding File", "Cmd+.");
    addItem(file, "FileAbortDecodingAllFiles", "Abort Decoding All Files", "Cmd+Shift+.");
    addItem(file, "FileStartLogging", "Start Logging...", "");
    addItem(file, "FileStopLogging", "Stop Logging", "");
    addItem(file, "FileOpenDecoderConfgiuration", "Load Decoder Configuration...", "");
    addItem(file, "FileSaveDecoderConfiguration", "Save Decoder Configuration...", "");
    addItem(file, "FileSaveSettings", "Save Settings", "Cmd+S");
    addItem(file, "FileShowFilesToProcess", "Show Files To Process...", "");
    addItem(file, "FileSetDirectoryToMonitorForNewFiles", "Set Directory To Monitor For New Files...", "");
    // Setting this after addItem has connected the item is fine, because the connection asks
    // isCheckable() at each trigger.
    addItem(file, "FileMonitorFileDirectory", "Monitor File Directory", "")->setCheckable(true);
    // Replaces the NoRole set by addItem, so that macOS shows Quit in its usual place.
    addItem(file, "FileQuit", "&Quit", "Cmd+Q")->setMenuRole(QAction::QuitRole);
}

void MainMenuBar::Untitled1()
{
    QMenu *edit = addMenu("EditMenu", "&Edit");
    topMenus << edit;
    addItem(edit, "EditSettings", "Settings...", "");
    addItem(edit, "EditUndo", "&Undo", "Cmd+Z");
    addItem(edit, "EditSeparator1", "-", "");
    addItem(edit, "EditCut", "Cu&t", "Cmd+X");
    addItem(edit, "EditCopy", "&Copy", "Cmd+C");
    addItem(edit, "EditPaste", "&Paste", "Cmd+V");
    addItem(edit, "EditClear", "&Delete", "");
    addItem(edit, "EditClearDecodes", "Clear Decodes", "Cmd+L");
    addItem(edit, "EditClearAllDecodes", "Clear All Decodes", "Cmd+Shift+L");
    addItem(edit, "EditClearInternals", "Clear DSP Internals", "");
    addItem(edit, "EditSeparator2", "-", "");
    addItem(edit, "EditSelectAll", "Select &All", "Cmd+A");
    for (const auto &[name, caption] :
         {std::pair{"EditSetTextSize", "Set Text Size"}, std::pair{"EditSetTextFont", "Set Text Font"}}) {
        // Submenus are owned and named like the other menus but stay out of topMenus, so they get
        // no title of their own in the bar. They start empty and are filled by
        // fillFontAndSizeMenus, which finds them by these names.
        QMenu *parent = addMenu(name, caption);
        edit->addMenu(parent);
    }
    addItem(edit, "EditSetTextColor", "Set Text Color...", "");
    addItem(edit, "EditSetBackgroundColor", "Set Text Background Color...", "");
    addItem(edit, "EditSetGraphColor", "Set Graph Color...", "");
    addItem(edit, "EditSetGraphBackgroundColor", "Set Graph Background Color...", "");
    addItem(edit, "EditAboutVantrelALE", "About Vantrel ALE", "");
    addItem(edit, "EditIPCListen", "IPC Listen", "");
}

void MainMenuBar::Untitled2()
{
    QMenu *callsigns = addMenu("CallsignsMenu", "Callsigns");
    topMenus << callsigns;
    addItem(callsigns, "CallsignsSetCallsignsDirectory", "Set Callsigns Directory...", "");
    addItem(callsigns, "CallsignsRescanFiles", "Rescan Files", "");
    addItem(callsigns, "CallsignsSelectAll", "Load All", "")->setCheckable(true);
}

QStringList MainMenuBar::itemNames() const
{
    return names;
}

QAction *MainMenuBar::item(const QString &name) const
{
    // Font and size items have an empty object name; without this test an empty search would
    // return the first of them.
    if (name.isEmpty())
        return nullptr;
    for (const QPointer<QMenu> &m : ownedMenus) {
        if (!m)
            continue;
        if (m->objectName() == name)
            return m->menuAction();
        for (QAction *a : m->actions())
            if (a->objectName() == name)
                return a;
    }
    return nullptr;
}

QMenu *MainMenuBar::menu(const QString &name) const
{
    for (const QPointer<QMenu> &m : ownedMenus)
        if (m && m->objectName() == name)
            return m;
    return nullptr;
}

QMenuBar *MainMenuBar::createMenuBar(QWidget *window)
{
    auto *bar = new QMenuBar(window);
    // Each bar only refers to the shared menus, so destroying one window's bar leaves them intact
    // for the others.
    for (QMenu *m : std::as_const(topMenus))
        bar->addMenu(m);
    return bar;
}

void MainMenuBar::fillFontAndSizeMenus()
{
    // A second run would append every font and size again.
    if (fontsFilled)
        return;
    fontsFilled = true;
    QMenu *fonts = menu(QStringLiteral("EditSetTextFont"));
    for (const QString &family : QFontDatabase::families())
        fonts->addAction(new AddFontClass(family, fonts));
    QMenu *sizes = menu(QStringLiteral("EditSetTextSize"));
    for (int size = 6; size <= 30; ++size)
        sizes->addAction(new AddSizeClass(size, sizes));
}

QList<QKeySequence> MainMenuBar::shortcutKeys(const QString &shortcut)
{
    // An empty list leaves the item without a shortcut.
    if (shortcut.isEmpty())
        return {};
    // "Cmd+Shift+." splits into "Cmd", "Shift" and "."; the last part is the key and the rest are
    // modifiers. A modifier other than these two is ignored. As "+" is the divider, it cannot be
    // the key.
    QStringList parts = shortcut.split(QLatin1Char('+'));
    const QString key = parts.takeLast();
    int modifiers = 0;
    for (const QString &part : parts) {
        if (part == QLatin1String("Cmd"))
            modifiers |= Qt::CTRL;
        else if (part == QLatin1String("Shift"))
            modifiers |= Qt::SHIFT;
    }
    // The key is parsed alone and then combined with the modifiers, so "Cmd+O" gives Ctrl with
    // Key_O. Qt itself maps Ctrl to the Command key on macOS.
    const QKeySequence main(QKeySequence(key)[0].key() | modifiers);
    if (key == QLatin1String(".") && (modifiers & Qt::SHIFT)) {
        // Under X11 Shift+. arrives as the shifted character (">" on most
        // layouts), with the Shift modifier still set.
        return {main, QKeySequence(modifiers | Qt::Key_Greater)};
    }
    return {main};
}

bool MainMenuBar::isStandardEditItem(const QString &name)
{
    static const QStringList items = {QStringLiteral("EditUndo"),  QStringLiteral("EditCut"),
                                      QStringLiteral("EditCopy"),  QStringLiteral("EditPaste"),
                                      QStringLiteral("EditClear"), QStringLiteral("EditSelectAll")};
    return items.contains(name);
}

// With perform false this only tells whether the focused control would take the item; with true it
// also carries it out. Both callers check isStandardEditItem first, which is why the last else in
// each chain can stand for EditSelectAll.
bool MainMenuBar::runStandardEditItem(const QString &name, bool perform) const
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return false;
    // The decode panes show received text: only selecting and copying apply.
    const bool outputPane = focus->property(DecodeTextArea::OutputPaneProperty).toBool();
    const bool changesText = name != QLatin1String("EditCopy") && name != QLatin1String("EditSelectAll");
    if (outputPane && changesText)
        return false;
    if (auto *field = qobject_cast<QLineEdit *>(focus)) {
        if (field->isReadOnly() && changesText)
            return false;
        // With nothing selected, del() removes the character after the cursor, whereas the text
        // editors below remove only a selection.
        if (perform) {
            if (name == QLatin1String("EditUndo"))
                field->undo();
            else if (name == QLatin1String("EditCut"))
                field->cut();
            else if (name == QLatin1String("EditCopy"))
                field->copy();
            else if (name == QLatin1String("EditPaste"))
                field->paste();
            else if (name == QLatin1String("EditClear"))
                field->del();
            else
                field->selectAll();
        }
        // True means the control accepts the item, not that anything changed: Undo counts as
        // answered even with nothing to undo.
        return true;
    }
    // QPlainTextEdit and QTextEdit share no base class with these editing methods, only their
    // names, so a generic lambda serves both.
    auto edit = [&](auto *text) {
        if (text->isReadOnly() && changesText)
            return false;
        if (perform) {
            if (name == QLatin1String("EditUndo"))
                text->undo();
            else if (name == QLatin1String("EditCut"))
                text->cut();
            else if (name == QLatin1String("EditCopy"))
                text->copy();
            else if (name == QLatin1String("EditPaste"))
                text->paste();
            else if (name == QLatin1String("EditClear"))
                text->textCursor().removeSelectedText();
            else
                text->selectAll();
        }
        return true;
    };
    if (auto *plain = qobject_cast<QPlainTextEdit *>(focus))
        return edit(plain);
    if (auto *rich = qobject_cast<QTextEdit *>(focus))
        return edit(rich);
    return false;
}

bool MainMenuBar::isAnswered(const QString &name) const
{
    if (name == QLatin1String("FileQuit"))
        return true;
    // The focused control alone decides here; a window's handler of the same name would not be
    // consulted.
    if (isStandardEditItem(name))
        return runStandardEditItem(name, false);
    if (hasHandler(frontWindow(), name))
        return true;
    return hasApp() && hasHandler(&app(), name);
}

void MainMenuBar::updateEnabling()
{
    for (const QPointer<QMenu> &m : std::as_const(ownedMenus)) {
        // A menu deleted elsewhere leaves a null entry in the list.
        if (!m)
            continue;
        for (QAction *a : m->actions()) {
            // Menu titles, submenus, separators and the items that answer
            // their own choice stay as they are.
            if (a->menu() || a->isSeparator() || a->objectName().isEmpty() ||
                !names.contains(a->objectName()))
                continue;
            a->setEnabled(isAnswered(a->objectName()));
        }
    }
    // qobject_cast rather than a comparison: the focus also changes while
    // the main window is being destroyed, when it is no Window1 any more.
    if (auto *main = qobject_cast<Window1 *>(frontWindow()))
        guard::call("Window1.EnableMenuItems", [main] { main->Event_EnableMenuItems(); });
}

void MainMenuBar::choose(const QString &name)
{
    // Kept in a variable because constData() points into it and must stay valid throughout the
    // guarded call.
    const QByteArray where = "Menu." + name.toLatin1();
    guard::call(where.constData(), [this, &name] {
        // Asked again because choose can be called directly, without a menu item whose disabled
        // state would have stopped it.
        if (!isAnswered(name))
            return;
        if (name == QLatin1String("FileQuit")) {
            if (hasApp())
                app().quit();
            return;
        }
        if (isStandardEditItem(name)) {
            runStandardEditItem(name, true);
            return;
        }
        if (hasApp())
            app().dispatchMenuItem(name);
    });
    // The returns above leave only the lambda, so the states are refreshed after an unanswered or
    // early-finished choice too.
    updateEnabling();
}
