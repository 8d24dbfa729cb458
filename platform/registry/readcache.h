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

    // Counts an entry; past the limit the cache starts over.
    void Added();

    struct Value {
        bool found;
        DWORD type;
        std::string data;
    };
    struct Child {
        std::string name;
        std::string fold;
    };

    std::unordered_map<std::string, std::optional<sqlite3_int64>> keys;  // folded path -> id
    std::unordered_map<sqlite3_int64, bool> existing;                    // id -> exists
    std::unordered_map<std::string, Value> values;                       // id '\0' folded name
    std::unordered_set<sqlite3_int64> valuesLoaded;                      // keys whose every value is in values
    std::unordered_map<sqlite3_int64, std::vector<Child>> children;      // id -> in folded order

private:
    // The two copies of the WAL-index header.
    static constexpr std::size_t kHeaderBytes = 96;
    static constexpr int kWalIndexPageBytes = 32768;
    static constexpr std::size_t kMaxEntries = 200000;
    const volatile unsigned char* m_header = nullptr;
    unsigned char m_seen[kHeaderBytes] = {};
    std::size_t m_entries = 0;
    std::uint64_t m_generation = 1;
};

}  // namespace platform::registry
