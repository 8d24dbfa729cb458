// The registry's per-process read cache, kept for as long as nobody writes.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/base/wintypes.h"

namespace platform::registry {

// What reads found since the database last changed. It watches the
// WAL-index header at the start of the -shm file (in SQLite's own mapping
// of it): every commit of any process changes it, so a write of another
// process a moment ago empties the cache at the next Validate.
class ReadCache {
public:
    ReadCache() = default;
    ReadCache(const ReadCache&) = delete;
    ReadCache& operator=(const ReadCache&) = delete;
    ~ReadCache() { Detach(); }

    // Watches the WAL-index of an open connection through SQLite's own
    // mapping of it (a second descriptor of the -shm file would cost the
    // connection its locks when closed); without it nothing is cached.
    void Attach(sqlite3* db);

    void Detach();

    bool Enabled() const { return m_header != nullptr; }
    // Changes whenever what the cache holds may be out of date.
    std::uint64_t Generation() const { return m_generation; }

    // Empties the cache when any process has committed since the last call.
    void Validate();

    void Clear();

    struct Value {
        bool found;
        DWORD type;
        std::string data;
    };
    struct Child {
        std::string name;
        std::string fold;
        sqlite3_int64 id;
    };
    // A value of the key of that id, by its folded name.
    struct KeyValue {
        sqlite3_int64 key;
        std::string fold;
        DWORD type;
        std::string data;
    };

    // What is known of a key by its folded path: nullptr when nothing, else
    // its id, or nullopt when it is known not to exist.
    const std::optional<sqlite3_int64>* KeyId(const std::string& fold) const;
    void RememberKey(const std::string& fold, std::optional<sqlite3_int64> id);
    // Whether the key of an id exists: nullptr when not known.
    const bool* KeyExists(sqlite3_int64 id) const;
    void RememberExists(sqlite3_int64 id, bool exists);
    // A value of a key by its folded name: nullptr when not known. A key
    // whose every value is known (AllValuesKnown) has no other.
    const Value* FindValue(sqlite3_int64 id, const std::string& fold) const;
    bool AllValuesKnown(sqlite3_int64 id) const { return m_valuesLoaded.count(id) != 0; }
    // Every value of a key, all kept together.
    void RememberValues(sqlite3_int64 id, std::vector<KeyValue> values);
    // A key's subkeys in folded order: nullptr when not known.
    const std::vector<Child>* Children(sqlite3_int64 id) const;
    // A key's subkeys, each then known to exist by its path and id, with
    // every value they have; all kept together. What is returned lasts
    // until the next call that remembers something.
    const std::vector<Child>& RememberChildren(sqlite3_int64 id, std::vector<Child> children, std::vector<KeyValue> values);

    // The entries remembered since the cache last started over.
    std::size_t Entries() const { return m_entries; }

private:
    // The two copies of the WAL-index header.
    static constexpr std::size_t kHeaderBytes = 96;
    static constexpr int kWalIndexPageBytes = 32768;
    static constexpr std::size_t kMaxEntries = 200000;
    const volatile unsigned char* m_header = nullptr;
    unsigned char m_seen[kHeaderBytes] = {};
    std::size_t m_entries = 0;
    std::uint64_t m_generation = 1;

    // Counts entries about to be kept; when they would pass the limit, the
    // cache starts over first.
    void Adding(std::size_t count);
    void Keep(KeyValue value);
    static std::string ValueKey(sqlite3_int64 id, const std::string& fold);

    std::unordered_map<std::string, std::optional<sqlite3_int64>> m_keys;  // folded path -> id
    std::unordered_map<sqlite3_int64, bool> m_existing;                    // id -> exists
    std::unordered_map<std::string, Value> m_values;                       // id '\0' folded name
    std::unordered_set<sqlite3_int64> m_valuesLoaded;                      // keys whose every value is in m_values
    std::unordered_map<sqlite3_int64, std::vector<Child>> m_children;      // id -> in folded order
};

}  // namespace platform::registry
