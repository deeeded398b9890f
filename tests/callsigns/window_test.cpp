// The Callsigns menu of the main window on the scripted fake library: the
// folder dialog, Rescan Files, Load All, the file items and start-up.

#include "WatchedFifo.h"
#include "callsigns_window.h"
#include "print_qstring.h"
#include "wait_until.h"
#include "window_fixture.h"

#include "callsigns/CallsignFileMenuClass.h"
#include "menus/MainMenuBar.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QThread>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Tests the menu by picking its items and comparing what the user would then see with what the
// program holds. A test prepares files and preferences, calls openWindow, and picks items through
// choose or chooseFixed, which let the window settle before returning. The results are then read
// from the menu captions, the ticked item, the stored preference, the annotated text, the text
// pane and the recorded messages. Start-up itself lists the folder and loads the remembered file,
// so whatever it should see must be in place before openWindow. The item helpers go through w, so
// they need an opened window.
class CallsignsWindow : public CallsignsWindowTest {
protected:
    Window1 *openWindow()
    {
        w = open(1);
        settle();
        return w;
    }
    // The assertion leaves only this helper: with a null item the test is marked as failed, but
    // its body goes on after the call.
    void choose(QAction *item)
    {
        ASSERT_NE(item, nullptr);
        item->trigger();
        settle();
    }
    void chooseFixed(const char *name) { choose(w->menuItem(QString::fromLatin1(name))); }
    // Matches the caption as the menu holds it, with every ampersand of the file name doubled. The
    // cast skips the fixed entries, so a file can't be mistaken for one of them. Returns null when
    // no file item has the caption, which choose reports as a failure.
    QAction *fileItem(const QString &caption) const
    {
        for (QAction *item : w->CallsignsMenu()->actions())
            if (qobject_cast<CallsignFileMenuClass *>(item) && item->text() == caption)
                return item;
        return nullptr;
    }

    // Kept in the fixture because one test creates it inside a lambda and asks about it only after
    // its loop has ended.
    std::unique_ptr<WatchedFifo> fifo;
};

// Of the five files in the new folder three are listed: plain.txt lacks the header and
// calls.txt.bak has another suffix.
TEST_F(CallsignsWindow, SetCallsignsDirectoryListsTheChosenFolder)
{
    write(QStringLiteral("old.txt"), CallsignFileHeader);
    QTemporaryDir other;
    write(QStringLiteral("b.txt"), CallsignFileHeader + "ABC\tHarbour\n", other.path());
    write(QStringLiteral("A.TXT"), CallsignFileHeader, other.path());
    write(QStringLiteral("a&b.txt"), CallsignFileHeader, other.path());
    write(QStringLiteral("plain.txt"), "ABC\tHarbour\n", other.path());
    write(QStringLiteral("calls.txt.bak"), CallsignFileHeader, other.path());
    openWindow();
    ASSERT_EQ(fileCaptions(), QStringList{"old.txt"});

    // Cancelled: nothing changes, and the menu is not rebuilt.
    write(QStringLiteral("new.txt"), CallsignFileHeader);
    chooseFixed("CallsignsSetCallsignsDirectory");
    EXPECT_EQ(application->prefsCallsignsDirectory, folder.path());
    // new.txt is already on disk with a valid header, so its absence here shows that cancelling
    // did not list the folder again.
    EXPECT_EQ(fileCaptions(), QStringList{"old.txt"});

    dialogs->folderToChoose = other.path();
    chooseFixed("CallsignsSetCallsignsDirectory");
    EXPECT_EQ(application->prefsCallsignsDirectory, QDir::toNativeSeparators(other.path()));
    // The suffix and the sorting ignore case, so A.TXT stands between the other two. The ampersand
    // sorts before the full stop, which puts a&b.txt first, and it is doubled in the caption
    // because a menu takes a single one as a shortcut mark.
    EXPECT_EQ(fileCaptions(), (QStringList{"a&&b.txt", "A.TXT", "b.txt"}));
    // Both dialogs start in the old folder: the cancelled one left the preference alone, and the
    // second took its start before the new choice was stored.
    ASSERT_EQ(dialogs->folderStarts, (QStringList{folder.path(), folder.path()}));
    EXPECT_EQ(dialogs->fileDialogTitles().last(),
              QStringLiteral("Select directory containing callsign files|"));
    // Nothing was loaded: no file was chosen before.
    EXPECT_FALSE(application->callsigns->hasTable());
    EXPECT_EQ(pane(), QString());
}

TEST_F(CallsignsWindow, AStoredFolderThatIsNoPathOpensTheDialogWithoutOne)
{
    struct Case {
        const char *stored;
        const char *paneLines;
    };
    const Case cases[] = {
        {"", ""},
        {"ab", ""},
        {"callsigns/here", "Could not set callsign directory callsigns/here\nError: 22 Invalid argument\n"},
    };
    openWindow();
    // The preference is changed under an open window, so this also shows that it is read when the
    // item is picked. The pane and the list of starts grow with each pick and are cleared so that
    // a round sees only its own entries.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        w->TextAreaDecode(0)->clear();
        dialogs->folderStarts.clear();
        application->prefsCallsignsDirectory = QString::fromLatin1(c.stored);
        chooseFixed("CallsignsSetCallsignsDirectory");
        EXPECT_EQ(dialogs->folderStarts, QStringList{QString()});
        EXPECT_EQ(pane(), QString::fromLatin1(c.paneLines));
    }
}

TEST_F(CallsignsWindow, RescanFilesRelistsAndReloadsTheDefaultFile)
{
    write(QStringLiteral("calls.txt"), CallsignFileHeader + "ABC\tHarbour\n");
    // The case differs from the file on disk on purpose: the remembered name must still find its
    // item.
    application->prefsDefaultCallsignFile = QStringLiteral("CALLS.TXT");
    openWindow();
    EXPECT_EQ(marked(), QStringList{"calls.txt"});
    EXPECT_EQ(annotated(QStringLiteral("TO ABC")), QStringLiteral("TO ABC { Harbour } "));

    write(QStringLiteral("calls.txt"), CallsignFileHeader + "ABC\tFerry\nXYZ\tRelay\n");
    write(QStringLiteral("more.txt"), CallsignFileHeader);
    chooseFixed("CallsignsRescanFiles");
    EXPECT_EQ(fileCaptions(), (QStringList{"calls.txt", "more.txt"}));
    EXPECT_EQ(marked(), QStringList{"calls.txt"});
    // Ferry alone, not an ambiguous entry, shows that the reload replaced the table; added to the
    // old one, ABC would have had both Harbour and Ferry.
    EXPECT_EQ(annotated(QStringLiteral("TO ABC")), QStringLiteral("TO ABC { Ferry } "));
    // The header line counts as an entry: header and ABC make 2, then header, ABC and XYZ make 3.
    EXPECT_EQ(pane(), QStringLiteral("2 callsigns loaded from calls.txt with a new total of 2 unique\n"
                                     "3 callsigns loaded from calls.txt with a new total of 3 unique\n"));

    // A folder that has gone keeps the menu, and the table, as they were.
    application->prefsCallsignsDirectory = folder.path() + QStringLiteral("/gone");
    chooseFixed("CallsignsRescanFiles");
    EXPECT_EQ(fileCaptions(), (QStringList{"calls.txt", "more.txt"}));
    EXPECT_EQ(marked(), QStringList{"calls.txt"});
    EXPECT_EQ(annotated(QStringLiteral("TO XYZ")), QStringLiteral("TO XYZ { Relay } "));
}

TEST_F(CallsignsWindow, LoadAllThenOneFileThenLoadAllAgain)
{
    write(QStringLiteral("a.txt"), CallsignFileHeader + "ABC\tHarbour\nQRS\tFerry\n");
    write(QStringLiteral("b.txt"), CallsignFileHeader + "abc\tPort\nXYZ\tRelay\n");
    openWindow();
    ASSERT_EQ(fileCaptions(), (QStringList{"a.txt", "b.txt"}));

    chooseFixed("CallsignsSelectAll");
    // Each file gives its header and two callsigns, so 3. The running total goes from 3 to 4
    // because the header and abc, which equals ABC whatever the case, are already there and only
    // XYZ is new.
    EXPECT_EQ(pane(), QStringLiteral("3 callsigns loaded from a.txt with a new total of 3 unique\n"
                                     "3 callsigns loaded from b.txt with a new total of 4 unique\n"));
    // ABC is Harbour in one file and Port in the other, so neither name is shown.
    EXPECT_EQ(annotated(QStringLiteral("TO ABC | TIS XYZ")),
              QStringLiteral("TO ABC { Ambiguous - multiple entries }  | TIS XYZ { Relay } "));
    EXPECT_EQ(marked(), QStringList{"Load All"});
    EXPECT_EQ(application->prefsDefaultCallsignFile, QStringLiteral("Load All"));

    choose(fileItem(QStringLiteral("b.txt")));
    EXPECT_EQ(marked(), QStringList{"b.txt"});
    EXPECT_EQ(application->prefsDefaultCallsignFile, QStringLiteral("b.txt"));
    // QRS was only in a.txt and is no longer annotated: choosing one file replaces the table
    // instead of adding to it.
    EXPECT_EQ(annotated(QStringLiteral("TO ABC | TIS QRS")), QStringLiteral("TO ABC { Port }  | TIS QRS"));

    // Load All again, with a third file rescanned into the menu.
    write(QStringLiteral("c.txt"), CallsignFileHeader + "QRS\tDeck\n");
    chooseFixed("CallsignsRescanFiles");
    EXPECT_EQ(marked(), QStringList{"b.txt"});
    chooseFixed("CallsignsSelectAll");
    EXPECT_EQ(marked(), QStringList{"Load All"});
    // Ferry comes from a.txt and Deck from c.txt, so the ambiguity proves that the newly listed
    // file was read too.
    EXPECT_EQ(annotated(QStringLiteral("TO QRS")),
              QStringLiteral("TO QRS { Ambiguous - multiple entries } "));
    EXPECT_TRUE(dialogs->messages.isEmpty()) << dialogs->messages.join('\n').toStdString();
}

TEST_F(CallsignsWindow, LoadAllWithNoFileEmptiesTheTable)
{
    write(QStringLiteral("a.txt"), CallsignFileHeader + "ABC\tHarbour\n");
    application->prefsDefaultCallsignFile = QStringLiteral("a.txt");
    openWindow();
    // The header and ABC. The table must hold something first, or finding it empty later would
    // prove nothing.
    ASSERT_EQ(application->callsigns->keyCount(), 2);
    QDir(folder.path()).remove(QStringLiteral("a.txt"));
    chooseFixed("CallsignsRescanFiles");
    ASSERT_EQ(fileCaptions(), QStringList());
    w->TextAreaDecode(0)->clear();

    chooseFixed("CallsignsSelectAll");
    // A table without keys is not the same as no table: Load All over an empty list still puts one
    // in place.
    EXPECT_TRUE(application->callsigns->hasTable());
    EXPECT_EQ(application->callsigns->keyCount(), 0);
    EXPECT_EQ(pane(), QString());
    EXPECT_EQ(marked(), QStringList{"Load All"});
}

TEST_F(CallsignsWindow, AFileDeletedBeforeItIsChosen)
{
    write(QStringLiteral("a.txt"), CallsignFileHeader + "ABC\tHarbour\n");
    const QString b = write(QStringLiteral("b.txt"), CallsignFileHeader + "ABC\tPort\n");
    application->prefsDefaultCallsignFile = QStringLiteral("a.txt");
    openWindow();
    ASSERT_EQ(marked(), QStringList{"a.txt"});

    ASSERT_TRUE(QFile::remove(b));
    choose(fileItem(QStringLiteral("b.txt")));
    // The tick goes although the preference and the table stay with a.txt. This differs from a
    // path that exists but can't be read, where the item is ticked and the table emptied.
    EXPECT_EQ(marked(), QStringList());
    EXPECT_EQ(application->prefsDefaultCallsignFile, QStringLiteral("a.txt"));
    EXPECT_EQ(annotated(QStringLiteral("TO ABC")), QStringLiteral("TO ABC { Harbour } "));
    EXPECT_EQ(dialogs->messages, QStringList{"Could not find/open callsign file"});
}

// The item is ticked and remembered, so the table must say the same: empty,
// not what the previous file left in it.
TEST_F(CallsignsWindow, AFileItemThatCannotBeReadIsTickedAndLeavesTheTableEmpty)
{
    // Each make puts something unreadable at the path it is given, which must be free. The lambdas
    // return nothing because the ASSERT macros need a void function.
    const struct {
        const char *name;
        std::function<void(const QString &path)> make;
        const char *problem;
    } cases[] = {
        {"folder", [](const QString &path) { ASSERT_TRUE(QDir().mkdir(path)); }, "it is a folder"},
        {"link to a FIFO",
         [this](const QString &path) {
             fifo = std::make_unique<WatchedFifo>(folder.filePath(QStringLiteral("pipe")));
             ASSERT_TRUE(fifo->exists());
             ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("pipe")), path));
         },
         "it is not a regular file"},
        {"link to /dev/zero",
         [](const QString &path) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path)); },
         "it is not a regular file"},
        {"too large",
         [](const QString &path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // One byte over the limit, the smallest size that must be refused; resizing spares
             // the test from writing the content.
             ASSERT_TRUE(f.resize(MaxCallsignFileSize + 1));
         },
         "it is larger than 16 MiB, the most a callsign file may hold"},
        // Reading it fails with an I/O error, for root too.
        {"read error",
         [](const QString &path) { ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), path)); }, ""},
    };
    write(QStringLiteral("a.txt"), CallsignFileHeader + "ABC\tHarbour\n");
    const QString b = write(QStringLiteral("b.txt"), CallsignFileHeader + "XYZ\tRelay\n");
    // Opened once, while b.txt is still a regular file. The menu is not listed again in the loop,
    // so its item stays while the thing behind the name is swapped.
    openWindow();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Fills the table anew in each round; otherwise the emptiness checked below could be left
        // over from the round before.
        choose(fileItem(QStringLiteral("a.txt")));
        ASSERT_EQ(annotated(QStringLiteral("TO ABC")), QStringLiteral("TO ABC { Harbour } "));
        dialogs->messages.clear();
        w->TextAreaDecode(0)->clear();

        ASSERT_TRUE(QFile::remove(b));
        c.make(b);
        choose(fileItem(QStringLiteral("b.txt")));
        ASSERT_EQ(dialogs->messages.size(), 1);
        // Only the start is compared, so the wording that follows the given problem, such as the
        // system's own error text, is left open.
        EXPECT_TRUE(dialogs->messages[0].startsWith(
            QStringLiteral("Could not find/open callsign file\nb.txt: ") + QLatin1String(c.problem)))
            << dialogs->messages[0].toStdString();
        EXPECT_EQ(marked(), QStringList{"b.txt"});
        EXPECT_EQ(application->prefsDefaultCallsignFile, QStringLiteral("b.txt"));
        EXPECT_TRUE(application->callsigns->hasTable());
        EXPECT_EQ(application->callsigns->keyCount(), 0);
        EXPECT_EQ(annotated(QStringLiteral("TO ABC")), QStringLiteral("TO ABC"));
        EXPECT_EQ(pane(), QString());

        // The first call clears the folder case, the second a file or a link. Removing a link
        // leaves its target alone, so the pipe and the devices are untouched.
        QDir(b).removeRecursively();
        QFile::remove(b);
        // The next round begins by asserting that b.txt can be removed, so a file has to be there
        // again.
        write(QStringLiteral("b.txt"), CallsignFileHeader + "XYZ\tRelay\n");
    }
    // Opening a FIFO for reading blocks until there is a writer, so its kind has to be found out
    // without opening it.
    EXPECT_FALSE(fifo->openedForReading());
}

// Whatever the folder, a FIFO or a device behind a callsign file's name is
// left out of the menu without being opened, so it can never be loaded.
TEST_F(CallsignsWindow, TheMenuListsOnlyRegularFiles)
{
    const QString standard = docs.filePath(QStringLiteral("ale_callsigns"));
    ASSERT_TRUE(QDir().mkpath(standard));
    fifo = std::make_unique<WatchedFifo>(folder.filePath(QStringLiteral("pipe")));
    ASSERT_TRUE(fifo->exists());
    // The standard folder lists text files even without the header, so there a missing header
    // can't be what keeps the links out.
    for (const QString &in : {folder.path(), standard}) {
        SCOPED_TRACE(in.toStdString());
        write(QStringLiteral("calls.txt"), CallsignFileHeader + "ABC\tHarbour\n", in);
        ASSERT_TRUE(
            QFile::link(folder.filePath(QStringLiteral("pipe")), QDir(in).filePath(QStringLiteral("f.txt"))));
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), QDir(in).filePath(QStringLiteral("z.txt"))));
    }
    // Were the link to the FIFO listed, its item would be loaded at once.
    application->prefsDefaultCallsignFile = QStringLiteral("f.txt");
    openWindow();
    EXPECT_EQ(fileCaptions(), QStringList{"calls.txt"});
    application->prefsCallsignsDirectory = standard;
    chooseFixed("CallsignsRescanFiles");
    EXPECT_EQ(fileCaptions(), QStringList{"calls.txt"});
    EXPECT_EQ(marked(), QStringList());
    EXPECT_FALSE(application->callsigns->hasTable());
    EXPECT_TRUE(dialogs->messages.isEmpty()) << dialogs->messages.join('\n').toStdString();
    EXPECT_FALSE(fifo->openedForReading());
}

TEST_F(CallsignsWindow, AFileWhoseNameDoesNotDecodeIsToldOfAndLeftOut)
{
    write(QStringLiteral("calls.txt"), CallsignFileHeader + "ABC\tHarbour\n");
    const QByteArray native = QFile::encodeName(folder.path());
    // The temporary folder cannot remove what Qt has no name for.
    struct Unlink {
        // Only a reference, so the byte array passed in must be declared before this object and
        // thus outlive it. Being a destructor, the clean-up also runs when an ASSERT leaves the
        // test early.
        const QByteArray &folder;
        ~Unlink()
        {
            for (const char *raw : {"Empf\xe4nger.txt", "notes\xff.md"})
                ::unlink((folder + '/' + raw).constData());
        }
    } unlinkRaws{native};
    for (const char *raw : {"Empf\xe4nger.txt", "notes\xff.md"}) {
        // Uses the system call with raw bytes, since a QString can't carry these names. In UTF-8
        // the byte e4 needs continuation bytes after it, which the letter n is not, and ff never
        // occurs.
        const int fd = ::open((native + '/' + raw).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, CallsignFileHeader.constData(), CallsignFileHeader.size()),
                  CallsignFileHeader.size());
        ::close(fd);
    }
    openWindow();
    EXPECT_EQ(fileCaptions(), QStringList{"calls.txt"});
    // The message spells the bad byte out as a backslash, x, e and 4, which is why the backslash
    // is escaped here.
    const QString told =
        QStringLiteral("Callsign file %1 is left out of the menu: its name is not valid UTF-8, so "
                       "it cannot be opened by name; rename it")
            .arg(QDir(folder.path()).absoluteFilePath(QStringLiteral("Empf\\xe4nger.txt")));
    EXPECT_EQ(pane().count(told), 1) << pane().toStdString();
    // Said again at each listing the user asks for, never of the other file.
    chooseFixed("CallsignsRescanFiles");
    // The pane is not cleared, so one message from start-up and one from the rescan add up to 2.
    // The .md file would not be listed under any name, so nothing is said of it.
    EXPECT_EQ(pane().count(told), 2);
    EXPECT_FALSE(pane().contains(QStringLiteral("notes")));
}

TEST_F(CallsignsWindow, FilesAreReadBesideTheWindowAndStopWithIt)
{
    QByteArray lines = CallsignFileHeader;
    for (int i = 0; i < 20000; ++i)
        lines += "K" + QByteArray::number(i) + "\tStation\n";
    const QString big = write(QStringLiteral("big.txt"), lines);
    openWindow();
    w->ReadFromCallsignsFile(big);
    // The table is put in place by the event loop, once the file is read.
    EXPECT_TRUE(w->callsignsLoading());
    EXPECT_FALSE(application->callsigns->hasTable());
    settle();
    // The 20000 generated callsigns and the header.
    EXPECT_EQ(application->callsigns->keyCount(), 20001);

    // Closing while a file is read stops the read; its hand-over never runs.
    w->ReadFromCallsignsFile(big);
    // Nothing is checked afterwards: the test passes if tearing down during the read neither
    // crashes nor hangs.
    application.reset();
}

TEST_F(CallsignsWindow, StartUpLoadsTheRememberedChoice)
{
    struct Case {
        const char *setting;
        QStringList marked;
        const char *annotation;
    };
    const Case cases[] = {
        {"b.txt", {"b.txt"}, "TO ABC { Port } "},
        {"load all", {"Load All"}, "TO ABC { Ambiguous - multiple entries } "},
        {"c.txt", {}, "TO ABC"},
    };
    write(QStringLiteral("a.txt"), CallsignFileHeader + "ABC\tHarbour\n");
    write(QStringLiteral("b.txt"), CallsignFileHeader + "ABC\tPort\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        // Tells the first round, which uses the application the framework set up, from the later
        // ones. This works only while no later case expects the same ticks as the first; one that
        // did would run on the used application. The files written before the loop serve every
        // round, so they must survive TearDown.
        if (c.marked != cases[0].marked) {
            // A fresh application, as at the next start.
            TearDown();
            SetUp();
        }
        application->prefsDefaultCallsignFile = QString::fromLatin1(c.setting);
        openWindow();
        EXPECT_EQ(marked(), c.marked);
        EXPECT_EQ(annotated(QStringLiteral("TO ABC")), QString::fromLatin1(c.annotation));
        // Start-up leaves the setting as it was written: "load all" keeps its lower case and c.txt
        // is kept though no such file exists.
        EXPECT_EQ(application->prefsDefaultCallsignFile, QString::fromLatin1(c.setting));
    }
}

TEST_F(CallsignsWindow, TheDefaultFolderListsFilesWithoutTheHeader)
{
    const QString standard = docs.filePath(QStringLiteral("ale_callsigns"));
    ASSERT_TRUE(QDir().mkpath(standard));
    write(QStringLiteral("plain.txt"), "ABC\tHarbour\n", standard);
    write(QStringLiteral("notes.md"), "ABC\tHarbour\n", standard);
    application->prefsCallsignsDirectory = standard;
    application->prefsDefaultCallsignFile = QStringLiteral("plain.txt");
    openWindow();
    EXPECT_EQ(fileCaptions(), QStringList{"plain.txt"});
    // A single entry, as there is no header line to count.
    EXPECT_EQ(pane(), QStringLiteral("wasOldCallsignsFolder\n"
                                     "1 callsigns loaded from plain.txt with a new total of 1 unique\n"));
}

TEST_F(CallsignsWindow, AFileItemLoadsItsOwnFileWhateverItsCaption)
{
    write(QStringLiteral("a&b.txt"), CallsignFileHeader + "ABC\tHarbour\n");
    write(QStringLiteral("a&&b.txt"), CallsignFileHeader + "ABC\tPort\n");
    openWindow();
    // Each ampersand is doubled, so the caption of a&b.txt is exactly the name of the other file.
    ASSERT_EQ(fileCaptions(), (QStringList{"a&&&&b.txt", "a&&b.txt"}));
    choose(fileItem(QStringLiteral("a&&b.txt")));
    EXPECT_EQ(application->prefsDefaultCallsignFile, QStringLiteral("a&b.txt"));
    // Harbour is the content of a&b.txt. Had the caption been used as the file name, a&&b.txt
    // would have been read and Port shown.
    EXPECT_EQ(annotated(QStringLiteral("TO ABC")), QStringLiteral("TO ABC { Harbour } "));
    EXPECT_EQ(marked(), QStringList{"a&&b.txt"});
}

} // namespace
