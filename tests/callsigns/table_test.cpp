// The callsign table without a window: reading callsign files, annotating
// calls, and which files of a folder are callsign files.

#include "WatchedFifo.h"
#include "print_qstring.h"

#include "app/WorkerThread.h"
#include "callsigns/CallsignLoader.h"
#include "callsigns/CallsignsClass.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// The six lines of calls.txt: a header, a lower-case callsign, four fields,
// a callsign given twice.
const QByteArray WorkedExample = "CALLSIGN_FILE\n"
                                 "ABC\tHarbour\tControl\n"
                                 "xyz\t\tRelay\n"
                                 "QRS\tFerry\tDeck\tUpper\n"
                                 "DUP\tFirst\tOne\n"
                                 "DUP\tSecond\tTwo\n";

// A temporary folder of one test's own, deleted with its contents when the object goes out of
// scope.
class Folder {
public:
    // Writes the bytes without text translation, so line ends and encodings reach the reader as
    // given. A file of the same name is replaced, which lets a test reuse one name in a loop.
    QString write(const QString &name, const QByteArray &bytes) const
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(bytes);
        return path;
    }
    // Without a name this is the folder itself. With one, the path is only put together: nothing
    // has to exist there, as the tests for missing files need.
    QString path(const QString &name = QString()) const
    {
        return name.isEmpty() ? dir.path() : dir.filePath(name);
    }

private:
    QTemporaryDir dir;
};

// A table filled from a single file, kept together with the report of that read.
struct Loaded {
    CallsignsClass table;
    CallsignReadReport report;
};

Loaded loadOne(const Folder &folder, const QString &name, const QByteArray &bytes)
{
    Loaded l;
    // ReadFromFile throws on a table that was not cleared first, so this call cannot be left out.
    l.table.ClearCallsigns();
    l.report = l.table.ReadFromFile(folder.write(name, bytes));
    return l;
}

TEST(CallsignTable, WorkedExampleGivesItsSummaryAndEntries)
{
    Folder folder;
    Loaded l = loadOne(folder, QStringLiteral("calls.txt"), WorkedExample);
    ASSERT_TRUE(l.report.ok);
    // All six lines are counted, the header and both DUP lines included. The second DUP brings no
    // new key, which leaves 5 unique.
    EXPECT_EQ(l.report.summaryLine(),
              QStringLiteral("6 callsigns loaded from calls.txt with a new total of 5 unique"));

    struct Row {
        const char *key, *organisation, *details;
        bool repeated;
    };
    // The empty field in the xyz line is skipped, so Relay becomes the organisation. QRS keeps
    // everything after its second field as details, tab included. DUP holds the values of its last
    // line and is flagged as repeated.
    const Row rows[] = {{"CALLSIGN_FILE", "", "", false},
                        {"ABC", "Harbour", "Control", false},
                        {"XYZ", "Relay", "", false},
                        {"QRS", "Ferry", "Deck\tUpper", false},
                        {"DUP", "Second", "Two", true}};
    EXPECT_EQ(l.table.keyCount(), 5);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.key);
        const auto e = l.table.entry(QString::fromLatin1(row.key));
        // Asserted before the entry is dereferenced below, since a key that is absent has no entry
        // to look into.
        ASSERT_TRUE(e);
        EXPECT_EQ(e->organisation, QString::fromLatin1(row.organisation));
        EXPECT_EQ(e->details, QString::fromLatin1(row.details));
        EXPECT_EQ(e->repeated, row.repeated);
    }
    EXPECT_TRUE(l.table.entry(QStringLiteral("xyz"))) << "keys ignore letter case";
}

TEST(CallsignTable, DescribeCallsignsOverSettingsAndFormats)
{
    Folder folder;
    Loaded l = loadOne(folder, QStringLiteral("calls.txt"), WorkedExample);
    ASSERT_TRUE(l.report.ok);

    // `blank` is the result in display formats 0 to 3, `tab` in format 4.
    struct Case {
        const char *message;
        int setting;
        const char *blank, *tab;
    };
    // Setting 1 shows the organisation alone; setting 2 adds a separator and the details. The
    // separator is written even when the details are empty, hence the two blanks after Relay.
    // Format 4 uses a tab for that separator and for the gap after the keyword. A part whose
    // address is not in the table keeps its blank even in format 4, as TO NOPE shows. The
    // annotation ends in a blank of its own, so two blanks stand before a following bar.
    const Case cases[] = {
        {"TO ABC", 1, "TO ABC { Harbour } ", "TO\tABC { Harbour } "},
        {"TO ABC", 2, "TO ABC { Harbour Control } ", "TO\tABC { Harbour\tControl } "},
        {"TIS xyz", 1, "TIS xyz { Relay } ", "TIS\txyz { Relay } "},
        {"TIS xyz", 2, "TIS xyz { Relay  } ", "TIS\txyz { Relay\t } "},
        {"TWAS DUP", 1, "TWAS DUP { Ambiguous - multiple entries } ",
         "TWAS\tDUP { Ambiguous - multiple entries } "},
        {"TWAS DUP", 2, "TWAS DUP { Ambiguous - multiple entries  } ",
         "TWAS\tDUP { Ambiguous - multiple entries\t } "},
        {"TO ABC | TIS QRS", 1, "TO ABC { Harbour }  | TIS QRS { Ferry } ",
         "TO\tABC { Harbour }  | TIS\tQRS { Ferry } "},
        {"TO ABC | TIS QRS", 2, "TO ABC { Harbour Control }  | TIS QRS { Ferry Deck\tUpper } ",
         "TO\tABC { Harbour\tControl }  | TIS\tQRS { Ferry\tDeck\tUpper } "},
        {"TIS QRS | TO NOPE", 1, "TIS QRS { Ferry }  | TO NOPE", "TIS\tQRS { Ferry }  | TO NOPE"},
        {"TO NOPE", 2, "TO NOPE", "TO NOPE"},
        // Lower-case keyword and address: the keyword is written in capitals,
        // the address as the call has it.
        {"to abc", 1, "TO abc { Harbour } ", "TO\tabc { Harbour } "},
        {"ABC", 2, "ABC", "ABC"},
        {"FROM ABC", 2, "FROM ABC", "FROM ABC"},
        {"TOABC", 2, "TOABC", "TOABC"},
        {"", 2, "", ""},
        // "No Callsign Info" annotates nothing.
        {"TO ABC", 0, "TO ABC", "TO ABC"},
    };
    for (const Case &c : cases)
        for (int format = 0; format <= 4; ++format) {
            SCOPED_TRACE(std::string(c.message) + " setting " + std::to_string(c.setting) + " format " +
                         std::to_string(format));
            // Formats 0 to 3 share one expected text, so a format that strays from the others
            // shows up in the trace.
            const QString expected = QString::fromLatin1(format == 4 ? c.tab : c.blank);
            EXPECT_EQ(l.table.DescribeCallsigns(QString::fromLatin1(c.message), c.setting, format), expected);
        }
    // An ambiguous entry stays ambiguous at every lookup.
    EXPECT_EQ(l.table.DescribeCallsigns(QStringLiteral("TWAS DUP"), 2, 0),
              QStringLiteral("TWAS DUP { Ambiguous - multiple entries  } "));

    // A table that was neither cleared nor filled can still be asked: it returns the message
    // unchanged, where ReadFromFile would throw.
    CallsignsClass none;
    EXPECT_EQ(none.DescribeCallsigns(QStringLiteral("TO ABC | TIS QRS"), 2, 0),
              QStringLiteral("TO ABC | TIS QRS"));
}

TEST(CallsignTable, AnOrganisationNamedDuplicateIsNoRepeat)
{
    Folder folder;
    // A repeat is not recognised by the organisation's text, so a station that really bears this
    // name keeps its name and details.
    Loaded l = loadOne(folder, QStringLiteral("calls.txt"), "ABC\tDUPLICATE\tDesk\n");
    EXPECT_EQ(l.table.DescribeCallsigns(QStringLiteral("TO ABC"), 2, 0),
              QStringLiteral("TO ABC { DUPLICATE Desk } "));
}

TEST(CallsignTable, LinesBecomeFieldsAsTheyStand)
{
    struct Case {
        const char *line, *key, *organisation, *details;
    };
    // Empty fields are dropped before the rest are given out, so leading, doubled and trailing
    // tabs shift nothing. The first field left is the key, in capitals, the second the
    // organisation, and the others are joined again with tabs: A to E give the details C, D and E.
    // Blanks are kept, even around a key.
    const Case cases[] = {
        {"\tABC\tHarbour", "ABC", "Harbour", ""},
        {"ABC\t\tHarbour\t\tControl", "ABC", "Harbour", "Control"},
        {"abc\tHarbour\t", "ABC", "Harbour", ""},
        {"ABC", "ABC", "", ""},
        {"", "", "", ""},
        {"\t\t", "", "", ""},
        {" ABC \t Harbour ", " ABC ", " Harbour ", ""},
        {"A\tB\tC\tD\tE", "A", "B", "C\tD\tE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const auto [key, entry] = parseCallsignLine(QString::fromLatin1(c.line));
        EXPECT_EQ(key, QString::fromLatin1(c.key));
        EXPECT_EQ(entry.organisation, QString::fromLatin1(c.organisation));
        EXPECT_EQ(entry.details, QString::fromLatin1(c.details));
        // A single line cannot show a repeat; that comes out only when entries meet in a table.
        EXPECT_FALSE(entry.repeated);
    }
}

TEST(CallsignTable, LineEndsMarksAndEncodings)
{
    struct Case {
        QByteArray bytes;
        QStringList lines;
    };
    // CR, LF and CR LF each end one line, so A, CR, CR, B has an empty line in the middle, while a
    // line end at the very end opens no further line. A whole UTF-8 mark at the start is dropped,
    // but two of its three bytes are text. Bytes that are not valid UTF-8 are taken as Latin-1,
    // and line by line: in the last case the first line is Latin-1 and the second UTF-8, despite
    // the mark.
    const Case cases[] = {
        {"", {}},
        {"A\nB\n", {"A", "B"}},
        {"A\r\nB\r\n", {"A", "B"}},
        {"A\rB\r", {"A", "B"}},
        {"A\nB", {"A", "B"}},
        {"A\r\n\r\nB\n\n", {"A", "", "B", ""}},
        {"A\r\rB", {"A", "", "B"}},
        {"\n", {""}},
        {"\xEF\xBB\xBF"
         "ABC\tHarbour\n",
         {"ABC\tHarbour"}},
        {"\xEF\xBB\xBF", {}},
        {"\xEF\xBB", {QString::fromLatin1("\xEF\xBB")}},
        {"ABC\tCaf\xC3\xA9\n", {QStringLiteral("ABC\tCaf\u00E9")}},
        {"ABC\tCaf\xE9\n", {QStringLiteral("ABC\tCaf\u00E9")}},
        {"\xEF\xBB\xBF"
         "A\xE9\r\nB\xC3\xA9",
         {QStringLiteral("A\u00E9"), QStringLiteral("B\u00E9")}},
    };
    for (const Case &c : cases) {
        // Percent-encoded so that line ends and stray bytes can be told apart in a failure
        // message.
        SCOPED_TRACE(c.bytes.toPercentEncoding().toStdString());
        // Whole, and one byte at a time: a line end or a mark split between
        // two reads is the same line end or mark.
        for (qsizetype piece : {c.bytes.size() + 1, qsizetype(1)}) {
            QStringList lines;
            CallsignLineReader reader([&lines](const QString &line) { lines << line; });
            // The last piece is cut to what is left, and a piece of size + 1 takes everything in
            // one go. Empty input is not fed at all, so only finish() runs for it.
            for (qsizetype at = 0; at < c.bytes.size(); at += piece)
                reader.feed(QByteArrayView(c.bytes).sliced(at, std::min(piece, c.bytes.size() - at)));
            // Only here can the reader know that no more bytes follow, so this brings out a last
            // line without a line end, such as the B of "A\nB".
            reader.finish();
            EXPECT_EQ(lines, c.lines) << "pieces of " << piece;
        }
    }
}

TEST(CallsignTable, FilesAddToOneTable)
{
    Folder folder;
    CallsignsClass table;
    table.ClearCallsigns();
    const auto first =
        table.ReadFromFile(folder.write(QStringLiteral("a.txt"), "CALLSIGN_FILE\nABC\tHarbour\n\n\n"));
    // Two blank lines: the empty key, once, repeated.
    EXPECT_EQ(first.lines, 4);
    // The keys are CALLSIGN_FILE, ABC and the empty one.
    EXPECT_EQ(first.keyCount, 3);
    EXPECT_TRUE(table.entry(QString())->repeated);

    const auto second =
        table.ReadFromFile(folder.write(QStringLiteral("b.txt"), "CALLSIGN_FILE\nabc\tFerry\nXYZ\tRelay"));
    // b.txt counts its own three lines, the last one without a line end. Its header and abc are
    // already keys, so only XYZ is new: 3 + 1 = 4.
    EXPECT_EQ(second.summaryLine(),
              QStringLiteral("3 callsigns loaded from b.txt with a new total of 4 unique"));
    // The header is stored like any other key, so loading a second file with a header marks it as
    // repeated.
    EXPECT_TRUE(table.entry(QStringLiteral("CALLSIGN_FILE"))->repeated);
    EXPECT_EQ(table.DescribeCallsigns(QStringLiteral("TO ABC | TIS XYZ"), 1, 0),
              QStringLiteral("TO ABC { Ambiguous - multiple entries }  | TIS XYZ { Relay } "));

    // An empty file is read successfully: it has no lines and leaves the total as it was.
    const auto empty = table.ReadFromFile(folder.write(QStringLiteral("empty.txt"), ""));
    EXPECT_EQ(empty.summaryLine(),
              QStringLiteral("0 callsigns loaded from empty.txt with a new total of 4 unique"));
}

TEST(CallsignTable, AFileThatCannotBeReadAddsNothingAndSaysWhy)
{
    Folder folder;
    CallsignsClass table;
    // Reading into a table that was not cleared is an error of the caller, so it throws and gives
    // no report. The argument is evaluated first, which leaves a.txt in place for the read below.
    EXPECT_THROW(table.ReadFromFile(folder.write(QStringLiteral("a.txt"), "ABC\n")), std::logic_error);
    table.ClearCallsigns();
    table.ReadFromFile(folder.path(QStringLiteral("a.txt")));

    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("folder.txt")));
    // A plain open of a fifo for reading blocks until a writer comes, so its kind has to be found
    // out before any open.
    WatchedFifo fifo(folder.path(QStringLiteral("fifo")));
    ASSERT_TRUE(fifo.exists());
    ASSERT_TRUE(QFile::link(folder.path(QStringLiteral("fifo")), folder.path(QStringLiteral("fifo.txt"))));
    // This device gives zeros without end, so a read up to the end of the file would not come
    // back.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder.path(QStringLiteral("zero.txt"))));
    // Reading it fails with an I/O error, for root too.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), folder.path(QStringLiteral("mem.txt"))));
    // Sparse: its size alone refuses it.
    QFile large(folder.write(QStringLiteral("large.txt"), "CALLSIGN_FILE\n"));
    // One byte over the limit, the smallest size that has to be refused.
    ASSERT_TRUE(large.resize(MaxCallsignFileSize + 1));

    // `problem` is a fragment to look for in the reason, in either letter case, not the whole
    // text.
    const struct {
        QString path;
        const char *problem;
    } cases[] = {
        {folder.path(QStringLiteral("missing.txt")), "No such file"},
        {folder.path(QStringLiteral("folder.txt")), "it is a folder"},
        {folder.path(QStringLiteral("fifo.txt")), "it is not a regular file"},
        {folder.path(QStringLiteral("zero.txt")), "it is not a regular file"},
        {folder.path(QStringLiteral("mem.txt")), "error"},
        {folder.path(QStringLiteral("large.txt")),
         "it is larger than 16 MiB, the most a callsign file may hold"},
        {QString(), "No such file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const auto report = table.ReadFromFile(c.path);
        EXPECT_FALSE(report.ok);
        EXPECT_TRUE(report.problem.contains(QLatin1String(c.problem), Qt::CaseInsensitive))
            << report.problem.toStdString();
        // The message gives the file's name without its folder. For the empty path the name is
        // empty as well, and the colon follows the line break directly.
        EXPECT_EQ(report.failureMessage(), QStringLiteral("Could not find/open callsign file\n") +
                                               QFileInfo(c.path).fileName() + QStringLiteral(": ") +
                                               report.problem);
        // The same table goes through all the failures, so an entry added or lost by one of them
        // would show here. The one key is the ABC read from a.txt.
        EXPECT_EQ(table.keyCount(), 1);
        EXPECT_TRUE(table.entry(QStringLiteral("ABC")));
    }
    EXPECT_FALSE(fifo.openedForReading());

    // A read stopped by its loader's close is a failure too, and adds nothing.
    const std::atomic<bool> stopped{true};
    // The flag is set before the read starts, so the result does not hang on timing. The table
    // gets only its address, and the flag has to outlive the call.
    const auto report = table.ReadFromFile(folder.write(QStringLiteral("b.txt"), "XYZ\n"), &stopped);
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.problem, QStringLiteral("reading it was stopped"));
    EXPECT_EQ(table.keyCount(), 1);
}

TEST(CallsignFolder, FileNamesAndHeaders)
{
    // The name has to end in .txt, in any letter case. The ending alone is enough, but anything
    // after it, as in calls.txt.bak, rules the name out.
    const std::pair<const char *, bool> names[] = {
        {"calls.txt", true},   {"CALLS.TXT", true},  {"calls.Txt", true},
        {".txt", true},        {"txt", false},       {"calls.txt.bak", false},
        {"calls.txtx", false}, {"calls_txt", false}, {"calls.tx", false},
    };
    for (const auto &[name, ok] : names)
        EXPECT_EQ(isCallsignFileName(QString::fromLatin1(name)), ok) << name;

    Folder folder;
    // The text has to start with the 13 characters of CALLSIGN_FILE, in any letter case and after
    // an optional UTF-8 mark. What follows does not matter, not even on the same line, as in
    // Callsign_FileX. A blank in front or a line end inside the word refuses the file.
    const std::pair<QByteArray, bool> headers[] = {
        {"CALLSIGN_FILE\nABC\n", true},
        {"callsign_file of the harbour\r\n", true},
        {"Callsign_FileX", true},
        {"\xEF\xBB\xBF"
         "CALLSIGN_FILE\n",
         true},
        {"CALLSIGN_FILE", true},
        {"CALLSIGN_FIL\nE", false},
        {"CALLSIGN FILE\n", false},
        {" CALLSIGN_FILE\n", false},
        {"My CALLSIGN_FILE\n", false},
        {"ABC\tHarbour\n", false},
        {"", false},
    };
    for (const auto &[bytes, ok] : headers)
        EXPECT_EQ(hasCallsignFileHeader(folder.write(QStringLiteral("h.txt"), bytes)), ok)
            << bytes.toStdString();
    // A file that is not there counts as one without the header; it is no separate error.
    EXPECT_FALSE(hasCallsignFileHeader(folder.path(QStringLiteral("missing.txt"))));
}

TEST(CallsignFolder, ListsCallsignFilesByNameWithoutRegardToCase)
{
    Folder folder;
    const QByteArray header = "CALLSIGN_FILE\n";
    folder.write(QStringLiteral("b.txt"), header);
    folder.write(QStringLiteral("A.TXT"), header);
    folder.write(QStringLiteral("c&d.txt"), header);
    folder.write(QStringLiteral("plain.txt"), "ABC\tHarbour\n");
    folder.write(QStringLiteral("notes.md"), header);
    folder.write(QStringLiteral("calls.txt.bak"), header);
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("sub.txt")));
    // A link is judged by its target but listed under its own name: link.txt leads to a good file,
    // broken.txt to nothing.
    ASSERT_TRUE(QFile::link(folder.path(QStringLiteral("b.txt")), folder.path(QStringLiteral("link.txt"))));
    ASSERT_TRUE(
        QFile::link(folder.path(QStringLiteral("gone.txt")), folder.path(QStringLiteral("broken.txt"))));

    // Gives the bare names in the order listed, and checks on the way that each path is absolute
    // and so does not depend on the working directory.
    const auto names = [&](bool anyContent) {
        QStringList out;
        for (const QString &path : callsignFilesIn(folder.path(), anyContent)) {
            EXPECT_TRUE(QFileInfo(path).isAbsolute());
            out << QFileInfo(path).fileName();
        }
        return out;
    };
    // Left out are plain.txt for its missing header, notes.md and calls.txt.bak for their endings,
    // sub.txt as a folder and broken.txt for its missing target.
    EXPECT_EQ(names(false), (QStringList{"A.TXT", "b.txt", "c&d.txt", "link.txt"}));
    // In the default folder the header is not asked for.
    EXPECT_EQ(names(true), (QStringList{"A.TXT", "b.txt", "c&d.txt", "link.txt", "plain.txt"}));
    // A missing folder gives an empty list, even where any content would do.
    EXPECT_TRUE(callsignFilesIn(folder.path(QStringLiteral("missing")), true).isEmpty());
}

TEST(CallsignFolder, LinksToAFifoAndADeviceAreNeitherListedNorOpened)
{
    Folder folder;
    folder.write(QStringLiteral("calls.txt"), "CALLSIGN_FILE\n");
    WatchedFifo fifo(folder.path(QStringLiteral("pipe")));
    ASSERT_TRUE(fifo.exists());
    ASSERT_TRUE(QFile::link(folder.path(QStringLiteral("pipe")), folder.path(QStringLiteral("f.txt"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder.path(QStringLiteral("z.txt"))));
    // With any content accepted, no header check can keep the two links out, so their kind alone
    // has to.
    for (const bool anyContent : {false, true}) {
        SCOPED_TRACE(anyContent);
        const QStringList files = callsignFilesIn(folder.path(), anyContent);
        EXPECT_EQ(files, QStringList{folder.path(QStringLiteral("calls.txt"))});
    }
    // Asked directly as well, because the header check has to refuse these by itself when no
    // listing has sorted them out before.
    EXPECT_FALSE(hasCallsignFileHeader(folder.path(QStringLiteral("f.txt"))));
    EXPECT_FALSE(hasCallsignFileHeader(folder.path(QStringLiteral("z.txt"))));
    EXPECT_FALSE(fifo.openedForReading());
}

TEST(CallsignLoaderTest, RequestsAreHandedBackInOrderEachWithItsOwnTable)
{
    // QCoreApplication keeps referring to argc and argv for as long as it lives, hence static
    // storage.
    static int argc = 1;
    static char arg0[] = "callsigns_test";
    static char *argv[] = {arg0, nullptr};
    // There may be only one application object in a process, so an existing one is used. This one
    // is left alive for the tests that follow.
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);

    Folder folder;
    const QString a = folder.write(QStringLiteral("a.txt"), "CALLSIGN_FILE\nABC\tHarbour\n");
    const QString b = folder.write(QStringLiteral("b.txt"), "CALLSIGN_FILE\nABC\tFerry\nXYZ\tRelay\n");
    CallsignLoader loader;
    std::vector<QStringList> handed;
    // TO ABC is looked up in each load's own table, so the last line recorded shows which files
    // went into it.
    const auto record = [&handed](CallsignLoad &load) {
        QStringList lines;
        for (const auto &r : load.reports)
            lines << (r.ok ? r.summaryLine() : QStringLiteral("failed ") + r.fileName);
        lines << load.table->DescribeCallsigns(QStringLiteral("TO ABC"), 1, 0);
        handed.push_back(lines);
    };
    loader.load({a, b}, record);
    loader.load({b}, record);
    loader.load({folder.path(QStringLiteral("gone.txt")), a}, record);
    EXPECT_TRUE(loader.busy());
    // At most 12000 turns of 5 ms, about a minute, so a loader that does not finish fails the
    // assertion below and does not hang the test.
    for (int spins = 0; loader.busy() && spins < 12000; ++spins) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    ASSERT_FALSE(loader.busy());
    // ABC is ambiguous only in the first request, where both files give it. The second shows Ferry
    // alone, so nothing is carried over from the table before. In the third the missing file costs
    // only its own report, and a.txt is still read after it.
    const std::vector<QStringList> expected = {
        {"2 callsigns loaded from a.txt with a new total of 2 unique",
         "3 callsigns loaded from b.txt with a new total of 3 unique",
         "TO ABC { Ambiguous - multiple entries } "},
        {"3 callsigns loaded from b.txt with a new total of 3 unique", "TO ABC { Ferry } "},
        {"failed gone.txt", "2 callsigns loaded from a.txt with a new total of 2 unique",
         "TO ABC { Harbour } "},
    };
    EXPECT_EQ(handed, expected);
}

TEST(CallsignLoaderTest, ClosingDoesNotWaitForAReadThatDoesNotComeBack)
{
    // A callsign file on a share whose server has gone away holds its read
    // for minutes; closing the program must not wait for it.
    static int argc = 1;
    static char arg0[] = "callsigns_test";
    static char *argv[] = {arg0, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);

    // What the test and the held read share. The three flags are read and written under `mutex`;
    // `changed` announces `reading` to the test and `released` to the read.
    struct Held {
        std::mutex mutex;
        std::condition_variable changed;
        bool reading = false, released = false, gaveUp = false;
    };
    // Owned jointly with the read, which goes on after the loader is gone and would still use
    // these if an assertion ended the test early.
    auto held = std::make_shared<Held>();
    bool handed = false;
    {
        CallsignLoader loader;
        // Takes the place of the file read: it says that it has begun, then blocks until the test
        // lets it go.
        loader.setRead([held](const QStringList &paths, const std::atomic<bool> *cancel) {
            std::unique_lock lock(held->mutex);
            held->reading = true;
            held->changed.notify_all();
            // Gives up after minutes, so that a close that waits fails the
            // test rather than hanging it.
            held->gaveUp =
                !held->changed.wait_for(lock, std::chrono::minutes(4), [&] { return held->released; });
            lock.unlock();
            return CallsignLoader::read(paths, cancel);
        });
        loader.load({QStringLiteral("/nowhere/calls.txt")}, [&handed](CallsignLoad &) { handed = true; });
        std::unique_lock lock(held->mutex);
        // Without this wait the loader could be closed before the read began, and the test would
        // prove nothing. At the end of the block `lock` goes before `loader`, being declared after
        // it, so the mutex is free while the loader closes.
        ASSERT_TRUE(held->changed.wait_for(lock, std::chrono::minutes(4), [&] { return held->reading; }));
    }
    {
        std::lock_guard lock(held->mutex);
        EXPECT_FALSE(held->gaveUp) << "closing waited until the read gave up";
        held->released = true;
        held->changed.notify_all();
    }
    // Comes after the release, since the worker left behind cannot end before it.
    EXPECT_EQ(WorkerThread::reapLeft(240000), 0);
    // Lets a result that is still queued arrive, so that the check below means something. `handed`
    // is declared outside the loader's block because the callback holds a reference to it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(handed);
}

} // namespace
