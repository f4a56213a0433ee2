// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ReceivedPassage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <unordered_set>
#include <vector>

namespace velmora {

// The collector's folder: one folder per station holding its passage lines in hourly files
// named as the station names its own, each passage once. Which passages a station's folder holds
// is read back from its files the first time the station is met, so the files are all there is
// to keep: a line of a write that a crash cut short is cut off then (it was never counted as
// stored), and a passage whose line is there is never written again.
class PassageStore
{
public:
    explicit PassageStore(QString folder);
    ~PassageStore();
    PassageStore(const PassageStore &) = delete;
    PassageStore &operator=(const PassageStore &) = delete;

    // Takes the passage for the next sync; false when its station holds it already (on disk or
    // waiting for the sync). Raises "Cannot open file ..." when the station's folder cannot be
    // read.
    bool add(const ReceivedPassage &passage);
    // Appends what was added to the files and syncs them. Raises "Cannot create file ..."; what
    // was added then stays for the next try, and no file keeps a part of it.
    void sync();
    [[nodiscard]] bool unsynced() const { return !m_batch.empty(); }
    [[nodiscard]] std::size_t stations() const { return m_stations.size(); }
    // What loading the stations' folders found and mended, for the log; taken once.
    [[nodiscard]] QStringList takeNotes() { return std::exchange(m_notes, {}); }

private:
    struct Key
    {
        std::uint64_t high;
        std::uint32_t low;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash
    {
        std::size_t operator()(const Key &k) const noexcept { return k.high ^ k.low; }
    };
    using Ids = std::unordered_set<Key, KeyHash>;

    [[nodiscard]] static Key KeyOf(const QByteArray &line);
    Ids &station(const QString &name);
    void load(const QString &name, Ids &ids);
    void appendSynced(const QString &path, const QByteArray &bytes);

    QString m_folder;
    std::map<QString, Ids> m_stations;
    std::map<QString, QByteArray> m_batch; // file path -> lines to append
    std::map<QString, int> m_open; // file path -> descriptor, for appending
    QStringList m_notes;
};

} // namespace velmora
