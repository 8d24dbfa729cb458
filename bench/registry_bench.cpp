// What a settings read costs (open, query, close: the pattern of every
// getter) and what a walk over 1,000 subkeys costs, each beside the bare
// SQLite query that does the same lookup on the same database.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <string>

#include "platform/registry/registry.h"
#include "recorder/storage/Settings.h"
#include "shared/registry/RegistryKey.h"

namespace {

// Times two registry operations, reading one setting and listing 1,000 subkeys, and pairs each
// with a direct SQLite query. Each benchmark calls Populate() first, so that the value and the
// subkeys exist whichever benchmark runs first. The SQLite ones then open a BareDatabase, look up
// the key's id once and time only the query that uses it.
constexpr const wchar_t* kWideKey = L"Software\\Bench\\Wide";

void Populate()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Stores the value that BM_BareSqlitePointQuery looks for; without a row there it reports an
    // error.
    SetSampleRate(22050);
    RegistryKey key;
    // An existing key is taken as already filled, so its subkeys are not made again.
    if (key.Open(HKEY_CURRENT_USER, kWideKey) == ERROR_SUCCESS)
        return;
    key.Create(HKEY_CURRENT_USER, kWideKey);
    for (int i = 0; i < 1000; ++i) {
        RegistryKey child;
        // Names run from "100" to "1099", the 1,000 that both scans check for.
        child.Create(key.Handle(), std::to_wstring(100 + i).c_str());
    }
}

// A read-only connection of its own, as another program would have.
class BareDatabase {
public:
    BareDatabase()
    {
        sqlite3_open_v2(platform::RegistryDatabasePath().c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr);
    }
    // SQLite refuses to close a connection with unfinalized statements, so callers finalize what
    // Prepare() gave them before this object goes.
    ~BareDatabase() { sqlite3_close(m_db); }
    // Takes the full key path in lower case, hive name included, as the fold column is compared
    // exactly.
    sqlite3_int64 KeyId(const char* fold)
    {
        sqlite3_stmt* s = Prepare("SELECT id FROM keys WHERE fold = ?1");
        sqlite3_bind_text(s, 1, fold, -1, SQLITE_STATIC);
        sqlite3_step(s);
        const sqlite3_int64 id = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        return id;
    }
    sqlite3_stmt* Prepare(const char* sql)
    {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr);
        return s;
    }

private:
    sqlite3* m_db = nullptr;
};

void BM_SettingsGetter(benchmark::State& state)
{
    Populate();
    for (auto _ : state)
        benchmark::DoNotOptimize(GetSampleRate());
}
BENCHMARK(BM_SettingsGetter);

void BM_BareSqlitePointQuery(benchmark::State& state)
{
    Populate();
    BareDatabase db;
    const sqlite3_int64 key = db.KeyId("hkey_current_user\\software\\halvane\\parlex\\1.0");
    // Prepared once outside the loop, so parsing the SQL is not part of the measured time.
    sqlite3_stmt* s = db.Prepare("SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
    for (auto _ : state) {
        sqlite3_bind_int64(s, 1, key);
        sqlite3_bind_text(s, 2, "samplerate", -1, SQLITE_STATIC);
        if (sqlite3_step(s) != SQLITE_ROW)
            state.SkipWithError("value missing");
        benchmark::DoNotOptimize(sqlite3_column_blob(s, 1));
        // A statement that has been stepped must be reset before the next round can bind to it
        // again.
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
}
BENCHMARK(BM_BareSqlitePointQuery);

void BM_EnumSubkeys1000(benchmark::State& state)
{
    Populate();
    RegistryKey key;
    key.Open(HKEY_CURRENT_USER, kWideKey);
    for (auto _ : state) {
        WCHAR name[30];
        DWORD count = 0;
        // The count doubles as the index asked for; the call that fails, at index 1000, ends the
        // walk.
        while (key.EnumSubkey(count, name, 30) == ERROR_SUCCESS)
            ++count;
        if (count != 1000)
            state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_EnumSubkeys1000)->Unit(benchmark::kMicrosecond);

void BM_BareSqliteScan1000(benchmark::State& state)
{
    Populate();
    BareDatabase db;
    const sqlite3_int64 key = db.KeyId("hkey_current_user\\software\\bench\\wide");
    sqlite3_stmt* s = db.Prepare("SELECT name FROM keys WHERE parent = ?1 ORDER BY fold");
    for (auto _ : state) {
        sqlite3_bind_int64(s, 1, key);
        int count = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(s, 0));
            ++count;
        }
        // Rewinds the finished scan so the next round can bind and start at the first row.
        sqlite3_reset(s);
        if (count != 1000)
            state.SkipWithError("wrong count");
    }
    sqlite3_finalize(s);
}
BENCHMARK(BM_BareSqliteScan1000)->Unit(benchmark::kMicrosecond);

}  // namespace
