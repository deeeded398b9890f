#pragma once

// The application's one menu bar: one set of QActions, each named after its
// item, shown by every window's own QMenuBar. A chosen item runs the handler
// "_<item>_Action" of the front window, then of App; the standard editing
// items act on the focused text control, and Quit quits.

#include <QAction>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QMenu;
class QMenuBar;
class QWidget;

// `text` as a menu caption: "&" stands for itself, not a mnemonic.
QString plainMenuCaption(const QString &text);

// A font item of "Set Text Font": choosing it makes its font the text font.
class AddFontClass : public QAction {
    Q_OBJECT
public:
    AddFontClass(const QString &family, QObject *parent);
    bool Event_Action();
};

// A size item of "Set Text Size": choosing it makes its size the text size.
class AddSizeClass : public QAction {
    Q_OBJECT
public:
    AddSizeClass(int size, QObject *parent);
    bool Event_Action();
};

class MainMenuBar : public QObject {
    Q_OBJECT
public:
    // The one instance; the first reference builds the menus.
    static MainMenuBar &instance();
    ~MainMenuBar() override;

    // The item or submenu title of that name anywhere in the bar; null when
    // none bears it.
    QAction *item(const QString &name) const;
    // The menu or submenu of that name; null when none bears it.
    QMenu *menu(const QString &name) const;
    // File, Edit and Callsigns, in this order.
    QList<QMenu *> menus() const { return topMenus; }
    // Every designed item name (menu titles and separators included), in build order.
    QStringList itemNames() const;

    // A menu bar for `window` that shows the shared menus.
    QMenuBar *createMenuBar(QWidget *window);

    // Appends one item per installed font and the sizes 6 to 30 (once).
    void fillFontAndSizeMenus();

    // Enables each item exactly when something answers it for the front
    // window, then lets the main window adjust single items.
    void updateEnabling();
    // Whether something answers the item `name` now.
    bool isAnswered(const QString &name) const;

    // Runs the item as if chosen.
    void choose(const QString &name);

    // The key sequences of a shortcut written as "Cmd+Shift+." ("Cmd" is Ctrl).
    static QList<QKeySequence> shortcutKeys(const QString &shortcut);

    // The standard editing items, performed by the focused text control.
    static bool isStandardEditItem(const QString &name);

private:
    MainMenuBar();
    void Untitled0();
    void Untitled1();
    void Untitled2();
    QMenu *addMenu(const char *name, const char *caption);
    QAction *addItem(QMenu *menu, const char *name, const char *caption, const char *shortcut);
    bool runStandardEditItem(const QString &name, bool perform) const;

    QList<QMenu *> topMenus;
    QList<QPointer<QMenu>> ownedMenus;
    QStringList names;
    bool fontsFilled = false;
};
