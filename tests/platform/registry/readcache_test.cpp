#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>

#include "platform/registry/readcache.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::registry::ReadCache;

// A connection to a WAL database in the test's folder, closed at the end.
struct Connection {
    explicit Connection(const std::string& path)
    {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        Exec("PRAGMA journal_mode=WAL");
    }
    ~Connection() { sqlite3_close(db); }
    void Exec(const char* sql) { EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    sqlite3* db = nullptr;
};

void Fill(ReadCache& cache) { cache.keys["hkey_current_user\\software"] = 7; }

TEST(ReadCacheTest, KeepsWhatWasReadUntilAnyConnectionCommits)
{
    const std::string path = parlex_test::MakeTempFolder("cache") + "/cache.db";
    Connection reader(path), writer(path);
    writer.Exec("CREATE TABLE t(x)");
    reader.Exec("SELECT count(*) FROM t");  // maps the WAL-index

    ReadCache cache;
    cache.Attach(reader.db);
    ASSERT_TRUE(cache.Enabled());
    cache.Validate();
    Fill(cache);
    const std::uint64_t filled = cache.Generation();

    cache.Validate();  // nobody wrote: kept
    EXPECT_EQ(cache.keys.size(), 1u);
    EXPECT_EQ(cache.Generation(), filled);

    writer.Exec("INSERT INTO t VALUES(1)");  // another connection commits
    cache.Validate();
    EXPECT_TRUE(cache.keys.empty());
    EXPECT_GT(cache.Generation(), filled);
}

TEST(ReadCacheTest, WithoutAWalIndexNothingIsWatched)
{
    Connection memory(":memory:");  // no -shm file to watch
    ReadCache cache;
    cache.Attach(memory.db);
    EXPECT_FALSE(cache.Enabled());
    Fill(cache);
    cache.Validate();  // nothing to compare with: left to the caller
    EXPECT_EQ(cache.keys.size(), 1u);
    cache.Detach();
    EXPECT_TRUE(cache.keys.empty());
}

TEST(ReadCacheTest, StartsOverPastItsEntryLimit)
{
    ReadCache cache;
    Fill(cache);
    const std::uint64_t before = cache.Generation();
    int added = 0;
    while (!cache.keys.empty() && added < 1000000) {
        cache.Added();
        ++added;
    }
    EXPECT_TRUE(cache.keys.empty());
    EXPECT_EQ(added, 200001);
    EXPECT_GT(cache.Generation(), before);
}

}  // namespace
