// The registry's calls (Reg*) on the store: each locks the store, resolves
// its handle and reads through the cache or writes in a transaction.
//
// Reads are kept in a per-process cache for as long as nobody has written:
// every call first compares the WAL-index header (see readcache.h) with the
// one the cache was filled under, so a write of another process a moment
// ago is always seen and a repeated read costs no transaction.

#include "platform/registry/registry.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/device.h"
#include "platform/base/text.h"
#include "platform/registry/store.h"

using namespace platform::registry;

namespace {

// The roots are fixed numbers cast to pointers, not objects, so code that reads fields through a
// handle must rule them out first.
bool IsRoot(HKEY key) { return key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE; }

// Declared ahead because Resolve looks a handle up again by its path after the database was
// reopened.
LONG FindKey(Store& store, const std::string& fold, sqlite3_int64& id) PX_REQUIRES(Store::mu);

// The id and folded path behind a handle: ERROR_INVALID_HANDLE for a
// handle that is neither a root nor open, ERROR_KEY_DELETED for one whose
// key is not in the database opened again since the handle was made.
LONG Resolve(Store& store, HKEY key, sqlite3_int64& id, std::string& fold) PX_REQUIRES(Store::mu)
{
    if (key == HKEY_CURRENT_USER) {
        id = kCurrentUserId;
        fold = "hkey_current_user";
    } else if (key == HKEY_LOCAL_MACHINE) {
        id = kLocalMachineId;
        fold = "hkey_local_machine";
    } else if (store.IsLive(key)) {
        // A row id holds for one opening of the database. After a reopening the handle's folded
        // path is looked up again, and key->id is overwritten if the key is found.
        if (key->generation != store.Generation()) {
            if (FindKey(store, key->fold, key->id) != ERROR_SUCCESS)
                return ERROR_KEY_DELETED;
            key->generation = store.Generation();
            // The remembered place in a walk came from the earlier database, so the next
            // RegEnumKeyExW on this handle goes by index.
            key->enumValid = false;
        }
        id = key->id;
        fold = key->fold;
    } else {
        return ERROR_INVALID_HANDLE;
    }
    return ERROR_SUCCESS;
}

// Splits a subkey path into its names. Empty names (a leading or doubled
// backslash), names with a control character and names over 255 characters
// make the path malformed; one trailing backslash is tolerated.
LONG SplitSubkey(LPCWSTR subKey, std::vector<std::wstring>& names)
{
    // A null or empty path gives success with no names, which RegOpenKeyExW and RegCreateKeyExW
    // take to mean the handle's own key.
    names.clear();
    if (!subKey || !*subKey)
        return ERROR_SUCCESS;
    std::wstring_view rest(subKey);
    // One backslash is cut here, so "a\b\" gives a and b. A path of one backslash becomes empty
    // and "a\\" keeps one, so both then fail on an empty name.
    if (rest.back() == L'\\')
        rest.remove_suffix(1);
    while (true) {
        // On the last name slash is npos, and substr(0, npos) yields the whole rest, so the last
        // name passes the same checks as the others.
        const std::size_t slash = rest.find(L'\\');
        const std::wstring_view name = rest.substr(0, slash);
        if (name.empty())
            return ERROR_BAD_PATHNAME;
        // 255 characters pass and 256 fail, with ERROR_INVALID_PARAMETER and not the
        // ERROR_BAD_PATHNAME of the other two checks.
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
enum class Writes { no, yes };

// The constructor does the opening steps shared by the calls that work on a key. It leaves its
// result in error, and id and fold may be used only when that is ERROR_SUCCESS.
struct KeyCall {
    KeyCall(Store& store, HKEY key, Writes writes = Writes::no) PX_REQUIRES(Store::mu)
    {
        // Tested before the store is opened, so a bad handle is reported as such even when the
        // database cannot be opened.
        if (key != HKEY_CURRENT_USER && key != HKEY_LOCAL_MACHINE && !store.IsLive(key)) {
            error = ERROR_INVALID_HANDLE;
            return;
        }
        // A read from a root key begins a look at the registry: it looks at
        // the file by the path, as a write does.
        const bool root = key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE;
        // The condition is the whole "writes or root" test, as ?: binds more loosely than ||.
        // Reads through an open non-root handle take the plain Ensure.
        error = writes == Writes::yes || root ? store.EnsureForWrite() : store.Ensure();
        // The cache is validated before Resolve, because Resolve may go through FindKey and take
        // an answer from the cache.
        if (error == ERROR_SUCCESS)
            store.cache.Validate();
        if (error == ERROR_SUCCESS)
            error = Resolve(store, key, id, fold);
    }
    sqlite3_int64 id = 0;
    std::string fold;
    LONG error;
};

// Folds the case before converting to UTF-8. Lookups compare this form, while the name as written
// is stored beside it.
std::string FoldName(std::wstring_view name) { return platform::ToUtf8(platform::FoldCase(name)); }

// A null name and an empty one both fold to the empty string, so both address the unnamed value.
std::string ValueFold(LPCWSTR name) { return name ? FoldName(name) : std::string(); }

// While store.writing is set, as it is for the length of a RegistryTransaction, lookups go to the
// database. Rows that may still be rolled back are then neither missed nor kept in the cache.
bool UseCache(Store& store) PX_REQUIRES(Store::mu) { return !store.writing && store.cache.Enabled(); }

// Finds a key by its full folded path in one lookup, without visiting its parents. id is written
// only on success.
LONG FindKey(Store& store, const std::string& fold, sqlite3_int64& id) PX_REQUIRES(Store::mu)
{
    const bool cached = UseCache(store);
    if (cached) {
        // The cache has three answers: a null pointer means not known, an empty optional means
        // known to be missing, and a filled one holds the id.
        if (const std::optional<sqlite3_int64>* known = store.cache.KeyId(fold)) {
            if (!*known)
                return ERROR_FILE_NOT_FOUND;
            id = **known;
            return ERROR_SUCCESS;
        }
    }
    Stmt s = store.Use(kFindKey);
    s.Bind(1, fold);
    const int rc = s.Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return ErrorFromSqlite(rc);
    // A missing key is remembered as well, so asking again for an absent path costs no statement
    // while the cache stays valid.
    const std::optional<sqlite3_int64> found = rc == SQLITE_ROW ? std::optional(s.Int(0)) : std::nullopt;
    if (cached)
        store.cache.RememberKey(fold, found);
    if (!found)
        return ERROR_FILE_NOT_FOUND;
    id = *found;
    return ERROR_SUCCESS;
}

// Checks a key the caller already holds by its id, so a missing row is ERROR_KEY_DELETED here,
// where FindKey says ERROR_FILE_NOT_FOUND.
LONG KeyExists(Store& store, sqlite3_int64 id) PX_REQUIRES(Store::mu)
{
    const bool cached = UseCache(store);
    if (cached) {
        if (const bool* exists = store.cache.KeyExists(id))
            return *exists ? ERROR_SUCCESS : ERROR_KEY_DELETED;
    }
    Stmt s = store.Use(kKeyExists);
    s.Bind(1, id);
    const int rc = s.Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return ErrorFromSqlite(rc);
    if (cached)
        store.cache.RememberExists(id, rc == SQLITE_ROW);
    return rc == SQLITE_ROW ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// Reads three columns in a row from the given one: name, type and data. LoadValues starts at 0;
// Children starts at 1, because column 0 of its statement holds the id of the key that owns the
// value.
ReadCache::KeyValue ValueAt(Stmt& s, sqlite3_int64 key, int column) PX_REQUIRES(Store::mu)
{
    return {key, s.Text(column), static_cast<DWORD>(s.Int(column + 1)),
            std::string(static_cast<const char*>(s.Blob(column + 2)), static_cast<std::size_t>(s.Bytes(column + 2)))};
}

// Every value of a key, in one statement.
LONG LoadValues(Store& store, sqlite3_int64 id) PX_REQUIRES(Store::mu)
{
    // Rows are gathered here and handed to the cache after SQLITE_DONE, so a read that fails
    // midway cannot pass for the key's full set of values.
    std::vector<ReadCache::KeyValue> values;
    Stmt s = store.Use(kKeyValues);
    s.Bind(1, id);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
        values.push_back(ValueAt(s, id, 0));
    if (rc != SQLITE_DONE)
        return ErrorFromSqlite(rc);
    store.cache.RememberValues(id, std::move(values));
    return ERROR_SUCCESS;
}

// A key's subkeys in folded order, read once while nothing changes; their
// ids and values come along, as a walk over them opens and reads them.
LONG Children(Store& store, sqlite3_int64 id, const std::vector<ReadCache::Child>*& out) PX_REQUIRES(Store::mu)
{
    // The pointer handed out leads into the cache, so it may be used only under the store's lock
    // and until the cache changes.
    if ((out = store.cache.Children(id)))
        return ERROR_SUCCESS;
    std::vector<ReadCache::Child> children;
    std::vector<ReadCache::KeyValue> values;
    // Declared outside the blocks because it outlives both statements: the second runs only if the
    // first reached SQLITE_DONE, and one check then covers both.
    int rc;
    {
        Stmt s = store.Use(kAllChildren);
        s.Bind(1, id);
        while ((rc = s.Step()) == SQLITE_ROW)
            children.push_back({s.Text(1), s.Text(2), s.Int(0)});
    }
    if (rc == SQLITE_DONE) {
        Stmt s = store.Use(kChildrensValues);
        s.Bind(1, id);
        while ((rc = s.Step()) == SQLITE_ROW)
            values.push_back(ValueAt(s, s.Int(0), 1));
    }
    // Nothing half read is kept.
    if (rc != SQLITE_DONE)
        return ErrorFromSqlite(rc);
    out = &store.cache.RememberChildren(id, std::move(children), std::move(values));
    return ERROR_SUCCESS;
}

// Copies a name into a caller's buffer of *cch characters; *cch becomes its
// length.
LONG CopyName(const std::string& utf8, LPWSTR buffer, LPDWORD cch)
{
    // *cch counts the terminating zero on entry and leaves it out on return: "Run" needs a buffer
    // of at least 4 and reports 3.
    const std::wstring name = platform::FromUtf8(utf8);
    if (!buffer || !cch)
        return ERROR_INVALID_PARAMETER;
    if (name.size() + 1 > *cch)
        return ERROR_MORE_DATA;
    // The extra character copied is the zero that c_str() guarantees after the text.
    std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    *cch = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Copies value data into a caller's buffer; reports type and size.
LONG CopyData(DWORD type, const void* data, DWORD size, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    // The type is set before the size is looked at, so a caller that gets ERROR_MORE_DATA still
    // learns it.
    if (lpType)
        *lpType = type;
    // With neither a buffer nor a size the call is a plain test for existence, which
    // ScopedKey::Has relies on.
    if (!lpcbData)
        return lpData ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    if (lpData) {
        // For 10 bytes of data and a buffer of 8, *lpcbData becomes 10 and nothing is copied. With
        // lpData null the same 10 is reported with ERROR_SUCCESS.
        if (size > *lpcbData) {
            *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        // SQLite gives a null pointer for an empty blob, and memcpy must not be handed one even
        // for zero bytes.
        if (size)
            std::memcpy(lpData, data, size);
    }
    *lpcbData = size;
    return ERROR_SUCCESS;
}

// Keys have no class and no write time here.
void NoClassOrTime(LPWSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime)
{
    // The terminator is written only if the buffer has room for one character, so the count is
    // tested before it is set to 0 below.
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
    // The path is split before the lock is taken, so a malformed one fails without opening the
    // database and ahead of any complaint about the handle.
    std::vector<std::wstring> names;
    if (const LONG error = SplitSubkey(lpSubKey, names); error != ERROR_SUCCESS)
        return error;

    Store& store = TheStore();
    const platform::MutexLock lock(Store::mu);
    KeyCall call(store, hKey);
    if (call.error != ERROR_SUCCESS)
        return call.error;
    sqlite3_int64 id = call.id;
    // The handle's path is extended in place: "hkey_current_user" with the name "a" becomes
    // "hkey_current_user\a". It is moved into the new handle at the end.
    std::string& fold = call.fold;
    for (const std::wstring& name : names)
        fold += '\\' + FoldName(name);
    // Without names the handle's own key is checked by id, so a key that is gone gives
    // ERROR_KEY_DELETED; with names a miss gives ERROR_FILE_NOT_FOUND.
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
    KeyCall call(store, hKey, Writes::yes);
    if (call.error != ERROR_SUCCESS)
        return call.error;
    // Kept apart from id, because the loop that creates levels has to start again from the base
    // key.
    const sqlite3_int64 baseId = call.id;
    // A root's path has no backslash, so the backslashes in fold count the names below the root. A
    // base 510 names deep can take 2 more but not 3.
    std::string& fold = call.fold;

    // Every key row holds its whole path, so depth is bounded as usual.
    if (std::count(fold.begin(), fold.end(), '\\') + names.size() > REG_MAX_DEPTH)
        return ERROR_BAD_PATHNAME;
    std::vector<std::string> folds;  // the folded path of every level
    // folds[i] is the path down to and including names[i]: "a\b" below the current user gives
    // "hkey_current_user\a" and "hkey_current_user\a\b".
    for (const std::wstring& name : names) {
        fold += '\\' + FoldName(name);
        folds.push_back(fold);
    }

    // Most calls find the key already there and need no write lock.
    sqlite3_int64 id = baseId;
    // This first look runs outside the transaction. Only ERROR_FILE_NOT_FOUND leads on to
    // creating, so a handle whose own key is gone ends here with ERROR_KEY_DELETED.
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
    // Asked again inside the transaction, because another process may have deleted the base key
    // since the first look, and new rows would then hang below a missing parent.
    if ((error = KeyExists(store, baseId)) != ERROR_SUCCESS)
        return error;
    id = baseId;
    bool created = false;
    // Walks down from the base, with id as the parent of the level at hand. For "a\b\c" with only
    // a present, a's id is found, b is inserted below it and c below b.
    for (std::size_t i = 0; i < names.size(); ++i) {
        sqlite3_int64 child;
        error = FindKey(store, folds[i], child);
        if (error == ERROR_FILE_NOT_FOUND) {
            // A row takes the parent's id, the folded path and the name as written. Levels that
            // exist are left alone, which is how a key keeps the case it was first given.
            Stmt s = store.Use(kInsertKey);
            const std::string name = platform::ToUtf8(names[i]);
            s.Bind(1, id).Bind(2, folds[i]).Bind(3, name);
            const int rc = s.Step();
            if (rc != SQLITE_DONE)
                return ErrorFromSqlite(rc);
            // Must be read before another insert on this connection, as it reports the latest one.
            child = store.LastInsertId();
            created = true;
        } else if (error != ERROR_SUCCESS) {
            return error;
        }
        id = child;
    }
    if ((error = tx.Commit()) != ERROR_SUCCESS)
        return error;
    // created can still be false: another process may have made the whole path between the first
    // look and the transaction. The handle is adopted after the commit, so none exists for a key
    // that was not stored.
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
    // Without the cache a single row is read. The copy is made while s is alive, because the blob
    // pointer belongs to the statement's current row.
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
    // A null result alone does not mean that the value is missing. AllValuesKnown tells a value
    // not yet looked for from one known to be absent, and only the first case loads the key's
    // values.
    const ReadCache::Value* known = store.cache.FindValue(id, valueFold);
    if (!known && !store.cache.AllValuesKnown(id)) {
        if (const LONG error = LoadValues(store, id); error != ERROR_SUCCESS)
            return error;
        // Looked up again because the first answer was null; loading the values does not fill it
        // in.
        known = store.cache.FindValue(id, valueFold);
    }
    if (!known || !known->found)
        return ERROR_FILE_NOT_FOUND;
    const ReadCache::Value& value = *known;
    return CopyData(value.type, value.data.data(), static_cast<DWORD>(value.data.size()), lpType, lpData, lpcbData);
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD /*Reserved*/, DWORD dwType, const BYTE* lpData,
                    DWORD cbData)
{
    // A null pointer with a size of 0 is accepted and stores a value with empty data.
    if (!lpData && cbData)
        return ERROR_INVALID_PARAMETER;
    const std::wstring_view name = lpValueName ? lpValueName : L"";
    if (name.size() > REG_MAX_NAME)
        return ERROR_INVALID_PARAMETER;
    Store& store = TheStore();
    const platform::MutexLock lock(Store::mu);
    KeyCall call(store, hKey, Writes::yes);
    if (call.error != ERROR_SUCCESS)
        return call.error;
    sqlite3_int64 id = call.id;
    // Two forms are stored: the folded one identifies the value, the other keeps the letters as
    // the caller wrote them.
    const std::string valueFold = FoldName(name);
    const std::string valueName = platform::ToUtf8(name);

    WriteTransaction tx(store);
    if (tx.Error() != ERROR_SUCCESS)
        return tx.Error();
    // Checked inside the transaction, so no value row is written for a key that another process
    // deleted after the handle was opened.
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

    // A root has no handle object to hold a position, so a walk over a root goes by index on each
    // call.
    HKEY cursor = IsRoot(hKey) ? nullptr : hKey;
    // True when the index directly follows the last one given through this handle. After index 4,
    // a call for 5 goes on by name, while 4 again or 7 is counted from the start.
    const bool next = cursor && cursor->enumValid && dwIndex == cursor->enumIndex + 1;
    if (UseCache(store)) {
        const std::vector<ReadCache::Child>* children = nullptr;
        if (const LONG error = Children(store, id, children); error != ERROR_SUCCESS)
            return error;
        // The next call of a walk goes on after the name the last one gave,
        // whatever was deleted in between.
        auto at = children->begin();
        // Takes the first name greater than the last one given, whether or not that one still
        // exists. If b is deleted from a, b, c after index 1 returned it, index 2 still gives c,
        // where counting would find the end. The list must be sorted by the same comparison.
        if (next)
            at = std::upper_bound(children->begin(), children->end(), cursor->enumFold,
                                  [](const std::string& fold, const ReadCache::Child& c) { return fold < c.fold; });
        else if (dwIndex < children->size())
            at += dwIndex;
        else
            at = children->end();
        if (at == children->end()) {
            // The position is dropped at the end, so a later call on this handle starts by index
            // again.
            if (cursor)
                cursor->enumValid = false;
            return ERROR_NO_MORE_ITEMS;
        }
        // On failure the position stays where it was, so a repeat of the same index with a larger
        // buffer gives the same name.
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
    // Index 0 has its own statement, a following index goes on after the remembered name, and any
    // other index is found by its position.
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
        // Copied out of the row while s still holds it; the next call binds it as the name to go
        // on after.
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
    // Values have no remembered position, and the database is asked each time, past the cache. If
    // value 0 is deleted during a walk, the former value 1 answers to index 0.
    Stmt s = store.Use(kValueAt);
    s.Bind(1, id).Bind(2, static_cast<sqlite3_int64>(dwIndex));
    const int rc = s.Step();
    if (rc == SQLITE_DONE)
        return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW)
        return ErrorFromSqlite(rc);
    // The name is copied first: if it does not fit, neither type nor data is reported, while a
    // short data buffer still leaves the name filled in.
    if (const LONG error = CopyName(s.Text(0), lpValueName, lpcchValueName); error != ERROR_SUCCESS)
        return error;
    return CopyData(static_cast<DWORD>(s.Int(1)), s.Blob(2), s.Bytes(2), lpType, lpData, lpcbData);
}

LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey)
{
    // An empty path would mean the handle's own key, which this call does not delete.
    if (!lpSubKey || !*lpSubKey)
        return ERROR_INVALID_PARAMETER;
    std::vector<std::wstring> names;
    if (const LONG error = SplitSubkey(lpSubKey, names); error != ERROR_SUCCESS)
        return error;
    Store& store = TheStore();
    const platform::MutexLock lock(Store::mu);
    KeyCall call(store, hKey, Writes::yes);
    if (call.error != ERROR_SUCCESS)
        return call.error;
    sqlite3_int64 id = call.id;
    std::string& fold = call.fold;
    for (const std::wstring& name : names)
        fold += '\\' + FoldName(name);

    WriteTransaction tx(store);
    if (tx.Error() != ERROR_SUCCESS)
        return tx.Error();
    // Replaces the id of the handle's key with that of the subkey. The lookup, the test for
    // subkeys and the deletes share one transaction, so no other process can add a subkey in
    // between.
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
    // The values go before the key row that owns them, and a failure at either step returns
    // without committing.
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
    KeyCall call(store, hKey, Writes::yes);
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
    // A delete that matches nothing still ends in SQLITE_DONE, so only the row count tells that
    // the value was missing. It has to be read before another statement changes rows.
    if (store.Changes() == 0)
        return ERROR_FILE_NOT_FOUND;
    return tx.Commit();
}

LONG RegCloseKey(HKEY hKey)
{
    // A root is never opened, so there is nothing to release and closing it succeeds any number of
    // times.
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
    // With a batch already open the database is left alone, and the next test turns the success
    // into an error.
    m_error = store.batch ? ERROR_SUCCESS : store.EnsureForWrite();
    if (m_error == ERROR_SUCCESS && store.batch)
        m_error = ERROR_INVALID_PARAMETER;  // one at a time
    if (m_error == ERROR_SUCCESS)
        m_error = ErrorFromSqlite(store.Exec(kBegin));
    // The flags are set only once BEGIN has succeeded, so a refused second object leaves those of
    // the first untouched. batch bars another transaction and writing turns the cache off. The
    // lock ends with the constructor, while the transaction stays open across later calls.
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
    // Gives the error that kept the transaction from starting or, if it has already ended,
    // ERROR_INVALID_PARAMETER.
    if (!m_open)
        return m_error != ERROR_SUCCESS ? m_error : ERROR_INVALID_PARAMETER;
    return End(kCommit);
}

LONG RegistryTransaction::End(int statement)
{
    Store& store = TheStore();
    const platform::MutexLock lock(Store::mu);
    // Cleared even if the commit fails, so the destructor does not end the transaction a second
    // time.
    m_open = false;
    int rc = store.Exec(static_cast<StatementId>(statement));
    // A failed COMMIT can leave the SQLite transaction open, which would block the next BEGIN on
    // this connection. The result of the rollback is dropped, so the caller sees why the commit
    // failed.
    if (rc != SQLITE_OK && statement == kCommit)
        store.Exec(kRollback);
    store.batch = false;
    store.writing = false;
    // What was cached before the transaction began may no longer match the database, as the writes
    // made meanwhile went past the cache.
    store.cache.Clear();
    return ErrorFromSqlite(rc);
}

std::uint64_t RegistryGeneration()
{
    Store& store = TheStore();
    platform::MutexLock lock(Store::mu);
    if (store.EnsureForWrite() != ERROR_SUCCESS || !store.cache.Enabled()) {
        // Nothing to go by: every call is a new generation.
        store.cache.Clear();
        return store.cache.Generation();
    }
    // Compares with the database first, so that a write by another process shows in the number
    // returned.
    store.cache.Validate();
    return store.cache.Generation();
}

bool RegistryReadOnly()
{
    Store& store = TheStore();
    platform::MutexLock lock(Store::mu);
    // A database that cannot be opened gives false, so false does not mean that writes will
    // succeed.
    return store.Ensure() == ERROR_SUCCESS && store.ReadOnly();
}

std::string RegistryDatabasePath()
{
    const std::string home = DeviceHomePath();
    // Without a home folder the result is empty, not a path at the root of the file system.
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
    // The call overwrites m_key, so the object should hold no key yet. After a failure m_key is
    // null and the destructor has nothing to close.
    return RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ | KEY_WRITE, &m_key);
}

LONG ScopedKey::Create(HKEY root, const std::wstring& subkey)
{
    // Receives whether the key was new or already there, which callers of Create are not told.
    DWORD disposition;
    return RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr,
                           &m_key, &disposition);
}

LONG ScopedKey::SetString(const std::wstring& name, const std::wstring& text)
{
    // A named variable keeps the bytes alive during the call. Its size includes the terminator, so
    // "ab" is stored as 6 bytes.
    const std::string data = RegStringData(text);
    return RegSetValueExW(m_key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size()));
}

bool ScopedKey::Has(const std::wstring& name) const
{
    // With no pointers given, nothing is copied. Any error counts as false, not just a missing
    // value.
    return RegQueryValueExW(m_key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::string RegStringData(std::wstring_view text)
{
    std::string data = ToUtf16Le(text);
    // Two zero bytes make one UTF-16 zero: "Run" gives 8 bytes and an empty text gives 2.
    data.append(2, '\0');
    return data;
}

std::wstring RegStringText(std::string_view data)
{
    // Decoded before the search, because in UTF-16LE half the bytes of plain Latin letters are
    // zero. Data without a terminator is taken whole.
    std::wstring text = FromUtf16Le(data);
    if (const std::size_t zero = text.find(L'\0'); zero != std::wstring::npos)
        text.resize(zero);
    return text;
}

}  // namespace platform
