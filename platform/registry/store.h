// The registry's store: one SQLite connection per process with its prepared
// statements, the read cache, the open handles and the write transactions.
// Every key is a row holding its parent, its name as first written and its
// full path folded to lower case ("hkey_current_user\software\..."), which is
// unique, so opening a key of any depth is one index lookup. Values are rows
// keyed by (key id, folded name). Handles carry the key's id and folded path.
#pragma once

#include <sqlite3.h>

#include <sys/types.h>

#include <string>

#include "platform/base/handletable.h"
#include "platform/base/mutex.h"
#include "platform/registry/readcache.h"
#include "platform/registry/registry.h"

struct HKEY__ {
    sqlite3_int64 id;
    std::string fold;
    // Where the last RegEnumKeyExW call stopped, so that a walk by rising
    // index costs one index step per call instead of a scan from the start.
    DWORD enumIndex = 0;
    std::string enumFold;
    bool enumValid = false;
    // The database opening it was made under (Store::Generation).
    unsigned generation = 0;
};

namespace platform::registry {

inline constexpr sqlite3_int64 kCurrentUserId = 1;
inline constexpr sqlite3_int64 kLocalMachineId = 2;

LONG ErrorFromSqlite(int rc);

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

// The one connection of this process, with its handles.
class Store {
public:
    static inline platform::Mutex mu;  // one store per process

    // Opens the database on first use (again after a failure or a fork).
    LONG Ensure() PX_REQUIRES(mu);
    // Ensure, for a call that writes, or one that starts reading from a
    // root key: a database file removed or replaced under the running
    // program is let go and the path opened anew (a new database where none
    // is left), so no write is lost in a file nobody will read again and no
    // program goes on reading what another one no longer writes (a resident
    // shell reading its triggers after the registry was reset).
    LONG EnsureForWrite() PX_REQUIRES(mu);
    // Counts the openings: a handle made under an earlier one names its key
    // by path again.
    unsigned Generation() const PX_REQUIRES(mu) { return m_generation; }
    // The database could only be opened for reading (a read-only disk).
    bool ReadOnly() const PX_REQUIRES(mu) { return m_db && m_readOnly; }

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
    void Checkpoint() PX_REQUIRES(mu);

    sqlite3_int64 LastInsertId() PX_REQUIRES(mu) { return sqlite3_last_insert_rowid(m_db); }
    int Changes() PX_REQUIRES(mu) { return sqlite3_changes(m_db); }

    // Handle bookkeeping, so a stale or foreign handle is refused rather
    // than followed.
    HKEY Adopt(sqlite3_int64 id, std::string fold) PX_REQUIRES(mu)
    {
        auto key = std::make_unique<HKEY__>(HKEY__{id, std::move(fold)});
        key->generation = m_generation;
        return m_handles.Add(std::move(key));
    }
    bool Release(HKEY key) { return m_handles.Remove(key) != nullptr; }
    bool IsLive(HKEY key) { return m_handles.Find(key) != nullptr; }

private:
    LONG OpenDatabase(sqlite3*& db) PX_REQUIRES(mu);
    // Lets the connection go without touching the files its path names now.
    void Close() PX_REQUIRES(mu);

    static int PragmaInt(sqlite3* db, const char* sql, int& value);

    // A new, empty database gets the schema; a database of another program
    // or another layout is refused untouched.
    // Read-only, a database without the schema is refused.
    static LONG CheckSchema(sqlite3* db, bool readOnly);

    sqlite3* m_db PX_GUARDED_BY(mu) = nullptr;
    // The database file as opened: its path and identity.
    std::string m_path PX_GUARDED_BY(mu);
    dev_t m_device PX_GUARDED_BY(mu) = 0;
    ino_t m_inode PX_GUARDED_BY(mu) = 0;
    unsigned m_generation PX_GUARDED_BY(mu) = 0;
    bool m_readOnly PX_GUARDED_BY(mu) = false;
    sqlite3_stmt* m_stmts[kStatementCount] PX_GUARDED_BY(mu) = {};
    platform::HandleTable<HKEY__> m_handles;
};

// The process's store, made on first use; it checkpoints the log at exit.
Store& TheStore();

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

}  // namespace platform::registry
