#include "platform/registry/store.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "platform/base/device.h"
#include "platform/base/lasterror.h"

namespace platform::registry {

namespace {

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

// Held while a process checks or creates the schema and switches the
// journal mode. SQLite answers a journal-mode switch that meets another
// process's lock with "busy" at once, without its busy handler, so the first
// opens of a new database take turns here. The lock is on the device
// folder: a descriptor of registry.db itself, once closed, would drop the
// locks SQLite holds on it.
// A file path as the path of a file: URI.
std::string UriPath(const std::string& path)
{
    std::string uri;
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    return uri;
}

// Said once a process, by the program that found it.
void SayReadOnlyOnce(const std::string& home, int refused)
{
    static bool said = false;
    if (std::exchange(said, true))
        return;
    std::fprintf(stderr,
                 "%s: the device in %s cannot be written (%s): its settings and alarms are read as they are, but "
                 "none can be changed\n",
                 program_invocation_short_name, home.c_str(),
                 platform::ErrorReason(platform::Win32ErrorFromErrno(refused)));
}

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
    ("INSERT INTO vals(key, fold, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
     "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data"),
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

}  // namespace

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
    case SQLITE_READONLY: return ERROR_WRITE_PROTECT;
    case SQLITE_PERM:
    case SQLITE_AUTH: return ERROR_ACCESS_DENIED;
    case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_TOOBIG: return ERROR_INVALID_DATA;
    default: return ERROR_CANTWRITE;
    }
}

LONG Store::Ensure()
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
    ++m_generation;
    g_forked.store(false, std::memory_order_relaxed);
    cache.Attach(db);
    return ERROR_SUCCESS;
}

LONG Store::EnsureForWrite()
{
    // Inside an open transaction the file in use is the one written.
    if (m_db && !g_forked.load(std::memory_order_relaxed) && !batch && !writing) {
        struct stat st;
        if (stat(m_path.c_str(), &st) != 0 || st.st_dev != m_device || st.st_ino != m_inode || st.st_nlink == 0) {
            std::fprintf(stderr, "registry: %s was removed or replaced; it is opened again\n", m_path.c_str());
            Close();
        }
    }
    return Ensure();
}

void Store::Close()
{
    cache.Detach();
    for (sqlite3_stmt*& s : m_stmts) {
        sqlite3_finalize(s);
        s = nullptr;
    }
    // The log and shared-memory files by the path may be a new database's
    // now: closing keeps them (persistent log) instead of deleting by name.
    int persist = 1;
    sqlite3_file_control(m_db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    sqlite3_close(m_db);
    m_db = nullptr;
}

void Store::Checkpoint()
{
    if (m_db && !g_forked.load(std::memory_order_relaxed))
        sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_FULL, nullptr, nullptr);
}

LONG Store::OpenDatabase(sqlite3*& db)
{
    const std::string home = platform::DeviceHomePath();
    if (home.empty() || !platform::EnsureDeviceHome(home))
        return ERROR_CANTOPEN;
    const std::string path = home + "/registry.db";
    {
        const SetupLock setup(home);
        if (!setup.Held())
            return ERROR_BUSY;
        // Created here rather than by SQLite so the mode is ours whatever
        // the umask; the -wal and -shm files take the same mode. A log and
        // shared memory left beside a new file are a removed database's,
        // whose pages must never be read into this one.
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            unlink((path + "-wal").c_str());
            unlink((path + "-shm").c_str());
        } else if (errno == EEXIST) {
            fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        }
        // A device on a read-only disk (or in a folder of another user) is
        // read as it stands: nothing can be written, and nothing changes it
        // meanwhile.
        const int refused = errno;
        m_readOnly = fd < 0 && (refused == EROFS || refused == EACCES || refused == EPERM) &&
                     (fd = open(path.c_str(), O_RDONLY | O_CLOEXEC)) >= 0;
        if (fd < 0)
            return ERROR_CANTOPEN;
        if (!m_readOnly)
            fchmod(fd, 0600);
        struct stat st;
        fstat(fd, &st);
        close(fd);
        m_path = path;
        m_device = st.st_dev;
        m_inode = st.st_ino;
        if (m_readOnly)
            SayReadOnlyOnce(home, refused);
        int rc = SQLITE_OK;
        if (!m_readOnly) {
            rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        } else {
            // The log beside it is read where its index is there to read;
            // else the file alone, which holds every write of a program
            // that ended.
            rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
            if (rc == SQLITE_OK && CheckSchema(db, true) != ERROR_SUCCESS) {
                sqlite3_close(db);
                db = nullptr;
                rc = sqlite3_open_v2(("file:" + UriPath(path) + "?immutable=1").c_str(), &db,
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
            }
        }
        if (rc != SQLITE_OK)
            return ErrorFromSqlite(rc);
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        sqlite3_extended_result_codes(db, 0);
        // Nothing is written to the file before it is known to be ours or new.
        if (const LONG error = CheckSchema(db, m_readOnly); error != ERROR_SUCCESS)
            return error;
    }
    int rc = SQLITE_OK;
    for (int i = 0; i < kStatementCount; ++i) {
        rc = sqlite3_prepare_v3(db, kStatementSql[i], -1, SQLITE_PREPARE_PERSISTENT, &m_stmts[i], nullptr);
        if (rc != SQLITE_OK)
            return ErrorFromSqlite(rc);
    }
    return ERROR_SUCCESS;
}

int Store::PragmaInt(sqlite3* db, const char* sql, int& value)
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

LONG Store::CheckSchema(sqlite3* db, bool readOnly)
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
    if (readOnly && appId != kApplicationId)
        return ERROR_WRITE_PROTECT;  // an empty file: no schema can be made
    if (readOnly)
        return ERROR_SUCCESS;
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

}  // namespace platform::registry
