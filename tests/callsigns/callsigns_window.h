#pragma once

// The main window with its Callsigns menu and a callsign folder of the
// test's own, for the tests that drive the menu.

#include "wait_until.h"
#include "window_fixture.h"

#include "callsigns/CallsignsClass.h"
#include "menus/MainMenuBar.h"

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

inline const QByteArray CallsignFileHeader = "CALLSIGN_FILE\n";

class CallsignsWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The menu bar outlives every window: start from its three fixed items.
        resetMenu();
        application->prefsCallsignsDirectory = folder.path();
        application->prefsDefaultCallsignFile.clear();
        // As the application's start-up makes it, before the window opens.
        application->callsigns = std::make_unique<CallsignsClass>();
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        resetMenu();
    }
    static void resetMenu()
    {
        QMenu *menu = MainMenuBar::instance().menu(QStringLiteral("CallsignsMenu"));
        const QList<QAction *> items = menu->actions();
        for (qsizetype i = 0; i < items.size(); ++i) {
            items[i]->setChecked(false);
            if (i >= 3) {
                menu->removeAction(items[i]);
                delete items[i];
            }
        }
    }

    // A file in the callsign folder, or in `in`.
    QString write(const QString &name, const QByteArray &bytes, const QString &in = QString())
    {
        const QString path = QDir(in.isEmpty() ? folder.path() : in).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(bytes);
        return path;
    }

    // Waits for the newest listing of the folder to be in the menu and the
    // callsign files it loaded to be put in place.
    void settle()
    {
        ASSERT_TRUE(
            waitUntil([this] { return !w->callsignFolderLister.busy() && !w->callsignsLoading(); }, 240000));
        QApplication::processEvents();
    }

    // The captions of the file items, after Set Callsigns Directory, Rescan
    // Files and Load All.
    QStringList fileCaptions() const
    {
        QStringList out;
        const QList<QAction *> items = w->CallsignsMenu()->actions();
        for (qsizetype i = 3; i < items.size(); ++i)
            out << items[i]->text();
        return out;
    }
    // The captions of the ticked items, fixed ones included.
    QStringList marked() const
    {
        QStringList out;
        for (QAction *item : w->CallsignsMenu()->actions())
            if (item->isChecked())
                out << item->text();
        return out;
    }
    QString pane() const { return w->TextAreaDecode(0)->toPlainText(); }
    QString annotated(const QString &call) const
    {
        return application->callsigns->DescribeCallsigns(call, 1, 0);
    }

    QTemporaryDir folder;
    Window1 *w = nullptr;
};
