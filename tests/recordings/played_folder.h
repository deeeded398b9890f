/*
 * Answers the folder watcher's questions from a vector in memory, so a test decides what changes
 * between two ticks. Tests alter the entries and flags directly, while the watcher reads them
 * through const overrides; the records of its calls are therefore mutable. Paths of files are
 * resolved by find(), which joins the folder and an entry's name, and listings keep the order in
 * which entries were added.
 */
#pragma once

// A folder whose entries, sizes and state the test sets, for the folder
// watcher; every other path is missing.

#include "recordings/FolderWatcher.h"

#include <QString>
#include <QStringList>

#include <cerrno>
#include <stdexcept>
#include <vector>

class PlayedFolder : public WatcherFileSystem {
public:
    using State = Probe::State;

    explicit PlayedFolder(QString path) : folder(std::move(path)) {}

    struct Entry {
        QString name;
        Kind kind = Kind::Regular;
        uint64_t size = 0;
        State state = State::Finished;
    };

    void add(const QString &name, uint64_t size, Kind kind = Kind::Regular)
    {
        entries.push_back({name, kind, size, State::Finished});
    }
    // The reference points into the vector, so a later add() or remove() can invalidate it; look
    // the entry up again after either.
    Entry &at(const QString &name)
    {
        for (Entry &e : entries)
            if (e.name == name)
                return e;
        throw std::runtime_error("no such entry");
    }
    void remove(const QString &name)
    {
        std::erase_if(entries, [&](const Entry &e) { return e.name == name; });
    }

    bool exists(const QString &path) const override
    {
        return path == folder ? present : find(path) != nullptr;
    }
    bool isFolder(const QString &path) const override { return path == folder && present; }
    std::optional<Listing> list(const QString &path) const override
    {
        // A refused listing returns before the counter, so `listed` counts successful ones.
        if (path != folder || !present || !listable)
            return std::nullopt;
        ++listed;
        Listing listing;
        for (const Entry &e : entries)
            listing.names << e.name;
        listing.undecodable = undecodable;
        return listing;
    }
    Info info(const QString &path) const override
    {
        // Looks at the entries alone: a file is still found while `present` or `listable` is
        // false, as those flags govern the folder itself.
        const Entry *e = find(path);
        return e ? Info{e->kind, e->size} : Info{};
    }
    Probe probeFinished(const QString &path) const override
    {
        // Recorded before the lookup, so that failed probes count too and a test can prove that a
        // file was never probed.
        probed.push_back(path);
        const Entry *e = find(path);
        if (!e || e->kind != Kind::Regular)
            return {State::CannotOpen, {ENOENT, QStringLiteral("No such file or directory")}};
        if (e->state == State::CannotOpen)
            return {State::CannotOpen, {EACCES, QStringLiteral("Permission denied")}};
        return {e->state, {}};
    }

    const QString folder;
    bool present = true;
    bool listable = true;
    std::vector<Entry> entries;
    // Names that cannot be opened, as the listing shows them; never found by info().
    QStringList undecodable;
    mutable QStringList probed;
    // The folder's stamp, which the test sets; none: the folder has none.
    std::optional<FolderStamp> folderStamp;
    mutable int listed = 0;
    std::optional<FolderStamp> stamp(const QString &path) const override
    {
        return path == folder && present ? folderStamp : std::nullopt;
    }

private:
    const Entry *find(const QString &path) const
    {
        for (const Entry &e : entries)
            if (folder + QLatin1Char('/') + e.name == path)
                return &e;
        return nullptr;
    }
};
