/*
 * Exercises Windows-style registry calls that are backed by an SQLite database, first inside one
 * process and then against child processes. Small wrappers make the calls and mostly return the
 * raw result code, so that a refusal is checked by its exact code and not just as a failure. The
 * later tests start registry_helper or devreg, read what they print, and then look at the same
 * database through the registry calls, through devreg or through SQLite itself. What the processes
 * share is the database in the device home; tests that need another device set PARLEX_HOME before
 * they start their children. Several tests expect a key to be absent at first, so they need a
 * registry that does not hold it yet.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>
#include <thread>
#include <sys/stat.h>

#include "platform/base/device.h"
#include "platform/base/text.h"
#include "platform/registry/registry.h"
#include "tests/support/TestSupport.h"

namespace {

// A key handle that closes itself.
struct Key {
    // Null means no key is held. Create and Open write straight into this field, so a Key is used
    // again only after a call that failed; a second success would overwrite a handle nobody
    // closes. Pass it by reference, since a copy would close the same handle twice.
    HKEY h = nullptr;
    // ASSERT macros return from the middle of a test, and the destructor closes the handle on
    // those ways out too.
    ~Key()
    {
        if (h)
            RegCloseKey(h);
    }
};

// Opens the key or makes it, with read and write access. The root can also be an open key's
// handle, which is how tests make children under a parent.
LONG Create(HKEY root, const wchar_t* path, Key& key, DWORD* disposition = nullptr)
{
    // Takes the created-or-opened answer when the caller passes no pointer, so the call gets a
    // valid address either way.
    DWORD d;
    return RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &key.h,
                           disposition ? disposition : &d);
}

// Asks for read access only and, unlike Create, leaves a missing key missing.
LONG Open(HKEY root, const wchar_t* path, Key& key) { return RegOpenKeyExW(root, path, 0, KEY_READ, &key.h); }

// Returns the raw code because some callers expect a refusal, such as ERROR_KEY_DELETED or
// ERROR_INVALID_HANDLE.
LONG SetDword(HKEY key, const wchar_t* name, DWORD value)
{
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// Any failure comes back as 0xFFFFFFFF, so a stored value of that number cannot be told from a
// missing one; tests that read through here store small numbers. The type is fetched but not
// compared.
DWORD ReadDword(HKEY key, const wchar_t* name)
{
    DWORD value = 0, size = sizeof value, type = 0;
    return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS
               ? value
               : 0xFFFFFFFF;
}

// Gives an empty string on failure, the end of the list included. A caller that must tell the end
// from another error passes result and compares the code.
std::wstring EnumName(HKEY key, DWORD index, LONG* result = nullptr)
{
    WCHAR name[REG_MAX_NAME + 1];
    // Goes in as the room in characters, terminator included, and comes back on success as the
    // name's length without it, which is why the string below is built from cch.
    DWORD cch = REG_MAX_NAME + 1;
    const LONG rc = RegEnumKeyExW(key, index, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (result)
        *result = rc;
    return rc == ERROR_SUCCESS ? std::wstring(name, cch) : std::wstring();
}

TEST(RegistryTest, NamesCompareWithoutCaseAndKeepTheFirstCase)
{
    Key created, opened;
    DWORD disposition = 0;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, L"Software\\Makerco\\Jotter", created, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ASSERT_EQ(Create(HKEY_CURRENT_USER, L"SOFTWARE\\makerco\\JOTTER", opened, &disposition), ERROR_SUCCESS);
    // The second spelling must reach the existing key; a comparison that minded case would report
    // a new one here.
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

    ASSERT_EQ(SetDword(created.h, L"SampleRate", 8000), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(opened.h, L"SAMPLERATE", 22050), ERROR_SUCCESS);  // the same value

    DWORD value = 0, size = sizeof value, type = REG_NONE;
    ASSERT_EQ(RegQueryValueExW(created.h, L"samplerate", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 22050u);
    EXPECT_EQ(type, REG_DWORD);

    WCHAR name[64];
    DWORD cch = 64;
    ASSERT_EQ(RegEnumValueW(opened.h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // The data is from the second write but the name keeps the spelling of the first: writing to
    // an existing value does not rename it.
    EXPECT_EQ(std::wstring(name), L"SampleRate");
    // The call before left the name's length here, 10 for SampleRate, so the room has to be set
    // again.
    cch = 64;
    // Nothing at index 1 shows that the write under SAMPLERATE replaced the value and did not add
    // a second one.
    EXPECT_EQ(RegEnumValueW(opened.h, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    Key software;
    ASSERT_EQ(Open(HKEY_CURRENT_USER, L"software\\MAKERCO", software), ERROR_SUCCESS);
    EXPECT_EQ(EnumName(software.h, 0), L"Jotter");
}

TEST(RegistryTest, OpenNeverCreatesAndCreateMakesEveryParent)
{
    Key key;
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Today\\Items\\Jotter", key), ERROR_FILE_NOT_FOUND);
    // A failed open must leave the handle null, or the destructor of Key would try to close
    // something that was never opened.
    EXPECT_EQ(key.h, nullptr);
    Key top;
    // The topmost parent is checked as well: the failed open of the deep path must not have made
    // any part of it.
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, L"Software", top), ERROR_FILE_NOT_FOUND);

    // Using key again is fine here because the failed open left it null.
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Today\\Items\\Jotter", key), ERROR_SUCCESS);
    for (const wchar_t* path : {L"Software", L"Software\\Microsoft", L"Software\\Microsoft\\Today\\Items"}) {
        Key parent;
        EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, path, parent), ERROR_SUCCESS) << platform::ToUtf8(path);
    }
    // The two roots are separate trees.
    Key other;
    EXPECT_EQ(Open(HKEY_CURRENT_USER, L"Software\\Microsoft", other), ERROR_FILE_NOT_FOUND);
}

TEST(RegistryTest, MalformedPathsAndHandlesAreRefused)
{
    // Each row carries its own __LINE__, which SCOPED_TRACE prints on a failure, so the report
    // points at the row and not at the shared check in the loop.
    struct Case {
        int line;
        const wchar_t* path;
        LONG expected;
    };
    const Case cases[] = {
        {__LINE__, L"\\Software", ERROR_BAD_PATHNAME},
        {__LINE__, L"Software\\\\Makerco", ERROR_BAD_PATHNAME},
        {__LINE__, L"Software\\", ERROR_SUCCESS},  // one trailing backslash is tolerated
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Key key;
        EXPECT_EQ(Create(HKEY_CURRENT_USER, c.path, key), c.expected);
    }
    // One character over the longest name allowed. It is a single well-formed component, so it is
    // refused for its length with a different code than the malformed paths.
    const std::wstring longName(REG_MAX_NAME + 1, L'k');
    Key key;
    EXPECT_EQ(Create(HKEY_CURRENT_USER, longName.c_str(), key), ERROR_INVALID_PARAMETER);

    HKEY closed = nullptr;
    // Software exists because the last row of the table created it, trailing backslash and all.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &closed), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    // The variable still holds the old handle value after the close. Closing, writing and opening
    // through it must each report an invalid handle.
    EXPECT_EQ(RegCloseKey(closed), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetDword(closed, L"x", 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExW(closed, L"x", 0, KEY_READ, &key.h), ERROR_INVALID_HANDLE);
}

TEST(RegistryTest, QueryReportsSizesAndAsksForMoreRoom)
{
    Key key;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, L"Software\\Sizes", key), ERROR_SUCCESS);
    // Holds the bytes as they are stored, terminator included, so the data read back further down
    // can be compared byte for byte.
    const std::string text = platform::RegStringData(L"\\My Documents\\Jotter");
    ASSERT_EQ(RegSetValueExW(key.h, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                             static_cast<DWORD>(text.size())),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key.h, L"Empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    // With no buffer the call only reports type and size and still succeeds; ERROR_MORE_DATA is
    // for a buffer that is too small.
    ASSERT_EQ(RegQueryValueExW(key.h, L"Path", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 42u);  // 20 characters and the terminator, two bytes each

    BYTE small[10];
    // Size is both input and output: 10 bytes of room go in and the 42 needed come back, so a
    // caller can retry with the right buffer.
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExW(key.h, L"Path", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 42u);

    std::string data(42, '\0');
    size = 42;
    ASSERT_EQ(RegQueryValueExW(key.h, L"Path", nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(data, text);

    // Starts at a number that cannot be the answer, which shows that the call itself writes 0 for
    // an empty value.
    size = 99;
    ASSERT_EQ(RegQueryValueExW(key.h, L"Empty", nullptr, &type, small, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(type, REG_BINARY);

    EXPECT_EQ(RegQueryValueExW(key.h, L"Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // Deleting ignores case like the other calls. The second delete below, in the original
    // spelling, then finds nothing.
    EXPECT_EQ(RegDeleteValueW(key.h, L"PATH"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key.h, L"Path", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(key.h, L"Path"), ERROR_FILE_NOT_FOUND);
}

TEST(RegistryTest, EnumeratesSubkeysInNameOrderByAnyIndex)
{
    Key parent;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, L"Software\\Enum", parent), ERROR_SUCCESS);
    // Inserted out of order and in mixed case.
    for (int i = 59; i >= 0; --i) {
        Key child;
        wchar_t name[16];
        // Odd numbers get a capital K and even ones a small k, so 41 is Key41 and 8 is key08. The
        // two digits make name order equal to number order; without the zero, key10 would sort
        // before key2.
        swprintf(name, 16, i % 2 ? L"Key%02d" : L"key%02d", i);
        ASSERT_EQ(Create(parent.h, name, child), ERROR_SUCCESS);
    }
    // A walk by rising index...
    for (DWORD i = 0; i < 60; ++i)
        EXPECT_TRUE(platform::EqualsNoCase(EnumName(parent.h, i), L"key" + std::wstring(i < 10 ? L"0" : L"") +
                                                                      std::to_wstring(i)));
    // Index 60 is one past the last of the 60 children, and the code must say that the list has
    // ended, not that the call failed in some other way.
    LONG rc;
    EnumName(parent.h, 60, &rc);
    EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
    // ...and jumps, backwards and forwards.
    EXPECT_EQ(EnumName(parent.h, 41), L"Key41");
    // Going from 41 back to 7 and on to 8 checks that the answer depends on the index alone and
    // not on where the previous call stopped.
    EXPECT_EQ(EnumName(parent.h, 7), L"Key07");
    EXPECT_EQ(EnumName(parent.h, 8), L"key08");

    // A buffer too small for the name.
    WCHAR name[4];
    // Room for three characters and the terminator, while key00 needs five and the terminator.
    DWORD cch = 4;
    EXPECT_EQ(RegEnumKeyExW(parent.h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    // Deleting always at index 0 empties the key.
    int deleted = 0;
    // After each delete the remaining names move down, so index 0 is the next one. The empty name
    // ends the loop on an error too, which is why the count is compared with 60 afterwards.
    for (std::wstring first; !(first = EnumName(parent.h, 0)).empty(); ++deleted)
        ASSERT_EQ(RegDeleteKeyW(parent.h, first.c_str()), ERROR_SUCCESS);
    EXPECT_EQ(deleted, 60);
}

TEST(RegistryTest, DeleteTakesOnlyLeavesAndTheirValues)
{
    Key deep;
    // Makes Tree as a parent and Leaf below it: Tree must be refused while it has a child, and
    // Leaf can go together with its value.
    ASSERT_EQ(Create(HKEY_CURRENT_USER, L"Software\\Tree\\Leaf", deep), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(deep.h, L"v", 7), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Tree"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Tree\\Missing"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"software\\tree\\LEAF"), ERROR_SUCCESS);

    // The open handle now names a deleted key: writes are refused, not
    // orphaned; reads find nothing.
    EXPECT_EQ(SetDword(deep.h, L"v", 8), ERROR_KEY_DELETED);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(deep.h, L"v", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    Key none;
    // A child is refused for the same reason as a value: its parent is gone.
    EXPECT_EQ(Create(deep.h, L"Child", none), ERROR_KEY_DELETED);

    // A key created again under the same name starts empty.
    Key again;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, L"Software\\Tree\\Leaf", again), ERROR_SUCCESS);
    // The value v belonged to the deleted key, so the new key of the same name must not show it.
    EXPECT_EQ(RegQueryValueExW(again.h, L"v", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

// A transaction's writes land together at Commit, or not at all; a call
// that fails inside it undoes only itself.
TEST(RegistryTest, ATransactionsWritesLandTogetherOrNotAtAll)
{
    {
        // Declared before the key, so it is destroyed after it: the handle closes first, and then
        // the transaction ends without a Commit and drops its writes.
        platform::RegistryTransaction tx;
        ASSERT_EQ(tx.Error(), ERROR_SUCCESS);
        Key key;
        ASSERT_EQ(Create(HKEY_CURRENT_USER, L"Batch\\Dropped", key), ERROR_SUCCESS);
        ASSERT_EQ(SetDword(key.h, L"V", 1), ERROR_SUCCESS);
        EXPECT_EQ(ReadDword(key.h, L"V"), 1u);  // seen inside
    }  // no Commit
    Key gone;
    // Looks for Batch and not for Batch\Dropped, because the parent that was made on the way must
    // vanish as well.
    EXPECT_EQ(Open(HKEY_CURRENT_USER, L"Batch", gone), ERROR_FILE_NOT_FOUND);

    platform::RegistryTransaction tx;
    Key key, refused;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, L"Batch\\Kept", key), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key.h, L"V", 2), ERROR_SUCCESS);
    // A control character in the name makes this call fail between the writes and the Commit. The
    // key and value from before it must still be committed.
    EXPECT_EQ(Create(key.h, (std::wstring(L"Bad") + L'\x01').c_str(), refused), ERROR_BAD_PATHNAME);
    ASSERT_EQ(tx.Commit(), ERROR_SUCCESS);
    EXPECT_EQ(ReadDword(key.h, L"V"), 2u);
}

TEST(RegistryTest, DatabaseIsPrivateToTheUser)
{
    Key key;
    // Touches the registry first, so that the database and its folder exist before their modes are
    // read.
    ASSERT_EQ(Create(HKEY_CURRENT_USER, L"Software", key), ERROR_SUCCESS);
    struct stat st;
    ASSERT_EQ(stat(platform::RegistryDatabasePath().c_str(), &st), 0);
    // The mask leaves only the permission bits: 0600 is read and write for the owner and nothing
    // for anyone else, and the folder's 0700 adds the right to enter it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(platform::DeviceHomePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A device home where ~/.local/share is still missing: the folders made
    // on the way are private too.
    const std::string home = parlex_test::MakeTempFolder("user");
    // None of the three levels below the new folder exists yet, so a single call has to make them
    // all.
    ASSERT_TRUE(platform::EnsureDeviceHome(home + "/.local/share/parlex"));
    for (const std::string& made : {home + "/.local", home + "/.local/share", home + "/.local/share/parlex"}) {
        ASSERT_EQ(stat(made.c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
}

TEST(RegistryTest, ThreadsOfOneProcessShareTheConnectionSafely)
{
    constexpr int kThreads = 4, kWrites = 50;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // threads run. The counter is captured by reference and outlives them, since they are
        // joined before the function ends.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kWrites; ++i) {
                Key key;
                // Names such as t2-17 are unique to a thread and a round, so reading back anything
                // but i means that calls of different threads got mixed up.
                const std::wstring name = L"t" + std::to_wstring(t) + L"-" + std::to_wstring(i);
                DWORD value = 0, size = 4;
                // The chain stops at the first call that fails, so each round adds at most one to
                // the counter.
                if (Create(HKEY_CURRENT_USER, L"Software\\Threads", key) != ERROR_SUCCESS ||
                    SetDword(key.h, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS ||
                    RegQueryValueExW(key.h, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                                     &size) != ERROR_SUCCESS ||
                    value != static_cast<DWORD>(i))
                    ++failures;
            }
        });
    }
    // The counter and the stored values are final only after every thread has ended.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    Key key;
    ASSERT_EQ(Open(HKEY_CURRENT_USER, L"Software\\Threads", key), ERROR_SUCCESS);
    WCHAR name[32];
    DWORD count = 0, cch = 32;
    while (RegEnumValueW(key.h, count, name, &cch, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
        ++count, cch = 32;
    // Four threads with 50 names each must leave 200 separate values; fewer would mean that a
    // write reported as successful was lost.
    EXPECT_EQ(count, static_cast<DWORD>(kThreads * kWrites));
}

// ---- other processes --------------------------------------------------------

std::string Helper() { return parlex_test::BuiltProgram("registry_helper"); }

// A device on a read-only disk (a read-only bind mount, in a mount
// namespace of the children's own): its values are read as stored, with
// the log beside the database or without it; a write fails saying why;
// each program says once what is wrong.
TEST(RegistryTest, ADeviceOnAReadOnlyDiskIsReadAndRefusesWritesInWords)
{
    const std::string home = platform::DeviceHomePath();
    const std::string devreg = parlex_test::BuiltProgram("devreg");
    // The value is stored while the folder can still be written, so the read-only runs have
    // something to find.
    ASSERT_EQ(parlex_test::RunShell(devreg + " set 'HKCU\\Software\\Acme' SampleRate dword 22050 && echo ok"), "ok\n");
    // Each devreg run prints this once, so the expected output below holds it twice, for the query
    // and for the set.
    const std::string said = "devreg: the device in " + home +
                             " cannot be written (the storage is read-only): its settings and alarms are read as "
                             "they are, but none can be changed\n";
    // The order matters: the first pass needs the log files in place and the second removes them.
    for (const bool log : {true, false}) {
        SCOPED_TRACE(log ? "with the log" : "the database alone");
        if (!log) {
            ASSERT_EQ(parlex_test::RunShell("rm '" + home + "/registry.db-wal' '" + home + "/registry.db-shm' && echo ok"),
                      "ok\n");
        }
        // The unshare options give the shell its own user and mount namespaces, so it may mount
        // without real root rights and the mounts vanish with it. The folder is bound onto itself
        // first so that only this mount is made read-only. The escaped dollar leaves the exit
        // status to the inner shell, which prints that of the set command.
        const std::string out = parlex_test::RunShell(
            "unshare -rm sh -c \"mount --bind '" + home + "' '" + home + "' && mount -o remount,bind,ro '" + home +
            "' && " + devreg + " query 'HKCU\\Software\\Acme' SampleRate; " + devreg +
            " set 'HKCU\\Software\\Acme' Other dword 1; echo \\$?\" 2>&1 </dev/null");
        EXPECT_EQ(out, said + "22050\n" + said + "devreg: cannot write HKEY_CURRENT_USER\\Software\\Acme: the storage is read-only\n1\n");
    }
}

// Every value that a writer acknowledged is there with its data.
void ExpectAcknowledged(const std::string& prefix, const std::vector<int>& acknowledged)
{
    // Follows the naming in registry_helper: for prefix a, number 7 is the value a-7 with data 7
    // in key K2, as 7 % 5 is 2. A change there has to be made here too. A failed ASSERT leaves
    // this function only, and the calling test goes on.
    for (int i : acknowledged) {
        Key key;
        const std::wstring path = L"Stress\\K" + std::to_wstring(i % 5);
        ASSERT_EQ(Open(HKEY_CURRENT_USER, path.c_str(), key), ERROR_SUCCESS);
        DWORD value = 0, size = 4;
        const std::wstring name = platform::FromUtf8(prefix) + L"-" + std::to_wstring(i);
        ASSERT_EQ(RegQueryValueExW(key.h, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
                  ERROR_SUCCESS)
            << prefix << "-" << i;
        EXPECT_EQ(value, static_cast<DWORD>(i));
    }
}

std::vector<int> ReadAcks(parlex_test::Child& child, std::size_t atMost = SIZE_MAX)
{
    std::vector<int> acks;
    std::string line;
    // The limit is tested before a line is read, so no acknowledgement is taken from the pipe and
    // then lost; a later call carries on with the next one.
    while (acks.size() < atMost && child.ReadLine(line)) {
        // Tests for the prefix: "ack 12" gives 12 from the fifth character on. Other lines, such
        // as the helper's "fail", are recorded as test failures and reading goes on.
        if (line.rfind("ack ", 0) == 0)
            acks.push_back(std::stoi(line.substr(4)));
        else
            ADD_FAILURE() << "writer said: " << line;
    }
    return acks;
}

TEST(RegistryProcessesTest, ThreeWritersOfTheSameKeysLoseNothing)
{
    constexpr int kWrites = 120;
    // All three are started before any output is read, so that they run side by side. They write
    // into the same five keys, and the prefixes keep their 360 value names apart.
    parlex_test::Child a({Helper(), "write", "a", std::to_string(kWrites)});
    parlex_test::Child b({Helper(), "write", "b", std::to_string(kWrites)});
    parlex_test::Child c({Helper(), "write", "c", std::to_string(kWrites)});
    // Output is read before Wait, since a writer whose pipe is full blocks until somebody reads
    // it.
    const auto acksA = ReadAcks(a), acksB = ReadAcks(b), acksC = ReadAcks(c);
    EXPECT_EQ(a.Wait(), 0);
    EXPECT_EQ(b.Wait(), 0);
    EXPECT_EQ(c.Wait(), 0);
    EXPECT_EQ(acksA.size(), static_cast<std::size_t>(kWrites));
    EXPECT_EQ(acksB.size(), static_cast<std::size_t>(kWrites));
    EXPECT_EQ(acksC.size(), static_cast<std::size_t>(kWrites));
    ExpectAcknowledged("a", acksA);
    ExpectAcknowledged("b", acksB);
    ExpectAcknowledged("c", acksC);
}

TEST(RegistryProcessesTest, AWriterKilledMidwayLeavesASoundDatabaseWithEveryAcknowledgedWrite)
{
    // Far more writes than the 40 read below, so the writer is still busy when it is killed.
    parlex_test::Child writer({Helper(), "write", "k", "100000"});
    std::vector<int> acks = ReadAcks(writer, 40);
    ASSERT_EQ(acks.size(), 40u);
    writer.Kill(SIGKILL);
    // Acknowledgements already in the pipe count too.
    for (int i : ReadAcks(writer))
        acks.push_back(i);
    // A death by signal is expected as 128 plus the signal's number, and SIGKILL is 9, so 137. Any
    // other code would mean that the writer ended by itself.
    EXPECT_EQ(writer.Wait(), 128 + SIGKILL);
    // The helper prints an acknowledgement only after the write has succeeded, so each one read
    // must be matched by a stored value. A write cut off before its acknowledgement may be there
    // or not and is not checked.
    ExpectAcknowledged("k", acks);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(platform::RegistryDatabasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    // SQLite answers the check with a single row "ok" when it finds nothing wrong, and with
    // descriptions of the problems otherwise, so the first row is enough.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    // The statement has to go first: sqlite3_close refuses to close a connection that still has
    // one.
    sqlite3_finalize(check);
    sqlite3_close(db);
}

// Programs that start together on a new device (the device shell, the
// recorder, the notifier) create the database together: each waits for the
// others instead of failing.
TEST(RegistryProcessesTest, ANewDatabaseOpenedByEightProcessesAtOnceFailsNone)
{
    // A database is created only once in each folder, so every round takes a new folder, which
    // gives 40 chances for eight processes to collide.
    constexpr int kRounds = 40, kProcesses = 8;
    // The variable must already be set, because a string cannot be built from a null pointer.
    const std::string saved = getenv("PARLEX_HOME");
    for (int round = 0; round < kRounds; ++round) {
        const std::string home = parlex_test::MakeTempFolder("first-open-" + std::to_string(round));
        // Children take over the environment when they start, so this has to come before they are
        // created.
        setenv("PARLEX_HOME", home.c_str(), 1);
        std::vector<std::unique_ptr<parlex_test::Child>> writers;
        for (int i = 0; i < kProcesses; ++i)
            writers.push_back(std::make_unique<parlex_test::Child>(
                std::vector<std::string>{Helper(), "write", "w" + std::to_string(i), "1"}));
        // Waiting starts only after all eight have been launched; reading inside the loop above
        // would run them one after another. With a count of 1, a writer that succeeds says just
        // "ack 0".
        for (auto& writer : writers) {
            EXPECT_EQ(ReadAcks(*writer), std::vector<int>{0}) << "round " << round;
            EXPECT_EQ(writer->Wait(), 0) << "round " << round;
        }
    }
    // The loop uses EXPECT and not ASSERT, so a failed check does not skip putting the old home
    // back.
    setenv("PARLEX_HOME", saved.c_str(), 1);
}

// Once the writers have ended, registry.db copied on its own (without the
// -wal and -shm files beside it) holds every acknowledged write.
TEST(RegistryProcessesTest, TheDatabaseFileAloneHoldsEveryWriteOnceTheWritersEnded)
{
    constexpr int kWrites = 30;
    parlex_test::Child a({Helper(), "write", "a", std::to_string(kWrites)});
    parlex_test::Child b({Helper(), "write", "b", std::to_string(kWrites)});
    const auto acksA = ReadAcks(a), acksB = ReadAcks(b);
    ASSERT_EQ(a.Wait(), 0);
    ASSERT_EQ(b.Wait(), 0);
    ASSERT_EQ(acksA.size() + acksB.size(), static_cast<std::size_t>(2 * kWrites));

    const std::string copy = parlex_test::MakeTempFolder("backup") + "/registry.db";
    // Copies the main file alone. Rows that were still only in the -wal file would be missing from
    // the count below.
    parlex_test::WriteFile(copy, parlex_test::ReadFile(platform::RegistryDatabasePath()));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    // The patterns match the names the helper builds, a-0 to a-29 and b-0 to b-29, so 60 rows are
    // expected.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM vals WHERE name LIKE 'a-%' OR name LIKE 'b-%'", -1,
                                 &count, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), 2 * kWrites);
    sqlite3_finalize(count);
    sqlite3_close(db);
}

// A file that is no registry of ours makes every call fail and stays as it was.
TEST(RegistryProcessesTest, ADamagedOrForeignDatabaseIsRefusedAndLeftAlone)
{
    struct Case {
        int line;
        std::string content;
    };
    // A SQLite database of another program, made with the library itself.
    const std::string foreignHome = parlex_test::MakeTempFolder("foreign");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((foreignHome + "/registry.db").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes(x); INSERT INTO notes VALUES(1);", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // Closed before the file is read as a test case, so that the table and its row are in the
        // main file.
        sqlite3_close(db);
    }
    // The rows are plain text, a genuine SQLite header followed by filler up to 4096 bytes, and a
    // sound database with somebody else's table. The length 16 is given explicitly because the
    // header ends in a zero byte, at which a plain C string would stop.
    const Case cases[] = {
        {__LINE__, "this is not a database, but the user's data all the same\n"},
        {__LINE__, std::string("SQLite format 3\0", 16) + std::string(4080, '\x5a')},
        {__LINE__, parlex_test::ReadFile(foreignHome + "/registry.db")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string home = parlex_test::MakeTempFolder("damaged");
        parlex_test::WriteFile(home + "/registry.db", c.content);
        setenv("PARLEX_HOME", home.c_str(), 1);
        parlex_test::Child probe({Helper(), "probe"});
        std::string line;
        int lines = 0;
        while (probe.ReadLine(line)) {
            ++lines;
            // Takes what follows the space: "set 0" gives "0", which is success and must not
            // appear for any of the three calls.
            EXPECT_NE(line.substr(line.find(' ') + 1), "0") << line;
        }
        // Without the count, a probe that died before printing anything would pass the loop above.
        EXPECT_EQ(lines, 3);
        EXPECT_EQ(probe.Wait(), 0);
        // Compares inside EXPECT_TRUE, so a mismatch prints the message and not thousands of bytes
        // of binary content.
        EXPECT_TRUE(parlex_test::ReadFile(home + "/registry.db") == c.content) << "the file was changed";
    }
}

}  // namespace

namespace {

std::vector<std::wstring> Subkeys(HKEY key)
{
    std::vector<std::wstring> names;
    LONG rc = ERROR_SUCCESS;
    // Stops on the code and not on an empty name. Any error ends the list, so a failure halfway
    // shows up as missing names in the caller's comparison.
    for (DWORD i = 0;; ++i) {
        std::wstring name = EnumName(key, i, &rc);
        if (rc != ERROR_SUCCESS)
            break;
        names.push_back(std::move(name));
    }
    return names;
}

// Waits for devreg to exit with 0, so its change is complete before the caller's next read.
void Devreg(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{parlex_test::BuiltProgram("devreg")};
    argv.insert(argv.end(), args.begin(), args.end());
    parlex_test::Child devreg(argv);
    ASSERT_EQ(devreg.Wait(), 0);
}

}  // namespace

// Reads are remembered, but what another program wrote a moment ago is
// what the next read gives.
TEST(RegistryProcessesTest, AnotherProgramsWritesAreSeenAtOnceThroughRepeatedReads)
{
    // These handles stay open while another program changes the keys, so the reads below go
    // through handles opened before the change.
    Key watch, a, c;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, L"Watch", watch), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(watch.h, L"V", 1), ERROR_SUCCESS);
    ASSERT_EQ(Create(watch.h, L"A", a), ERROR_SUCCESS);
    ASSERT_EQ(Create(watch.h, L"C", c), ERROR_SUCCESS);
    for (int round = 0; round < 2; ++round) {  // the second read of each comes from memory
        EXPECT_EQ(ReadDword(watch.h, L"V"), 1u);
        EXPECT_EQ(Subkeys(watch.h), (std::vector<std::wstring>{L"A", L"C"}));
        Key b;
        // That B is missing is an answer which can be remembered too, and it must be given up once
        // another program creates the key.
        EXPECT_EQ(Open(HKEY_CURRENT_USER, L"Watch\\B", b), ERROR_FILE_NOT_FOUND);
    }

    // Covers three kinds of change: a value replaced, a key added where none was found before, and
    // a key removed from a list already read.
    Devreg({"set", "HKCU\\Watch", "V", "dword", "2"});
    Devreg({"set", "HKCU\\Watch\\B", "X", "dword", "1"});
    Devreg({"delete", "HKCU\\Watch\\C"});
    EXPECT_EQ(ReadDword(watch.h, L"V"), 2u);
    EXPECT_EQ(Subkeys(watch.h), (std::vector<std::wstring>{L"A", L"B"}));
    Key b, gone;
    EXPECT_EQ(Open(HKEY_CURRENT_USER, L"Watch\\B", b), ERROR_SUCCESS);
    EXPECT_EQ(ReadDword(b.h, L"X"), 1u);
    EXPECT_EQ(Open(HKEY_CURRENT_USER, L"Watch\\C", gone), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ReadDword(c.h, L"V"), 0xFFFFFFFFu);  // the deleted key's handle reads nothing

    // Another outside change after the reads above have filled the memory again, so noticing only
    // the first one is not enough.
    Devreg({"set", "HKCU\\Watch", "V", "dword", "3"});
    EXPECT_EQ(ReadDword(watch.h, L"V"), 3u);
    // This program's own writes too.
    ASSERT_EQ(SetDword(watch.h, L"V", 4), ERROR_SUCCESS);
    EXPECT_EQ(ReadDword(watch.h, L"V"), 4u);
}

// The database file removed or replaced under a running program: the next
// write opens the path again (a new database where none is left) and lands
// in the file that every other program reads.
TEST(RegistryProcessesTest, AWriteAfterTheFileWasRemovedOrReplacedLandsInTheFileAtThePath)
{
    const std::string db = platform::RegistryDatabasePath();
    // The rows remove the database file but leave its log files, remove all three, or put a copy
    // in its place. The copy has the same content but is a different file, so a connection opened
    // earlier no longer has the file that the path names.
    const struct {
        int line;
        const char* change;  // done to the database's files meanwhile
        const char* kept;    // what the value read before the write shows afterwards
    } cases[] = {
        {__LINE__, "rm -f '$DB'", ""},
        {__LINE__, "rm -f '$DB' '$DB-wal' '$DB-shm'", ""},
        {__LINE__, "cp '$DB' '$DB.copy' && mv '$DB.copy' '$DB'", "7"},  // another file under the name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Key before;
        ASSERT_EQ(Create(HKEY_CURRENT_USER, L"Gone\\Settings", before), ERROR_SUCCESS);
        ASSERT_EQ(SetDword(before.h, L"Kept", 7), ERROR_SUCCESS);
        {
            // Into the file itself, so a copy of it alone holds the value.
            sqlite3* other = nullptr;
            ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
            // Moves what is in the log into the main file. Without it, the copy in the last row
            // could lack the value 7.
            EXPECT_EQ(sqlite3_exec(other, "PRAGMA wal_checkpoint(FULL)", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(other);
        }
        std::string change = c.change;
        // Replaces every $DB, also the one inside $DB-wal. The search starts from the front each
        // time, so the database path must not contain $DB itself or the loop would not end.
        for (std::size_t at; (at = change.find("$DB")) != std::string::npos;)
            change.replace(at, 3, db);
        ASSERT_EQ(std::system(change.c_str()), 0);

        Key after;
        // The first write after the change. In the rows that removed the file, this has to bring
        // back both the database and the key.
        ASSERT_EQ(Create(HKEY_CURRENT_USER, L"Gone\\Settings", after), ERROR_SUCCESS);
        EXPECT_EQ(SetDword(after.h, L"Rate", 44100), ERROR_SUCCESS);
        EXPECT_EQ(SetDword(before.h, L"Old", 1), ERROR_SUCCESS);  // a handle from before names its key again
        const std::string devreg = parlex_test::BuiltProgram("devreg") + " query 'HKCU\\Gone\\Settings' ";
        int code = 0;
        // Asks through another process, which opens the path afresh; a read in this process could
        // be answered from a file that is no longer at the path.
        EXPECT_EQ(parlex_test::RunShell(devreg + "Rate", &code), "44100\n");
        EXPECT_EQ(parlex_test::RunShell(devreg + "Old", &code), "1\n");
        // Drops the error text, since in the rows that removed the file the value is gone and an
        // empty output is what is expected.
        const std::string kept = parlex_test::RunShell(devreg + "Kept 2>/dev/null", &code);
        EXPECT_EQ(kept, c.kept[0] ? std::string(c.kept) + "\n" : "");
        // Clears Rate, Old and Kept, so that the next row cannot pass on values left by this one.
        ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Gone\\Settings"), ERROR_SUCCESS);
    }
}

// Watching the database for other programs' writes must not cost SQLite
// the locks it holds on the -shm file (a lock another process relies on to
// know the file is in use).
TEST(RegistryProcessesTest, ReadingKeepsTheSharedMemoryLockOfTheConnection)
{
    // POSIX record locks belong to the process and are lost when it closes any descriptor of the
    // file, even one that never took a lock. Code that opened and closed the -shm file on its own
    // would therefore drop SQLite's lock without an error.
    Key key;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, L"Locks", key), ERROR_SUCCESS);
    // The value does not exist; the call is there to make the process do a read before its locks
    // are looked at.
    EXPECT_EQ(ReadDword(key.h, L"Missing"), 0xFFFFFFFFu);
    struct stat shm{};
    ASSERT_EQ(stat((platform::RegistryDatabasePath() + "-shm").c_str(), &shm), 0);
    // /proc/locks: "1: POSIX ADVISORY READ 1234 fe:00:10961101 128 128"
    const std::string locks = parlex_test::ReadFile("/proc/locks");
    // The spaces around the number keep process 123 from matching 1234. The colon and the space
    // around the inode below do the same for that field.
    const std::string self = " " + std::to_string(getpid()) + " ";
    const std::string inode = ":" + std::to_string(shm.st_ino) + " ";
    bool held = false;
    std::size_t start = 0;
    while (start < locks.size()) {
        const std::size_t end = locks.find('\n', start);
        const std::string line = locks.substr(start, end - start);
        // Both must be in the same line: another process may hold a lock on this file, and this
        // process may hold locks on others.
        held = held || (line.find(self) != std::string::npos && line.find(inode) != std::string::npos);
        // A last line without a line break gives npos. The substr above then takes the rest of the
        // text, and this ends the loop.
        start = end == std::string::npos ? locks.size() : end + 1;
    }
    EXPECT_TRUE(held) << locks;
}
