// A registry that refuses some writes, as a full disk or a damaged file
// would: a trigger of the database itself aborts every write of a value by
// that name (its folded name, lower case). For test binaries that link
// SQLite.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "platform/registry/registry.h"

namespace parlex_test {

// when: "INSERT" (a new value), "UPDATE" (one already there) or both.
inline void RefuseRegistryWrites(const std::string& foldedName, const std::string& when = "INSERT UPDATE")
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(platform::RegistryDatabasePath().c_str(), &db), SQLITE_OK);
    std::string sql;
    for (const char* operation : {"INSERT", "UPDATE"}) {
        if (when.find(operation) == std::string::npos)
            continue;
        sql += std::string("CREATE TRIGGER refuse_") + operation + "_" + foldedName + " BEFORE " + operation +
               " ON vals WHEN NEW.fold = '" + foldedName + "' BEGIN SELECT RAISE(ABORT, 'refused'); END;";
    }
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

}  // namespace parlex_test
