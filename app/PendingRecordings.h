#pragma once

// The recordings the program has not yet decoded, kept in a small file beside
// the settings so that the next run takes them up: those in the queue (the
// one being decoded from its start) and those found new in the watched folder
// and not yet handed to the queue. Each running copy of the program keeps its
// own file (a numbered slot, held by a lock for as long as it runs), writes it
// every little while and at quit, and at start-up takes up every file that no
// running copy holds: its own run's before it, and those of copies that
// ended, cleanly or not (a crash, a power cut).

#include "app/WorkerThread.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct PendingRecordings {
    QStringList queued;
    // Those of `queued` that were being decoded: decoded again from their start.
    QStringList decoding;
    QStringList watched;

    bool isEmpty() const { return queued.isEmpty() && watched.isEmpty(); }
    bool operator==(const PendingRecordings &other) const = default;
    // `other`'s recordings after these, each path once.
    void add(const PendingRecordings &other);

    QByteArray toBytes() const;
    // The lists from a file's bytes; nothing, and why, when they are not such a file.
    static std::optional<PendingRecordings> fromBytes(const QByteArray &bytes, QString &problem);

    // The most a file may hold: a backlog of many thousands of paths.
    static constexpr qint64 MaxFileSize = 64 * 1024 * 1024;
};

// The slots of one data folder as one run of the program sees them.
class PendingRecordingsStore {
public:
    // Reads a slot's file whole into `bytes`: why it could not be, or empty.
    using Read = std::function<QString(const QString &path, QByteArray &bytes)>;
    // Writes a slot's file whole, in place of the old one only once it is
    // written: why it could not be, or empty.
    using Write = std::function<QString(const QString &path, const QByteArray &bytes)>;
    // The bytes still free on the disk that holds `folder`; -1 unknown.
    using FreeSpace = std::function<qint64(const QString &folder)>;
    // Empty functions: the file system's (RegularFile reads a file,
    // saveWholeFile writes one, statvfs tells the free space).
    explicit PendingRecordingsStore(QString dataFolder, Read read = {}, Write write = {}, FreeSpace freeSpace = {});
    // Gives the slot up (the lock goes with the process in any case).
    ~PendingRecordingsStore();
    PendingRecordingsStore(const PendingRecordingsStore &) = delete;
    PendingRecordingsStore &operator=(const PendingRecordingsStore &) = delete;

    // Claims a slot and takes up every list no running copy holds, in slot
    // order. The files taken are removed once save() first keeps this run's
    // list (its own slot's file is replaced then). A file that cannot be read or removed
    // is renamed aside with ".bad" (neither lost nor read again); `problems`
    // says so, and says when no slot could be had.
    PendingRecordings takeUp(QStringList &problems);

    // Writes this run's list to its slot, or removes the file when there is
    // nothing to keep: an empty text, or what the user must be told. Saves
    // are numbered: one older than a save already made is not made, so that
    // a save that was stuck cannot put an older list back after a newer one.
    // A save the disk refuses gives up the room held for it (below) and is
    // tried once more.
    QString save(const PendingRecordings &list, uint64_t number);

    // Room held on the disk for the list: a file beside the slot's whose
    // blocks are really taken, twice the size of the list last kept and at
    // least ReserveLeast. A disk that fills up (a recorder left running, a
    // decode log) would otherwise refuse the list when it matters most, at
    // quit, and the recordings in it would not be taken up at the next
    // start. It is made, or made larger, only while the disk has at least
    // as much again free, so that holding it never fills a disk itself; it
    // is given up by a save that finds the disk full, held again once the
    // disk has room, and removed when the run ends.
    QString reservePath() const { return slotFile.isEmpty() ? QString() : reservePathOf(slotFile); }
    static QString reservePathOf(const QString &slotFile) { return slotFile + QStringLiteral(".reserve"); }
    // The room held now: 0 when none.
    qint64 reserved() const { return reserve; }
    static constexpr qint64 ReserveLeast = 1024 * 1024;

    // The slot's file; empty until a slot is claimed.
    QString filePath() const { return slotFile; }
    // Where the slots' files are.
    QString slotsFolder() const;
    // The file of slot `n` in `dataFolder`.
    static QString slotPath(const QString &dataFolder, int n);
    static constexpr int MaxSlots = 64;

private:
    // Removes the files taken up from other slots, now that this run's list
    // holds their recordings: what to tell when one cannot be.
    QString removeCarried();
    // Holds room for a list of `listBytes` when the disk has it to spare.
    void holdReserve(qint64 listBytes);
    // Gives the room held up: whether there was any.
    bool giveUpReserve();

    QString folder;
    Read read;
    Write write;
    FreeSpace freeSpace;
    qint64 reserve = 0;
    QString slotFile;
    int lockFd = -1;
    // Taken up from another slot, and left there, locked, until this run's
    // list is first kept.
    struct Carried {
        QString path;
        int lockFd = -1;
    };
    std::vector<Carried> carried;
    QMutex saving; // held around each save, with the number of the latest made
    uint64_t saved = 0;
};

// Takes up what earlier runs left and keeps this run's list on disk as it
// changes, off the GUI thread (the data folder may be on a share that stops
// answering), and once more at quit.
class PendingRecordingsKeeper : public QObject {
public:
    // `told` gets, on the GUI thread, what the user must be told of a save
    // that failed; said once until a save works again, which is told too.
    PendingRecordingsKeeper(std::unique_ptr<PendingRecordingsStore> store, std::function<void(QString)> told);
    ~PendingRecordingsKeeper() override;

    // Takes up the lists earlier runs left (PendingRecordingsStore::takeUp)
    // on the keeper's thread, and hands them to `taken` on the GUI thread,
    // with why any could not be. Nothing is kept before `taken` holds them:
    // the first list kept must, since keeping it removes theirs. Nothing is
    // kept at all when `taken` says it could not hold them.
    using Taken = std::function<bool(const PendingRecordings &pending, const QStringList &problems)>;
    void takeUp(Taken taken);
    // Quitting: a take-up still on its way is waited for until `deadline`,
    // and handed over here if it comes.
    void awaitTakeUp(QDeadlineTimer deadline);

    // Saves `list` on the keeper's thread if it changed since the last one
    // handed over, or if the last save failed.
    void keep(const PendingRecordings &list);
    // Quitting: what is still on its way is dropped once `deadline` passes,
    // and `list` is saved here and now. An empty text, or what to tell.
    QString finish(const PendingRecordings &list, QDeadlineTimer deadline);
    // The take-up has been handed over, and every save since has been made.
    bool idle() const { return unanswered == 0; }

private:
    // The take-up's answer, there too for a quit that cannot wait for the
    // queue. Standard primitives: Qt's wait condition lets go of its mutex
    // where the thread sanitizer cannot see it.
    struct TakeUp {
        std::mutex mutex;
        std::condition_variable done;
        bool answered = false;
        bool failed = false; // it stopped half-way: nothing may be kept
        PendingRecordings pending;
        QStringList problems;
    };
    void handOverTakeUp();
    // Saves `list` on the keeper's thread; counted in `unanswered` already.
    void save(const PendingRecordings &list);

    enum class TakeUpState { NotAsked, Asked, HandedOver };
    std::shared_ptr<PendingRecordingsStore> store;
    std::function<void(QString)> told;
    std::shared_ptr<TakeUp> takingUp = std::make_shared<TakeUp>();
    TakeUpState takeUpState = TakeUpState::NotAsked;
    Taken taken;
    std::optional<PendingRecordings> handedOver;
    uint64_t saves = 0;
    bool saving = false; // a save is on its way
    // The latest list handed over while a save was on its way.
    std::optional<PendingRecordings> waitingSave;
    bool failing = false;
    bool finished = false; // nothing is kept after the last save
    int64_t unanswered = 0;
    std::shared_ptr<Answers> answers;
    WorkerThread worker{QStringLiteral("recordings not yet decoded")};
};
