// A recording made by the generator, decoded by the real library, with a
// callsign file loaded: the annotated call in the pane and in the log.

#include "print_qstring.h"
#include "window_fixture.h"

#include "callsigns/CallsignFileMenuClass.h"
#include "menus/MainMenuBar.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QThread>

using namespace recfixture;

namespace {

// Drives the whole path in one process: files are written under the fixture's folder, the menu
// loads them, and the poll is called by hand instead of waiting for the window's timer.
class CallsignsEndToEnd : public WindowTest {
protected:
    void TearDown() override
    {
        WindowTest::TearDown();
        // The menu bar outlives the window: its file items go with the test.
        QMenu *menu = MainMenuBar::instance().menu(QStringLiteral("CallsignsMenu"));
        // mid(3) skips the three fixed items. It is also a copy, so the loop is not disturbed when
        // removeAction shortens the menu's own list.
        for (QAction *item : menu->actions().mid(3)) {
            menu->removeAction(item);
            // removeAction takes the item out of the menu without freeing it.
            delete item;
        }
    }
    QString write(const QString &name, const QByteArray &bytes)
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path(name);
    }
    static QString text(const QString &file)
    {
        QFile f(file);
        // A file that cannot be opened reads as empty, so the expectation on its contents fails.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Runs the poll, four times faster than its timer, and the event loop
    // until `done`, for a minute at most.
    static bool pollUntil(Window1 &w, const std::function<bool()> &done)
    {
        for (int tick = 0; tick < 1000 && !done(); ++tick, QThread::msleep(60)) {
            w.Timer1_Action(w.Timer1);
            QCoreApplication::processEvents();
        }
        // Asked again because the loop can run out right after a round whose events brought the
        // result.
        return done();
    }
};

TEST_F(CallsignsEndToEnd, ARecordedCallIsShownWithItsStations)
{
    const QString recording = path(QStringLiteral("7850.0 USB 15-Mar-2021 14.30.05.wav"));
    const ChildRun gen =
        runToEnd(QStringLiteral(VANTREL_TEST_BIN_DIR "/alegen"), {"-o", recording, "TO SAM", "TIS JOE"});
    // A failed generator stops the test here with its own error output, not a minute later as a
    // missing call.
    ASSERT_EQ(gen.exitCode, 0) << gen.errors;
    QDir(files.path()).mkdir(QStringLiteral("callsigns"));
    const QString folder = path(QStringLiteral("callsigns"));
    write(QStringLiteral("callsigns/stations.txt"), "CALLSIGN_FILE\nSAM\tHarbour\tControl\njoe\tFerry\n");

    Window1 &w = open(VANTREL_TEST_LIB_DIR "/libvantreldsp.so", 1);
    application->callsigns = std::make_unique<CallsignsClass>();
    application->prefsParseAleWordsOnly = true;
    application->prefsLookupCallsigns = 2;
    application->prefsMsgDisplayFormat = 0;
    dialogs->savePath = path(QStringLiteral("decodes.txt"));
    w._FileStartLogging_Action();

    dialogs->folderToChoose = folder;
    w.menuItem(QStringLiteral("CallsignsSetCallsignsDirectory"))->trigger();
    ASSERT_TRUE(pollUntil(w, [&] { return !w.callsignFolderLister.busy(); }));
    // Item 3 is the first after the fixed ones. If the listing added none, value() gives null and
    // the cast below fails cleanly.
    QAction *stations = w.CallsignsMenu()->actions().value(3);
    ASSERT_TRUE(qobject_cast<CallsignFileMenuClass *>(stations));
    stations->trigger();
    // The table has to be in place before decoding, or the call could be shown without its
    // stations.
    ASSERT_TRUE(pollUntil(w, [&] { return !w.callsignsLoading(); }));

    dialogs->filesToChoose = {recording};
    w.TabPanel1->setValue(0);
    ASSERT_TRUE(w._FileDecodeAudioFile_Action());
    // Setting 2 adds the details to the organisation. The entry joe matches JOE and has no
    // details, so two blanks stand before its brace.
    const QString call = QStringLiteral("] TO SAM { Harbour Control }  | TIS JOE { Ferry  } \n");
    const bool shown = pollUntil(w, [&] { return w.TextAreaDecode(0)->toPlainText().contains(call); });
    const QString pane = w.TextAreaDecode(0)->toPlainText();
    EXPECT_TRUE(shown) << pane.toStdString();
    // The header line counts too: CALLSIGN_FILE, SAM and joe make 3.
    EXPECT_TRUE(pane.startsWith(
        QStringLiteral("3 callsigns loaded from stations.txt with a new total of 3 unique\n")))
        << pane.toStdString();
    EXPECT_TRUE(text(path(QStringLiteral("decodes.txt"))).contains(call))
        << text(path("decodes.txt")).toStdString();
}

} // namespace
