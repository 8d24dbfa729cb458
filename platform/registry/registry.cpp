// The registry on SQLite.
//
// Every key is a row holding its parent, its name as first written and its
// full path folded to lower case ("hkey_current_user\software\..."), which is
// unique, so opening a key of any depth is one index lookup. Values are rows
// keyed by (key id, folded name). Handles carry the key's id and folded path.
//
// Reads are kept in a per-process cache for as long as nobody has written:
// every call first compares the WAL-index header at the start of the -shm
// file (in SQLite's own mapping of it; every commit of any process changes
// it) with the one the cache was filled under, so a write
// of another process a moment ago is always seen and a repeated read costs
// no transaction.

#include "platform/base/handletable.h"
#include "platform/base/mutex.h"
#include "platform/registry/registry.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/base/device.h"
#include "platform/base/text.h"
#include "platform/base/threadannotations.h"

struct HKEY__ {
    sqlite3_int64 id;
    std::string fold;
    // Where the last RegEnumKeyExW call stopped, so that a walk by rising
    // index costs one index step per call instead of a scan from the start.
    DWORD enumIndex = 0;
    std::string enumFold;
    bool enumValid = false;
};

namespace {

constexpr sqlite3_int64 kCurrentUserId = 1;
constexpr sqlite3_int64 kLocalMachineId = 2;
constexpr int kApplicationId = 0x50584c52;  // "PXLR"
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 10000;

const char* const kSchema = R"sql(
CREATE TABLE keys(
  id INTEGER PRIMARY KEY,
  parent INTEGER NOT NULL,
  fold TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL
);
CREATE INDEX keys_by_parent ON keys(parent, fold);
CREATE TABLE vals(
  key INTEGER NOT NULL,
  fold TEXT NOT NULL,
  name TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(key, fold)
) WITHOUT ROWID;
INSERT INTO keys(id, parent, fold, name) VALUES
  (1, 0, 'hkey_current_user', 'HKEY_CURRENT_USER'),
  (2, 0, 'hkey_local_machine', 'HKEY_LOCAL_MACHINE');
)sql";

LONG ErrorFromSqlite(int rc)
{
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_BUSY;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_SCHEMA: return ERROR_REGISTRY_CORRUPT;
    case SQLITE_CANTOPEN: return ERROR_CANTOPEN;
    case SQLITE_FULL: return ERROR_DISK_FULL;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return ERROR_ACCESS_DENIED;
    case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_TOOBIG: return ERROR_INVALID_DATA;
    default: return ERROR_CANTWRITE;
    }
}

// Held while a process checks or creates the schema and switches the
// journal mode. SQLite answers a journal-mode switch that meets another
// process's lock with "busy" at once, without its busy handler, so the first
// opens of a new database take turns here. The lock is on the device
// folder: a descriptor of registry.db itself, once closed, would drop the
// locks SQLite holds on it.
class SetupLock {
public:
    explicit SetupLock(const std::string& folder)
    {
        // Where the folder cannot be locked at all (some network file
        // systems), opening goes on without taking turns, as before.
        m_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        m_held = true;
        if (m_fd < 0)
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
        while (flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                return;
            if (std::chrono::steady_clock::now() >= deadline) {
                m_held = false;  // another process held it for the whole busy timeout
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ~SetupLock()
    {
        if (m_fd >= 0)
            close(m_fd);  // releases the lock
    }
    SetupLock(const SetupLock&) = delete;
    SetupLock& operator=(const SetupLock&) = delete;
    // False only when another process kept the lock past the busy timeout.
    bool Held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

// A prepared statement, reset when the scope that used it ends.
class Stmt {
public:
    explicit Stmt(sqlite3_stmt* s) : m_s(s) {}
    ~Stmt()
    {
        sqlite3_reset(m_s);
        sqlite3_clear_bindings(m_s);
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& Bind(int i, sqlite3_int64 v)
    {
        sqlite3_bind_int64(m_s, i, v);
        return *this;
    }
    Stmt& Bind(int i, const std::string& v)
    {
        sqlite3_bind_text(m_s, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
        return *this;
    }
    Stmt& BindBlob(int i, const void* data, DWORD size)
    {
        // A zero-length blob still binds as a blob, never as NULL.
        sqlite3_bind_blob(m_s, i, size ? data : "", static_cast<int>(size), SQLITE_STATIC);
        return *this;
    }
    int Step() { return sqlite3_step(m_s); }
    sqlite3_int64 Int(int col) { return sqlite3_column_int64(m_s, col); }
    std::string Text(int col)
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_s, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_s, col))) : std::string();
    }
    const void* Blob(int col) { return sqlite3_column_blob(m_s, col); }
    DWORD Bytes(int col) { return static_cast<DWORD>(sqlite3_column_bytes(m_s, col)); }

private:
    sqlite3_stmt* m_s;
};

enum StatementId {
    kFindKey,           // fold -> id
    kKeyExists,         // id -> 1
    kInsertKey,         // parent, fold, name
    kFirstChild,        // parent -> name, fold
    kNextChild,         // parent, after fold -> name, fold
    kChildAt,           // parent, offset -> name, fold
    kAllChildren,       // parent -> id, name, fold in order
    kChildrensValues,   // parent -> key, fold, type, data of every child's values
    kKeyValues,         // key -> fold, type, data
    kHasChild,          // parent -> 1
    kDeleteKey,         // id
    kDeleteKeyValues,   // key
    kGetValue,          // key, fold -> type, data
    kSetValue,          // key, fold, name, type, data
    kValueAt,           // key, offset -> name, type, data
    kDeleteValue,       // key, fold
    kBegin,
    kCommit,
    kRollback,
    kSavepoint,
    kRelease,
    kRollbackToSavepoint,
    kStatementCount
};

const char* const kStatementSql[kStatementCount] = {
    "SELECT id FROM keys WHERE fold = ?1",
    "SELECT 1 FROM keys WHERE id = ?1",
    "INSERT INTO keys(parent, fold, name) VALUES(?1, ?2, ?3)",
    "SELECT name, fold FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1",
    "SELECT name, fold FROM keys WHERE parent = ?1 AND fold > ?2 ORDER BY fold LIMIT 1",
    "SELECT name, fold FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2",
    "SELECT id, name, fold FROM keys WHERE parent = ?1 ORDER BY fold",
    "SELECT v.key, v.fold, v.type, v.data FROM keys k JOIN vals v ON v.key = k.id WHERE k.parent = ?1",
    "SELECT fold, type, data FROM vals WHERE key = ?1",
    "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1",
    "DELETE FROM keys WHERE id = ?1",
    "DELETE FROM vals WHERE key = ?1",
    "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2",
    "INSERT INTO vals(key, fold, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data",
    "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY fold LIMIT 1 OFFSET ?2",
    "DELETE FROM vals WHERE key = ?1 AND fold = ?2",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SAVEPOINT call",
    "RELEASE call",
    "ROLLBACK TO call",
};

// Set in a child after fork: the connection it inherited is its parent's.
std::atomic<bool> g_forked{false};

// What reads found since the database last changed.
class ReadCache {
public:
    ReadCache() = default;
    ReadCache(const ReadCache&) = delete;
    ReadCache& operator=(const ReadCache&) = delete;
    ~ReadCache() { Detach(); }

    // Watches the WAL-index of an open connection through SQLite's own
    // mapping of it (a second descriptor of the -shm file would cost the
    // connection its locks when closed); without it nothing is cached.
    void Attach(sqlite3* db)
    {
        Detach();
        sqlite3_file* file = nullptr;
        if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
            !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
            return;
        volatile void* region = nullptr;
        if (file->pMethods->xShmMap(file, 0, kWalIndexPageBytes, 0, &region) == SQLITE_OK && region)
            m_header = static_cast<const volatile unsigned char*>(region);
    }

    void Detach()
    {
        m_header = nullptr;
        Clear();
    }

    bool Enabled() const { return m_header != nullptr; }
    // Changes whenever what the cache holds may be out of date.
    std::uint64_t Generation() const { return m_generation; }

    // Empties the cache when any process has committed since the last call.
    void Validate()
    {
        if (!m_header)
            return;
        unsigned char now[kHeaderBytes];
        for (std::size_t i = 0; i < kHeaderBytes; ++i)
            now[i] = m_header[i];
        if (std::memcmp(now, m_seen, kHeaderBytes) != 0) {
            std::memcpy(m_seen, now, kHeaderBytes);
            Clear();
        }
    }

    void Clear()
    {
        ++m_generation;
        keys.clear();
        existing.clear();
        values.clear();
        valuesLoaded.clear();
        children.clear();
        m_entries = 0;
    }

    // Counts an entry; past the limit the cache starts over.
    void Added()
    {
        if (++m_entries > kMaxEntries)
            Clear();
    }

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

// The one connection of this process, with its handles.
class Store {
public:
    static inline platform::Mutex mu;  // one store per process

    // Opens the database on first use (again after a failure or a fork).
    LONG Ensure() PX_REQUIRES(mu)
    {
        if (m_db && !g_forked.load(std::memory_order_relaxed))
            return ERROR_SUCCESS;
        if (m_db) {
            // Inherited through fork: the parent still uses it, so it is
            // left alone rather than closed here.
            m_db = nullptr;
            cache.Detach();
            std::memset(m_stmts, 0, sizeof m_stmts);
        }
        sqlite3* db = nullptr;
        const LONG error = OpenDatabase(db);
        if (error != ERROR_SUCCESS) {
            if (db) {
                for (sqlite3_stmt*& s : m_stmts) {
                    sqlite3_finalize(s);
                    s = nullptr;
                }
                sqlite3_close(db);
            }
            return error;
        }
        m_db = db;
        g_forked.store(false, std::memory_order_relaxed);
        cache.Attach(db);
        return ERROR_SUCCESS;
    }

    ReadCache cache PX_GUARDED_BY(mu);
    // Inside a write transaction reads go to the database, which holds the
    // transaction's own changes.
    bool writing PX_GUARDED_BY(mu) = false;
    // A platform::RegistryTransaction is open: each call's writes become a
    // savepoint inside it.
    bool batch PX_GUARDED_BY(mu) = false;

    Stmt Use(StatementId id) PX_REQUIRES(mu) { return Stmt(m_stmts[id]); }

    // Runs a one-step statement such as BEGIN or COMMIT.
    int Exec(StatementId id) PX_REQUIRES(mu)
    {
        Stmt s = Use(id);
        const int rc = s.Step();
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    // Copies what the write-ahead log holds into the database file, so that
    // registry.db alone holds every write once a program has ended.
    void Checkpoint() PX_REQUIRES(mu)
    {
        if (m_db && !g_forked.load(std::memory_order_relaxed))
            sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_FULL, nullptr, nullptr);
    }

    sqlite3_int64 LastInsertId() PX_REQUIRES(mu) { return sqlite3_last_insert_rowid(m_db); }
    int Changes() PX_REQUIRES(mu) { return sqlite3_changes(m_db); }

    // Handle bookkeeping, so a stale or foreign handle is refused rather
    // than followed.
    HKEY Adopt(sqlite3_int64 id, std::string fold) { return m_handles.Add(std::make_unique<HKEY__>(HKEY__{id, std::move(fold)})); }
    bool Release(HKEY key) { return m_handles.Remove(key) != nullptr; }
    bool IsLive(HKEY key) { return m_handles.Find(key) != nullptr; }

private:
    LONG OpenDatabase(sqlite3*& db) PX_REQUIRES(mu)
    {
        const std::string home = platform::DeviceHomePath();
        if (home.empty() || !platform::EnsureDeviceHome(home))
            return ERROR_CANTOPEN;
        const std::string path = home + "/registry.db";
        // Created here rather than by SQLite so the mode is ours whatever the
        // umask; the -wal and -shm files take the same mode.
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return ERROR_CANTOPEN;
        fchmod(fd, 0600);
        close(fd);

        int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK)
            return ErrorFromSqlite(rc);
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        sqlite3_extended_result_codes(db, 0);

        // Nothing is written to the file before it is known to be ours or new.
        {
            const SetupLock setup(home);
            if (!setup.Held())
                return ERROR_BUSY;
            if (const LONG error = CheckSchema(db); error != ERROR_SUCCESS)
                return error;
        }
        for (int i = 0; i < kStatementCount; ++i) {
            rc = sqlite3_prepare_v3(db, kStatementSql[i], -1, SQLITE_PREPARE_PERSISTENT, &m_stmts[i], nullptr);
            if (rc != SQLITE_OK)
                return ErrorFromSqlite(rc);
        }
        return ERROR_SUCCESS;
    }

    static int PragmaInt(sqlite3* db, const char* sql, int& value)
    {
        sqlite3_stmt* s = nullptr;
        int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(s);
            if (rc == SQLITE_ROW) {
                value = sqlite3_column_int(s, 0);
                rc = SQLITE_OK;
            }
        }
        sqlite3_finalize(s);
        return rc;
    }

    // A new, empty database gets the schema; a database of another program
    // or another layout is refused untouched.
    static LONG CheckSchema(sqlite3* db)
    {
        // One read transaction, so the three answers come from one moment
        // even while another process is creating the schema.
        int appId = 0, version = 0, tables = 0;
        int rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            rc = PragmaInt(db, "PRAGMA application_id", appId);
        if (rc == SQLITE_OK)
            rc = PragmaInt(db, "PRAGMA user_version", version);
        if (rc == SQLITE_OK)
            rc = PragmaInt(db, "SELECT count(*) FROM sqlite_schema", tables);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return ErrorFromSqlite(rc);
        if (appId != kApplicationId && (appId != 0 || tables != 0))
            return ERROR_REGISTRY_CORRUPT;  // another program's database
        if (appId == kApplicationId && version != kSchemaVersion)
            return ERROR_REGISTRY_CORRUPT;
        if ((rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr)) != SQLITE_OK)
            return ErrorFromSqlite(rc);
        // FULL makes each acknowledged write survive a power cut too; writes
        // are rare (settings, alarms), reads pay nothing for it.
        if ((rc = sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr)) != SQLITE_OK)
            return ErrorFromSqlite(rc);
        if (appId == kApplicationId)
            return ERROR_SUCCESS;

        if ((rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr)) != SQLITE_OK)
            return ErrorFromSqlite(rc);
        // Another process may have created it while this one waited.
        rc = PragmaInt(db, "PRAGMA application_id", appId);
        if (rc == SQLITE_OK)
            rc = PragmaInt(db, "SELECT count(*) FROM sqlite_schema", tables);
        LONG error = ErrorFromSqlite(rc);
        if (error == ERROR_SUCCESS && appId == 0) {
            if (tables != 0) {
                error = ERROR_REGISTRY_CORRUPT;
            } else {
                const std::string create = std::string(kSchema) + "PRAGMA application_id=" +
                                           std::to_string(kApplicationId) + ";PRAGMA user_version=" +
                                           std::to_string(kSchemaVersion) + ";";
                error = ErrorFromSqlite(sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr));
            }
        } else if (error == ERROR_SUCCESS && appId != kApplicationId) {
            error = ERROR_REGISTRY_CORRUPT;
        }
        if (error == ERROR_SUCCESS)
            error = ErrorFromSqlite(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
        if (error != ERROR_SUCCESS)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return error;
    }

    sqlite3* m_db PX_GUARDED_BY(mu) = nullptr;
    sqlite3_stmt* m_stmts[kStatementCount] PX_GUARDED_BY(mu) = {};
    platform::HandleTable<HKEY__> m_handles;
};

Store& TheStore()
{
    static Store* store = [] {
        pthread_atfork(nullptr, nullptr, [] { g_forked.store(true, std::memory_order_relaxed); });
        std::atexit([] {
            Store& s = TheStore();
            const platform::MutexLock lock(Store::mu);
            s.Checkpoint();
        });
        return new Store;  // outlives every static destructor that may still close keys
    }();
    return *store;
}

// One call's writes: a transaction of its own, or a savepoint inside an open
// platform::RegistryTransaction. Rolled back unless committed.
class WriteTransaction {
public:
    explicit WriteTransaction(Store& store) PX_REQUIRES(Store::mu) : m_store(store), m_nested(store.batch)
    {
        m_error = ErrorFromSqlite(m_store.Exec(m_nested ? kSavepoint : kBegin));
        m_store.writing = true;
    }
    ~WriteTransaction() PX_REQUIRES(Store::mu)
    {
        if (m_error == ERROR_SUCCESS && !m_done)
            Undo();
        if (!m_nested) {
            m_store.writing = false;
            m_store.cache.Clear();
        }
    }
    LONG Error() const { return m_error; }
    LONG Commit() PX_REQUIRES(Store::mu)
    {
        m_done = true;
        const int rc = m_store.Exec(m_nested ? kRelease : kCommit);
        if (rc != SQLITE_OK) {
            Undo();
            return ErrorFromSqlite(rc);
        }
        return ERROR_SUCCESS;
    }

private:
    void Undo() PX_REQUIRES(Store::mu)
    {
        if (m_nested) {
            m_store.Exec(kRollbackToSavepoint);
            m_store.Exec(kRelease);
        } else {
            m_store.Exec(kRollback);
        }
    }

    Store& m_store;
    const bool m_nested;
    LONG m_error;
    bool m_done = false;
};

bool IsRoot(HKEY key) { return key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE; }

// The id and folded path behind a handle, or false for a handle that is
// neither a root nor open.
bool Resolve(Store& store, HKEY key, sqlite3_int64& id, std::string& fold) PX_REQUIRES(Store::mu)
{
    if (key == HKEY_CURRENT_USER) {
        id = kCurrentUserId;
        fold = "hkey_current_user";
    } else if (key == HKEY_LOCAL_MACHINE) {
        id = kLocalMachineId;
        fold = "hkey_local_machine";
    } else if (store.IsLive(key)) {
        id = key->id;
        fold = key->fold;
    } else {
        return false;
    }
    return true;
}

// Splits a subkey path into its names. Empty names (a leading or doubled
// backslash), names with a control character and names over 255 characters
// make the path malformed; one trailing backslash is tolerated.
LONG SplitSubkey(LPCWSTR subKey, std::vector<std::wstring>& names)
{
    names.clear();
    if (!subKey || !*subKey)
        return ERROR_SUCCESS;
    std::wstring_view rest(subKey);
    if (rest.back() == L'\\')
        rest.remove_suffix(1);
    while (true) {
        const std::size_t slash = rest.find(L'\\');
        const std::wstring_view name = rest.substr(0, slash);
        if (name.empty())
            return ERROR_BAD_PATHNAME;
        if (name.size() > REG_MAX_NAME)
            return ERROR_INVALID_PARAMETER;
        if (std::any_of(name.begin(), name.end(), [](wchar_t c) { return c < 0x20 || c == 0x7F; }))
            return ERROR_BAD_PATHNAME;
        names.emplace_back(name);
        if (slash == std::wstring_view::npos)
            return ERROR_SUCCESS;
        rest.remove_prefix(slash + 1);
    }
}

// One call's hold on the store, which the caller has locked: the store open
// and the handle's key resolved.
struct KeyCall {
    KeyCall(Store& store, HKEY key) PX_REQUIRES(Store::mu)
    {
        error = Resolve(store, key, id, fold) ? store.Ensure() : ERROR_INVALID_HANDLE;
        if (error == ERROR_SUCCESS)
            store.cache.Validate();
    }
    sqlite3_int64 id = 0;
    std::string fold;
    LONG error;
};

std::string FoldName(std::wstring_view name) { return platform::ToUtf8(platform::FoldCase(name)); }

std::string ValueFold(LPCWSTR name) { return name ? FoldName(name) : std::string(); }

bool UseCache(Store& store) PX_REQUIRES(Store::mu) { return !store.writing && store.cache.Enabled(); }

LONG FindKey(Store& store, const std::string& fold, sqlite3_int64& id) PX_REQUIRES(Store::mu)
{
    const bool cached = UseCache(store);
    if (cached) {
        if (const auto it = store.cache.keys.find(fold); it != store.cache.keys.end()) {
            if (!it->second)
                return ERROR_FILE_NOT_FOUND;
            id = *it->second;
            return ERROR_SUCCESS;
        }
    }
    Stmt s = store.Use(kFindKey);
    s.Bind(1, fold);
    const int rc = s.Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return ErrorFromSqlite(rc);
    const std::optional<sqlite3_int64> found = rc == SQLITE_ROW ? std::optional(s.Int(0)) : std::nullopt;
    if (cached) {
        store.cache.keys.emplace(fold, found);
        store.cache.Added();
    }
    if (!found)
        return ERROR_FILE_NOT_FOUND;
    id = *found;
    return ERROR_SUCCESS;
}

LONG KeyExists(Store& store, sqlite3_int64 id) PX_REQUIRES(Store::mu)
{
    const bool cached = UseCache(store);
    if (cached) {
        if (const auto it = store.cache.existing.find(id); it != store.cache.existing.end())
            return it->second ? ERROR_SUCCESS : ERROR_KEY_DELETED;
    }
    Stmt s = store.Use(kKeyExists);
    s.Bind(1, id);
    const int rc = s.Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return ErrorFromSqlite(rc);
    if (cached) {
        store.cache.existing.emplace(id, rc == SQLITE_ROW);
        store.cache.Added();
    }
    return rc == SQLITE_ROW ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

std::string ValueCacheKey(sqlite3_int64 id, const std::string& valueFold)
{
    std::string key = std::to_string(id);
    key += '\0';
    key += valueFold;
    return key;
}

void CacheValue(Store& store, sqlite3_int64 id, std::string fold, DWORD type, const void* data, DWORD size)
    PX_REQUIRES(Store::mu)
{
    ReadCache::Value value{true, type, std::string(static_cast<const char*>(data), size)};
    store.cache.values.insert_or_assign(ValueCacheKey(id, fold), std::move(value));
    store.cache.Added();
}

// Every value of a key, in one statement.
LONG LoadValues(Store& store, sqlite3_int64 id) PX_REQUIRES(Store::mu)
{
    Stmt s = store.Use(kKeyValues);
    s.Bind(1, id);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
        CacheValue(store, id, s.Text(0), static_cast<DWORD>(s.Int(1)), s.Blob(2), s.Bytes(2));
    if (rc != SQLITE_DONE)
        return ErrorFromSqlite(rc);
    store.cache.valuesLoaded.insert(id);
    return ERROR_SUCCESS;
}

// A key's subkeys in folded order, read once while nothing changes; their
// ids and values come along, as a walk over them opens and reads them.
LONG Children(Store& store, sqlite3_int64 id, const std::vector<ReadCache::Child>*& out) PX_REQUIRES(Store::mu)
{
    auto [it, added] = store.cache.children.try_emplace(id);
    if (added) {
        int rc;
        {
            Stmt s = store.Use(kAllChildren);
            s.Bind(1, id);
            while ((rc = s.Step()) == SQLITE_ROW) {
                const sqlite3_int64 child = s.Int(0);
                it->second.push_back({s.Text(1), s.Text(2)});
                store.cache.keys.insert_or_assign(it->second.back().fold, child);
                store.cache.existing.insert_or_assign(child, true);
                store.cache.valuesLoaded.insert(child);
            }
        }
        if (rc == SQLITE_DONE) {
            Stmt s = store.Use(kChildrensValues);
            s.Bind(1, id);
            while ((rc = s.Step()) == SQLITE_ROW)
                CacheValue(store, s.Int(0), s.Text(1), static_cast<DWORD>(s.Int(2)), s.Blob(3), s.Bytes(3));
        }
        if (rc != SQLITE_DONE) {
            // Nothing half read stays.
            store.cache.Clear();
            return ErrorFromSqlite(rc);
        }
        store.cache.Added();
    }
    out = &it->second;
    return ERROR_SUCCESS;
}

// Copies a name into a caller's buffer of *cch characters; *cch becomes its
// length.
LONG CopyName(const std::string& utf8, LPWSTR buffer, LPDWORD cch)
{
    const std::wstring name = platform::FromUtf8(utf8);
    if (!buffer || !cch)
        return ERROR_INVALID_PARAMETER;
    if (name.size() + 1 > *cch)
        return ERROR_MORE_DATA;
    std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    *cch = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Copies value data into a caller's buffer; reports type and size.
LONG CopyData(DWORD type, const void* data, DWORD size, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    if (lpType)
        *lpType = type;
    if (!lpcbData)
        return lpData ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    if (lpData) {
        if (size > *lpcbData) {
            *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        if (size)
            std::memcpy(lpData, data, size);
    }
    *lpcbData = size;
    return ERROR_SUCCESS;
}

// Keys have no class and no write time here.
void NoClassOrTime(LPWSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime)
{
    if (lpClass && lpcchClass && *lpcchClass > 0)
        lpClass[0] = L'\0';
    if (lpcchClass)
        *lpcchClass = 0;
    if (lpftLastWriteTime)
        *lpftLastWriteTime = FILETIME{0, 0};
}

}  // namespace

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*ulOptions*/, REGSAM /*samDesired*/, PHKEY phkResult)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::vector<std::wstring> names;
    if (const LONG error = SplitSubkey(lpSubKey, names); error != ERROR_SUCCESS)
        return error;

    Store& store = TheStore();
    const platform::MutexLock lock(Store::mu);
    KeyCall call(store, hKey);
    if (call.error != ERROR_SUCCESS)
        return call.error;
    sqlite3_int64 id = call.id;
    std::string& fold = call.fold;
    for (const std::wstring& name : names)
        fold += '\\' + FoldName(name);
    const LONG error = names.empty() ? KeyExists(store, id) : FindKey(store, fold, id);
    if (error != ERROR_SUCCESS)
        return error;
    *phkResult = store.Adopt(id, std::move(fold));
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*Reserved*/, LPWSTR /*lpClass*/, DWORD /*dwOptions*/,
                     REGSAM /*samDesired*/, void* /*lpSecurityAttributes*/, PHKEY phkResult,
                     LPDWORD lpdwDisposition)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::vector<std::wstring> names;
    if (const LONG error = SplitSubkey(lpSubKey, names); error != ERROR_SUCCESS)
        return error;

    Store& store = TheStore();
    const platform::MutexLock lock(Store::mu);
    KeyCall call(store, hKey);
    if (call.error != ERROR_SUCCESS)
        return call.error;
    const sqlite3_int64 baseId = call.id;
    std::string& fold = call.fold;

    // Every key row holds its whole path, so depth is bounded as usual.
    if (std::count(fold.begin(), fold.end(), '\\') + names.size() > REG_MAX_DEPTH)
        return ERROR_BAD_PATHNAME;
    std::vector<std::string> folds;  // the folded path of every level
    for (const std::wstring& name : names) {
        fold += '\\' + FoldName(name);
        folds.push_back(fold);
    }

    // Most calls find the key already there and need no write lock.
    sqlite3_int64 id = baseId;
    LONG error = folds.empty() ? KeyExists(store, id) : FindKey(store, folds.back(), id);
    if (error == ERROR_SUCCESS) {
        if (lpdwDisposition)
            *lpdwDisposition = REG_OPENED_EXISTING_KEY;
        *phkResult = store.Adopt(id, std::move(fold));
        return ERROR_SUCCESS;
    }
    if (error != ERROR_FILE_NOT_FOUND)
        return error;

    WriteTransaction tx(store);
    if (tx.Error() != ERROR_SUCCESS)
        return tx.Error();
    if ((error = KeyExists(store, baseId)) != ERROR_SUCCESS)
        return error;
    id = baseId;
    bool created = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        sqlite3_int64 child;
        error = FindKey(store, folds[i], child);
        if (error == ERROR_FILE_NOT_FOUND) {
            Stmt s = store.Use(kInsertKey);
            const std::string name = platform::ToUtf8(names[i]);
            s.Bind(1, id).Bind(2, folds[i]).Bind(3, name);
            const int rc = s.Step();
            if (rc != SQLITE_DONE)
                return ErrorFromSqlite(rc);
            child = store.LastInsertId();
            created = true;
        } else if (error != ERROR_SUCCESS) {
            return error;
        }
        id = child;
    }
    if ((error = tx.Commit()) != ERROR_SUCCESS)
        return error;
    if (lpdwDisposition)
        *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *phkResult = store.Adopt(id, std::move(fold));
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD /*lpReserved*/, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData)
{
    if (lpData && !lpcbData)
        return ERROR_INVALID_PARAMETER;
    Store& store = TheStore();
    const platform::MutexLock lock(Store::mu);
    KeyCall call(store, hKey);
    if (call.error != ERROR_SUCCESS)
        return call.error;
    sqlite3_int64 id = call.id;
    const std::string valueFold = ValueFold(lpValueName);
    if (!UseCache(store)) {
        Stmt s = store.Use(kGetValue);
        s.Bind(1, id).Bind(2, valueFold);
        const int rc = s.Step();
        if (rc == SQLITE_DONE)
            return ERROR_FILE_NOT_FOUND;
        if (rc != SQLITE_ROW)
            return ErrorFromSqlite(rc);
        return CopyData(static_cast<DWORD>(s.Int(0)), s.Blob(1), s.Bytes(1), lpType, lpData, lpcbData);
    }
    const std::string cacheKey = ValueCacheKey(id, valueFold);
    auto it = store.cache.values.find(cacheKey);
    if (it == store.cache.values.end() && !store.cache.valuesLoaded.count(id)) {
        if (const LONG error = LoadValues(store, id); error != ERROR_SUCCESS)
            return error;
        it = store.cache.values.find(cacheKey);
    }
    if (it == store.cache.values.end())
        return ERROR_FILE_NOT_FOUND;
    if (!it->second.found)
        return ERROR_FILE_NOT_FOUND;
    const ReadCache::Value& value = it->second;
    return CopyData(value.type, value.data.data(), static_cast<DWORD>(value.data.size()), lpType, lpData, lpcbData);
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD /*Reserved*/, DWORD dwType, const BYTE* lpData,
                    DWORD cbData)
{
    if (!lpData && cbData)
        return ERROR_INVALID_PARAMETER;
    const std::wstring_view name = lpValueName ? lpValueName : L"";
    if (name.size() > REG_MAX_NAME)
        return ERROR_INVALID_PARAMETER;
    Store& store = TheStore();
    const platform::MutexLock lock(Store::mu);
    KeyCall call(store, hKey);
    if (call.error != ERROR_SUCCESS)
        return call.error;
    sqlite3_int64 id = call.id;
    const std::string valueFold = FoldName(name);
    const std::string valueName = platform::ToUtf8(name);

    WriteTransaction tx(store);
    if (tx.Error() != ERROR_SUCCESS)
        return tx.Error();
    if (const LONG error = KeyExists(store, id); error != ERROR_SUCCESS)
        return error;
    {
        Stmt s = store.Use(kSetValue);
        s.Bind(1, id).Bind(2, valueFold).Bind(3, valueName).Bind(4, dwType).BindBlob(5, lpData, cbData);
        if (const int rc = s.Step(); rc != SQLITE_DONE)
            return ErrorFromSqlite(rc);
    }
    return tx.Commit();
}

LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD /*lpReserved*/,
                   LPWSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime)
{
    if (!lpName || !lpcchName)
        return ERROR_INVALID_PARAMETER;
    Store& store = TheStore();
    const platform::MutexLock lock(Store::mu);
    KeyCall call(store, hKey);
    if (call.error != ERROR_SUCCESS)
        return call.error;
    sqlite3_int64 id = call.id;

    HKEY cursor = IsRoot(hKey) ? nullptr : hKey;
    const bool next = cursor && cursor->enumValid && dwIndex == cursor->enumIndex + 1;
    if (UseCache(store)) {
        const std::vector<ReadCache::Child>* children = nullptr;
        if (const LONG error = Children(store, id, children); error != ERROR_SUCCESS)
            return error;
        // The next call of a walk goes on after the name the last one gave,
        // whatever was deleted in between.
        auto at = children->begin();
        if (next)
            at = std::upper_bound(children->begin(), children->end(), cursor->enumFold,
                                  [](const std::string& fold, const ReadCache::Child& c) { return fold < c.fold; });
        else if (dwIndex < children->size())
            at += dwIndex;
        else
            at = children->end();
        if (at == children->end()) {
            if (cursor)
                cursor->enumValid = false;
            return ERROR_NO_MORE_ITEMS;
        }
        if (const LONG error = CopyName(at->name, lpName, lpcchName); error != ERROR_SUCCESS)
            return error;
        if (cursor) {
            cursor->enumIndex = dwIndex;
            cursor->enumFold = at->fold;
            cursor->enumValid = true;
        }
        NoClassOrTime(lpClass, lpcchClass, lpftLastWriteTime);
        return ERROR_SUCCESS;
    }
    Stmt s = store.Use(dwIndex == 0 ? kFirstChild : next ? kNextChild : kChildAt);
    s.Bind(1, id);
    if (next)
        s.Bind(2, cursor->enumFold);
    else if (dwIndex != 0)
        s.Bind(2, static_cast<sqlite3_int64>(dwIndex));
    const int rc = s.Step();
    if (rc == SQLITE_DONE) {
        if (cursor)
            cursor->enumValid = false;
        return ERROR_NO_MORE_ITEMS;
    }
    if (rc != SQLITE_ROW)
        return ErrorFromSqlite(rc);
    const LONG error = CopyName(s.Text(0), lpName, lpcchName);
    if (error != ERROR_SUCCESS)
        return error;
    if (cursor) {
        cursor->enumIndex = dwIndex;
        cursor->enumFold = s.Text(1);
        cursor->enumValid = true;
    }
    NoClassOrTime(lpClass, lpcchClass, lpftLastWriteTime);
    return ERROR_SUCCESS;
}

LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD /*lpReserved*/,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    if (!lpValueName || !lpcchValueName || (lpData && !lpcbData))
        return ERROR_INVALID_PARAMETER;
    Store& store = TheStore();
    const platform::MutexLock lock(Store::mu);
    KeyCall call(store, hKey);
    if (call.error != ERROR_SUCCESS)
        return call.error;
    sqlite3_int64 id = call.id;
    Stmt s = store.Use(kValueAt);
    s.Bind(1, id).Bind(2, static_cast<sqlite3_int64>(dwIndex));
    const int rc = s.Step();
    if (rc == SQLITE_DONE)
        return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW)
        return ErrorFromSqlite(rc);
    if (const LONG error = CopyName(s.Text(0), lpValueName, lpcchValueName); error != ERROR_SUCCESS)
        return error;
    return CopyData(static_cast<DWORD>(s.Int(1)), s.Blob(2), s.Bytes(2), lpType, lpData, lpcbData);
}

LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey)
{
    if (!lpSubKey || !*lpSubKey)
        return ERROR_INVALID_PARAMETER;
    std::vector<std::wstring> names;
    if (const LONG error = SplitSubkey(lpSubKey, names); error != ERROR_SUCCESS)
        return error;
    Store& store = TheStore();
    const platform::MutexLock lock(Store::mu);
    KeyCall call(store, hKey);
    if (call.error != ERROR_SUCCESS)
        return call.error;
    sqlite3_int64 id = call.id;
    std::string& fold = call.fold;
    for (const std::wstring& name : names)
        fold += '\\' + FoldName(name);

    WriteTransaction tx(store);
    if (tx.Error() != ERROR_SUCCESS)
        return tx.Error();
    if (const LONG error = FindKey(store, fold, id); error != ERROR_SUCCESS)
        return error;
    {
        Stmt s = store.Use(kHasChild);
        s.Bind(1, id);
        const int rc = s.Step();
        if (rc == SQLITE_ROW)
            return ERROR_ACCESS_DENIED;
        if (rc != SQLITE_DONE)
            return ErrorFromSqlite(rc);
    }
    for (StatementId step : {kDeleteKeyValues, kDeleteKey}) {
        Stmt s = store.Use(step);
        s.Bind(1, id);
        if (const int rc = s.Step(); rc != SQLITE_DONE)
            return ErrorFromSqlite(rc);
    }
    return tx.Commit();
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName)
{
    Store& store = TheStore();
    const platform::MutexLock lock(Store::mu);
    KeyCall call(store, hKey);
    if (call.error != ERROR_SUCCESS)
        return call.error;
    sqlite3_int64 id = call.id;
    const std::string valueFold = ValueFold(lpValueName);
    WriteTransaction tx(store);
    if (tx.Error() != ERROR_SUCCESS)
        return tx.Error();
    {
        Stmt s = store.Use(kDeleteValue);
        s.Bind(1, id).Bind(2, valueFold);
        if (const int rc = s.Step(); rc != SQLITE_DONE)
            return ErrorFromSqlite(rc);
    }
    if (store.Changes() == 0)
        return ERROR_FILE_NOT_FOUND;
    return tx.Commit();
}

LONG RegCloseKey(HKEY hKey)
{
    if (IsRoot(hKey))
        return ERROR_SUCCESS;
    Store& store = TheStore();
    platform::MutexLock lock(Store::mu);
    return store.Release(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

namespace platform {

RegistryTransaction::RegistryTransaction()
{
    Store& store = TheStore();
    const platform::MutexLock lock(Store::mu);
    m_error = store.Ensure();
    if (m_error == ERROR_SUCCESS && store.batch)
        m_error = ERROR_INVALID_PARAMETER;  // one at a time
    if (m_error == ERROR_SUCCESS)
        m_error = ErrorFromSqlite(store.Exec(kBegin));
    if (m_error == ERROR_SUCCESS) {
        store.batch = true;
        store.writing = true;
        m_open = true;
    }
}

RegistryTransaction::~RegistryTransaction()
{
    if (m_open)
        End(kRollback);
}

LONG RegistryTransaction::Commit()
{
    if (!m_open)
        return m_error != ERROR_SUCCESS ? m_error : ERROR_INVALID_PARAMETER;
    return End(kCommit);
}

LONG RegistryTransaction::End(int statement)
{
    Store& store = TheStore();
    const platform::MutexLock lock(Store::mu);
    m_open = false;
    int rc = store.Exec(static_cast<StatementId>(statement));
    if (rc != SQLITE_OK && statement == kCommit)
        store.Exec(kRollback);
    store.batch = false;
    store.writing = false;
    store.cache.Clear();
    return ErrorFromSqlite(rc);
}

std::uint64_t RegistryGeneration()
{
    Store& store = TheStore();
    platform::MutexLock lock(Store::mu);
    if (store.Ensure() != ERROR_SUCCESS || !store.cache.Enabled()) {
        // Nothing to go by: every call is a new generation.
        store.cache.Clear();
        return store.cache.Generation();
    }
    store.cache.Validate();
    return store.cache.Generation();
}

std::string RegistryDatabasePath()
{
    const std::string home = DeviceHomePath();
    return home.empty() ? std::string() : home + "/registry.db";
}

}  // namespace platform

namespace platform {

ScopedKey::~ScopedKey()
{
    if (m_key)
        RegCloseKey(m_key);
}

LONG ScopedKey::Open(HKEY root, const std::wstring& subkey)
{
    return RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ | KEY_WRITE, &m_key);
}

LONG ScopedKey::Create(HKEY root, const std::wstring& subkey)
{
    DWORD disposition;
    return RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr,
                           &m_key, &disposition);
}

LONG ScopedKey::SetString(const std::wstring& name, const std::wstring& text)
{
    const std::string data = RegStringData(text);
    return RegSetValueExW(m_key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size()));
}

bool ScopedKey::Has(const std::wstring& name) const
{
    return RegQueryValueExW(m_key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::string RegStringData(std::wstring_view text)
{
    std::string data = ToUtf16Le(text);
    data.append(2, '\0');
    return data;
}

std::wstring RegStringText(std::string_view data)
{
    std::wstring text = FromUtf16Le(data);
    if (const std::size_t zero = text.find(L'\0'); zero != std::wstring::npos)
        text.resize(zero);
    return text;
}

}  // namespace platform
