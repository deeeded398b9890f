// The callsign folder on a share whose server has gone away: listing it for
// the Callsigns menu blocks until the share answers. The window must go on
// meanwhile, build the menu once the listing is back, and never let an older
// listing overwrite a newer one.

#include "HoldGate.h"
#include "callsigns_window.h"
#include "print_qstring.h"
#include "wait_until.h"
#include "window_fixture.h"

#include "callsigns/CallsignFileMenuClass.h"
#include "menus/MainMenuBar.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QThread>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

// The real listing; a listing of a held folder waits until it is released.
class HeldListing : public HoldGate {
public:
    CallsignFolderListing operator()(const QString &folder, const QString &defaultFolder) const
    {
        return pass(folder, [&] { return CallsignFolderLister::read(folder, defaultFolder); });
    }
    std::vector<QString> folders() const { return keys(); }
};

class HeldListingTest : public CallsignsWindowTest {
protected:
    void TearDown() override
    {
        listing->releaseAll();
        CallsignsWindowTest::TearDown();
        // A worker that closing left behind lists nothing more once released.
        EXPECT_EQ(WorkerThread::reapLeft(240000), 0);
    }
    // The window as start-up leaves it, its listings from now on through `listing`.
    Window1 &start()
    {
        w = open(1);
        settle();
        // Shared with the workers: they may outlive the window.
        w->callsignFolderLister.setList(
            [l = listing](const QString &f, const QString &d) { return (*l)(f, d); });
        return *w;
    }
    void choose(const char *name) { w->menuItem(QString::fromLatin1(name))->trigger(); }

    std::shared_ptr<HeldListing> listing = std::make_shared<HeldListing>();
};

TEST_F(HeldListingTest, NoListingRunsOnTheGuiThread)
{
    write(QStringLiteral("a.txt"), CallsignFileHeader + "ABC\tHarbour\n", folder.path());
    QTemporaryDir other;
    write(QStringLiteral("b.txt"), CallsignFileHeader + "ABC\tPort\n", other.path());
    start();
    ASSERT_EQ(fileCaptions(), QStringList{"a.txt"});

    application->prefsDefaultCallsignFile = QStringLiteral("a.txt");
    choose("CallsignsRescanFiles");
    settle();
    EXPECT_EQ(marked(), QStringList{"a.txt"});
    dialogs->folderToChoose = other.path();
    choose("CallsignsSetCallsignsDirectory");
    settle();
    EXPECT_EQ(fileCaptions(), QStringList{"b.txt"});

    EXPECT_EQ(listing->folders(), (std::vector<QString>{folder.path(), other.path()}));
    EXPECT_FALSE(listing->anyOnGuiThread());
    EXPECT_EQ(annotated(QStringLiteral("TO ABC")), QStringLiteral("TO ABC { Harbour } "));
}

// The polls go on and the menu keeps what it lists; once the folder answers,
// the menu is built as it would have been at once.
TEST_F(HeldListingTest, AHeldListingHoldsUpNothingAndTheMenuIsBuiltOnceItAnswers)
{
    const QString standard = docs.filePath(QStringLiteral("ale_callsigns"));
    ASSERT_TRUE(QDir().mkpath(standard));
    application->prefsCallsignsDirectory = standard;
    write(QStringLiteral("a.txt"), "ABC\tHarbour\n", standard);
    start();
    ASSERT_EQ(fileCaptions(), QStringList{"a.txt"});
    w->TextAreaDecode(0)->clear();
    w->callsignFolderLister.setWaitingToldAfter(0);
    const QString waiting = QStringLiteral("Still waiting for callsign folder %1 to answer\n").arg(standard);

    write(QStringLiteral("b.txt"), "XYZ\tRelay\n", standard);
    application->prefsDefaultCallsignFile = QStringLiteral("B.TXT");
    listing->hold(standard);
    choose("CallsignsRescanFiles");
    ASSERT_TRUE(listing->waitHeld(1));
    fake.pushStatus(0, 0, 100, 50);
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    for (int i = 0; i < 3; ++i)
        w->Timer1_Action(w->Timer1);
    EXPECT_TRUE(waitUntil([&] { return timerRan && pane().contains(waiting); }));
    EXPECT_EQ(w->LabelStatus(0)->text(), QStringLiteral("Recording playback: 50%"));
    EXPECT_EQ(fileCaptions(), QStringList{"a.txt"});
    EXPECT_TRUE(w->callsignFolderLister.busy());

    listing->release(standard);
    settle();
    EXPECT_EQ(fileCaptions(), (QStringList{"a.txt", "b.txt"}));
    EXPECT_EQ(marked(), QStringList{"b.txt"});
    EXPECT_EQ(annotated(QStringLiteral("TO XYZ")), QStringLiteral("TO XYZ { Relay } "));
    EXPECT_EQ(pane(),
              waiting + QStringLiteral("wasOldCallsignsFolder\n"
                                       "1 callsigns loaded from b.txt with a new total of 1 unique\n"));

    // Load All while the folder is held loads what the menu lists now; the
    // file that the listing then finds is listed, not loaded.
    write(QStringLiteral("c.txt"), "QRS\tDeck\n", standard);
    listing->hold(standard);
    choose("CallsignsRescanFiles");
    ASSERT_TRUE(listing->waitHeld(2));
    choose("CallsignsSelectAll");
    ASSERT_TRUE(waitUntil([&] { return !w->callsignsLoading(); }, 240000));
    EXPECT_EQ(annotated(QStringLiteral("TO ABC | TIS XYZ")),
              QStringLiteral("TO ABC { Harbour }  | TIS XYZ { Relay } "));
    listing->release(standard);
    settle();
    EXPECT_EQ(fileCaptions(), (QStringList{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(marked(), QStringList{"Load All"});
    EXPECT_EQ(annotated(QStringLiteral("TO QRS")), QStringLiteral("TO QRS"));
    EXPECT_EQ(pane().count(QStringLiteral("Still waiting")), 2) << pane().toStdString();
    EXPECT_FALSE(listing->anyOnGuiThread());
}

TEST_F(HeldListingTest, TheNewestRequestWins)
{
    write(QStringLiteral("a.txt"), CallsignFileHeader, folder.path());
    QTemporaryDir other;
    write(QStringLiteral("b.txt"), CallsignFileHeader, other.path());
    start();

    // Another folder is listed at once, beside the one that does not answer;
    // when that one answers at last, its listing is dropped.
    listing->hold(folder.path());
    listing->hold(other.path());
    write(QStringLiteral("old.txt"), CallsignFileHeader, folder.path());
    choose("CallsignsRescanFiles");
    ASSERT_TRUE(listing->waitHeld(1));
    dialogs->folderToChoose = other.path();
    choose("CallsignsSetCallsignsDirectory");
    ASSERT_TRUE(listing->waitHeld(2));
    listing->release(other.path());
    settle();
    EXPECT_EQ(fileCaptions(), QStringList{"b.txt"});
    listing->release(folder.path());
    // Its worker, left when the other folder was asked for, ends once it
    // has answered.
    ASSERT_EQ(WorkerThread::reapLeft(240000), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(fileCaptions(), QStringList{"b.txt"});

    // The same folder asked again and again while it does not answer is
    // listed once more when it does, on the same thread.
    const size_t before = listing->folders().size();
    listing->hold(other.path());
    choose("CallsignsRescanFiles");
    ASSERT_TRUE(listing->waitHeld(3));
    write(QStringLiteral("c.txt"), CallsignFileHeader, other.path());
    for (int i = 0; i < 3; ++i)
        choose("CallsignsRescanFiles");
    listing->release(other.path());
    settle();
    EXPECT_EQ(fileCaptions(), (QStringList{"b.txt", "c.txt"}));
    const std::vector<QThread *> threads = listing->threads();
    ASSERT_EQ(threads.size(), before + 2);
    EXPECT_EQ(threads[before], threads[before + 1]);
    EXPECT_FALSE(listing->anyOnGuiThread());
}

TEST_F(HeldListingTest, ClosingTheWindowDoesNotWaitForAHeldListing)
{
    write(QStringLiteral("a.txt"), CallsignFileHeader, folder.path());
    start();
    listing->hold(folder.path());
    choose("CallsignsRescanFiles");
    ASSERT_TRUE(listing->waitHeld(1));
    application.reset();
    EXPECT_FALSE(listing->everyHeldCameBack());
    // The answer goes nowhere, and the worker left behind can be freed.
    listing->release(folder.path());
    EXPECT_TRUE(waitUntil([&] { return listing->everyHeldCameBack(); }, 240000));
    QCoreApplication::processEvents();
    EXPECT_EQ(WorkerThread::reapLeft(240000), 0);
}

} // namespace
