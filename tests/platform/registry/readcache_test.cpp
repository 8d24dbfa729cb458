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

constexpr const char* kKey = "hkey_current_user\\software";

void Fill(ReadCache& cache) { cache.RememberKey(kKey, 7); }

bool Holds(const ReadCache& cache) { return cache.KeyId(kKey) != nullptr; }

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
    EXPECT_TRUE(Holds(cache));
    EXPECT_EQ(cache.Generation(), filled);

    writer.Exec("INSERT INTO t VALUES(1)");  // another connection commits
    cache.Validate();
    EXPECT_FALSE(Holds(cache));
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
    EXPECT_TRUE(Holds(cache));
    cache.Detach();
    EXPECT_FALSE(Holds(cache));
}

// Past its limit the cache starts over, keeping what came last; a key's
// values or children are kept all together or not at all.
TEST(ReadCacheTest, StartsOverPastItsEntryLimitKeepingWhatCameLast)
{
    ReadCache cache;
    Fill(cache);
    const std::uint64_t before = cache.Generation();
    int added = 0;
    std::string last;
    while (Holds(cache) && added < 1000000) {
        last = "key " + std::to_string(added);
        cache.RememberKey(last, added);
        ++added;
    }
    EXPECT_EQ(added, 200000);
    EXPECT_NE(cache.KeyId(last), nullptr);
    EXPECT_EQ(cache.Entries(), 1u);
    EXPECT_GT(cache.Generation(), before);

    // A key's values that would pass the limit start the cache over first.
    while (cache.Entries() < 199990)
        cache.RememberExists(static_cast<sqlite3_int64>(cache.Entries()) + 10, true);
    std::vector<ReadCache::KeyValue> values;
    for (int i = 0; i < 20; ++i)
        values.push_back({5, "value " + std::to_string(i), 1, "data"});
    cache.RememberValues(5, values);
    EXPECT_TRUE(cache.AllValuesKnown(5));
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(cache.FindValue(5, "value " + std::to_string(i)), nullptr) << i;

    const std::vector<ReadCache::Child>& children =
        cache.RememberChildren(5, {{"Alarms", "alarms", 6}}, {{6, "nextid", 4, "abcd"}});
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(cache.KeyId("alarms") ? **cache.KeyId("alarms") : -1, 6);
    EXPECT_TRUE(cache.AllValuesKnown(6));
    EXPECT_EQ(cache.FindValue(6, "nextid")->data, "abcd");
}

}  // namespace
