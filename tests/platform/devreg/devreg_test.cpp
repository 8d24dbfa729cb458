/*
 * Runs the registry command tool inside the test process through platform::RunDevreg, with string
 * streams for its input, output and messages, and checks exit code and text. What one call writes,
 * later calls read back with query or export, so the order of calls within a test matters. The
 * expected codes are 0 for done, 1 for a key or value that is not found and 2 for refused input.
 * The test of a killed import starts the built program as a child process instead, because the
 * kill must not hit the test itself.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/devreg/devreg.h"
#include "platform/registry/registry.h"
#include "tests/support/TestSupport.h"

namespace {

// What one run leaves behind: the exit code, and the normal output kept apart from the messages,
// so that a test can compare out exactly while only searching err for a phrase.
struct Result {
    int code;
    std::string out;
    std::string err;
};

// Each call gets fresh streams, so the registry is all that carries over from one call to the
// next. The input matters to an import that names no file or names "-".
Result Devreg(std::vector<std::string> args, const std::string& input = "")
{
    std::istringstream in(input);
    std::ostringstream out, err;
    const int code = platform::RunDevreg(args, in, out, err);
    return {code, out.str(), err.str()};
}

// An export without a key serves as a snapshot of the registry; comparing two of them shows
// whether anything was written in between.
std::string ExportAll() { return Devreg({"export"}).out; }

TEST(DevregTest, SetsAndQueriesEachType)
{
    const std::string key = "HKCU\\Software\\Makerco\\Jotter\\1.0";
    // The type word in a set decides how the data text is read: a dword as decimal or 0x hex, a
    // binary as hex bytes, sz and expand_sz as they stand. %HOME% is expected back unexpanded.
    EXPECT_EQ(Devreg({"set", key, "SampleRate", "dword", "22050"}).code, 0);
    // The largest dword must come back as the unsigned 4294967295, not as -1.
    EXPECT_EQ(Devreg({"set", key, "Flags", "dword", "0xFFFFFFFF"}).code, 0);
    EXPECT_EQ(Devreg({"set", key, "Path", "sz", "\\My Documents\\Jotter"}).code, 0);
    EXPECT_EQ(Devreg({"set", key, "Home", "expand_sz", "%HOME%"}).code, 0);
    // Commas between the bytes are accepted on the way in but not shown on the way out:
    // d6,07,08,00 is queried as d6070800.
    EXPECT_EQ(Devreg({"set", key + "\\Alarms\\100", "Time", "binary", "d6,07,08,00"}).code, 0);
    // An empty name addresses the key's default value. The inner quotes are part of the data and
    // must survive the query.
    EXPECT_EQ(Devreg({"set", "HKLM\\Software\\Microsoft\\Shell\\Keys\\40C6", "", "sz", "\"\\Windows\\x.lnk\""}).code, 0);

    struct Case {
        int line;
        std::string key, name, shown;
    };
    // Values set under HKCU and HKLM are partly queried under the long root names, so both
    // spellings have to lead to the same key.
    const Case cases[] = {
        {__LINE__, key, "samplerate", "22050\n"},  // names compare without case
        {__LINE__, "HKEY_CURRENT_USER\\Software\\Makerco\\Jotter\\1.0", "Flags", "4294967295\n"},
        {__LINE__, key, "Path", "\\My Documents\\Jotter\n"},
        {__LINE__, key, "Home", "%HOME%\n"},
        {__LINE__, key + "\\Alarms\\100", "Time", "d6070800\n"},
        {__LINE__, "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Shell\\Keys\\40C6", "", "\"\\Windows\\x.lnk\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Result r = Devreg({"query", c.key, c.name});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, c.shown);
    }

    // Without a value name, query lists the key: each value indented by four spaces with tabs
    // between name, type and data, and the subkeys too. Searching for single lines leaves their
    // order open.
    const Result listing = Devreg({"query", key});
    EXPECT_EQ(listing.code, 0);
    EXPECT_NE(listing.out.find("    SampleRate\tREG_DWORD\t22050\n"), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("    Home\tREG_EXPAND_SZ\t%HOME%\n"), std::string::npos);
    EXPECT_NE(listing.out.find("\\Alarms\n"), std::string::npos);
}

TEST(DevregTest, MissingKeysAndValuesExitOneWithAMessage)
{
    // With this key present, two of the cases below miss a value in an existing key and the other
    // two miss the key itself; all must give the same code and wording.
    EXPECT_EQ(Devreg({"set", "HKCU\\Software\\A", "x", "dword", "1"}).code, 0);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"query", "HKCU\\Software\\A", "missing"},
             {"query", "HKCU\\Software\\Missing"},
             {"delete", "HKCU\\Software\\A", "missing"},
             {"delete", "HKCU\\Software\\Missing"},
         }) {
        const Result r = Devreg(args);
        EXPECT_EQ(r.code, 1) << args[0];
        EXPECT_NE(r.err.find("not found"), std::string::npos) << r.err;
    }
}

// Every name, length and depth is checked before anything is written; the
// answer names the line.
TEST(DevregTest, BadInputIsRefusedAndWritesNothing)
{
    // A value stored beforehand gives the snapshot something to lose, so a refused command that
    // erased data would show as well as one that added some.
    EXPECT_EQ(Devreg({"set", "HKCU\\Software\\Keep", "x", "dword", "1"}).code, 0);
    const std::string before = ExportAll();
    // The loop makes 513 levels below the root, one more than the 512 that the limits test imports
    // successfully.
    std::string deep = "HKCU";
    for (int i = 0; i < 513; ++i)
        deep += "\\k";
    const std::string head = "[HKCU\\Software\\New]\n\"a\"=dword:00000001\n";
    const std::string folder = parlex_test::MakeTempFolder("a-folder");
    struct Case {
        int line;
        std::vector<std::string> args;
        std::string input;
        std::string says;  // in the message
    };
    // The numbers sit just past a limit: 4294967296 is 2 to the 32nd, one more than a dword holds,
    // and key or value names of 256 characters exceed the accepted 255. For binary data, "abc"
    // leaves half a byte over and "1,2" has single digits.
    const Case cases[] = {
        {__LINE__, {"set", "HKXX\\Software", "x", "dword", "1"}, "", "unknown root"},
        {__LINE__, {"set", "HKCU\\Software", "x", "dword", "12abc"}, "", "not a number"},
        {__LINE__, {"set", "HKCU\\Software", "x", "dword", "-1"}, "", "not a number"},
        {__LINE__, {"set", "HKCU\\Software", "x", "dword", "4294967296"}, "", "not a number"},
        {__LINE__, {"set", "HKCU\\Software", "x", "qword", "1"}, "", "unknown type"},
        {__LINE__, {"set", "HKCU\\Software", "x", "binary", "abc"}, "", "not hex"},
        {__LINE__, {"set", "HKCU\\Software\\\\Twice", "x", "dword", "1"}, "", "malformed key"},
        {__LINE__, {"delete", "HKCU"}, "", "root"},
        {__LINE__, {"frobnicate"}, "", "usage"},
        // An import with a bad line anywhere writes none of its lines.
        {__LINE__, {"import"}, "[HKCU\\Software\\New]\n\"a\"=dword:00000001\n\"b\"=dword:xyz\n", "line 3"},
        {__LINE__, {"import"}, "\"a\"=dword:00000001\n", "before any [KEY]"},
        {__LINE__, {"import"}, "[HKCU\\Software\\New]\n\"a\"=\"unterminated\n", "line 2"},
        {__LINE__, {"import"}, "[HKQQ\\Software]\n", "unknown root"},
        {__LINE__, {"import"}, head + "[" + deep + "]\n", "line 3: key"},  // 513 levels
        {__LINE__, {"import"}, head + "[HKCU\\" + std::string(256, 'n') + "]\n", "line 3: key"},
        {__LINE__, {"import"}, head + "[HKCU\\Software\\Bell\x07]\n", "line 3: key"},
        {__LINE__, {"import"}, head + "\"" + std::string(256, 'v') + "\"=dword:00000001\n", "line 3: the value name"},
        {__LINE__, {"import"}, head + "\"b\"=hex:1,2,3,4\n", "line 3: data not understood"},  // not merged
        {__LINE__, {"import"}, head + "\"b\"=dword:0x000010\n", "line 3: data not understood"},
        {__LINE__, {"import"}, head + "[-HKCU\\" + std::string(256, 'n') + "]\n", "line 3: key"},
        {__LINE__, {"import"}, head + "[-HKCU\\Software\\Gone]\n\"c\"=dword:00000001\n", "line 4: a value follows"},
        {__LINE__, {"import"}, head + "\"bad\xff\"=dword:00000001\n", "line 3: the text is not valid UTF-8"},
        {__LINE__, {"import", folder}, "", "is a folder"},
        {__LINE__, {"import", folder + "/missing.reg"}, "", "No such file"},
        {__LINE__, {"set", "HKCU\\Software", "x", "dword", "0x0x10"}, "", "not a number"},
        {__LINE__, {"set", "HKCU\\Software", "x", "dword", " 1"}, "", "not a number"},
        {__LINE__, {"set", "HKCU\\Software", "x", "binary", "1,2"}, "", "not hex"},
        {__LINE__, {"set", deep, "x", "dword", "1"}, "", "levels deep"},
        {__LINE__, {"set", "HKCU\\Tab\there", "x", "dword", "1"}, "", "control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Result r = Devreg(c.args, c.input);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // One comparison covers all the cases, so a difference here does not say which of them wrote;
    // the exported text has to be searched for its key.
    EXPECT_EQ(ExportAll(), before);
}

TEST(DevregTest, ExportReadsBackThroughImportExactly)
{
    const std::string key = "HKCU\\Software\\Makerco\\Jotter\\1.0";
    // Backslashes and quotes have a meaning of their own in the exported text, so this value comes
    // back unchanged only if export escapes them and import undoes it.
    Devreg({"set", key, "Path", "sz", "\\My Documents\\\"Quoted\" Jotter"});
    // Import works line by line, so the line breaks in this data must leave as the two characters
    // \n; a raw break would split the value.
    Devreg({"set", key + "\\Alarms\\100", "Text", "sz", "first line\nsecond line\n"});
    Devreg({"set", key + "\\Alarms\\100", "Time", "binary", "d607080002000f00"});
    Devreg({"set", key + "\\Alarms", "NextID", "dword", "101"});
    // The key Empty holds no value itself, only a subkey whose default value is an empty string;
    // neither may get lost on the way.
    Devreg({"set", key + "\\Empty\\Key", "", "sz", ""});
    // One two-byte and one four-byte UTF-8 character; the second lies beyond U+FFFF and needs a
    // surrogate pair wherever text is held in 16-bit units.
    Devreg({"set", key, "Unicode", "sz", "Caf\xc3\xa9 \xf0\x9f\x8e\xa4"});
    Devreg({"set", key, "Blank", "binary", ""});
    // A REG_SZ value without its terminator survives as raw bytes.
    Devreg({"import"}, "[" + key + "]\n\"Raw\"=hex(1):41,00\n");

    const std::string exported = Devreg({"export", "HKCU\\Software"}).out;
    EXPECT_NE(exported.find("\"Text\"=\"first line\\nsecond line\\n\""), std::string::npos) << exported;
    EXPECT_NE(exported.find("\"Raw\"=hex(1):41,00"), std::string::npos);
    // Removing the whole branch first makes sure that the matching export below comes from the
    // import and not from data still in place.
    ASSERT_EQ(Devreg({"delete", "HKCU\\Software\\Makerco"}).code, 0);
    EXPECT_EQ(Devreg({"query", key}).code, 1);
    const Result imported = Devreg({"import", "-"}, exported);
    ASSERT_EQ(imported.code, 0) << imported.err;
    // Comparing whole texts also requires export to write keys and values in a repeatable order.
    EXPECT_EQ(Devreg({"export", "HKCU\\Software"}).out, exported);

    // Removal lines.
    ASSERT_EQ(Devreg({"import"}, "[" + key + "]\n\"Path\"=-\n[-" + key + "\\Alarms]\n").code, 0);
    // "Path"=- took away one value and the bracketed minus line a key with all below it. Unicode,
    // in the same key as Path, must still be there.
    EXPECT_EQ(Devreg({"query", key, "Path"}).code, 1);
    EXPECT_EQ(Devreg({"query", key + "\\Alarms"}).code, 1);
    EXPECT_EQ(Devreg({"query", key, "Unicode"}).out, "Caf\xc3\xa9 \xf0\x9f\x8e\xa4\n");
}

TEST(DevregTest, AnImportUpToTheLimitsAndWithAByteOrderMarkIsTaken)
{
    // "Deep" is already the first level, so the loop starts at 1 and adds 511 more, which makes
    // exactly 512.
    std::string deep = "HKCU\\Deep";
    for (int i = 1; i < 512; ++i)
        deep += "\\k";
    // The byte order mark must not hide the first bracket. The hex data mixes separated and joined
    // pairs and has a space after a comma, yet reads as the four bytes 01 02 03 04. The @ line
    // sets the default value.
    const std::string input = "\xEF\xBB\xBF[HKCU\\Software\\Bom]\n\"" + std::string(255, 'v') +
                              "\"=hex:01,0203, 04\n[" + deep + "]\n@=\"bottom\"\n";
    const Result r = Devreg({"import"}, input);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Devreg({"query", "HKCU\\Software\\Bom", std::string(255, 'v')}).out, "01020304\n");
    EXPECT_EQ(Devreg({"query", deep, ""}).out, "bottom\n");
    // Deleting has to cope with the full depth too, not just importing.
    EXPECT_EQ(Devreg({"delete", "HKCU\\Deep"}).code, 0);
}

// A writing import killed part-way leaves none of its lines behind.
TEST(DevregTest, AnImportKilledWhileWritingLeavesNothing)
{
    // This marker is the first thing in the file, so its absence after the kill shows that even
    // the earliest write was undone. The test relies on no such key existing beforehand.
    std::string input = "[HKCU\\Software\\Keep]\n\"x\"=dword:00000001\n";
    // 200 keys of 500 values make 100,000 values with 40 characters of data each, about 4 MB
    // before names are counted, so that the log can pass 4 MiB while the import is still busy.
    for (int k = 0; k < 200; ++k) {
        input += "[HKCU\\Software\\Bulk\\K" + std::to_string(k) + "]\n";
        for (int v = 0; v < 500; ++v)
            input += "\"value " + std::to_string(v) + "\"=\"" + std::string(40, 'a' + v % 26) + "\"\n";
    }
    const std::string file = parlex_test::MakeTempFolder("import") + "/bulk.reg";
    parlex_test::WriteFile(file, input);
    parlex_test::Child devreg({parlex_test::BuiltProgram("devreg"), "import", file});
    // The transaction spills its first pages into the log long before it
    // commits; that is the moment to pull the plug.
    const std::string wal = platform::RegistryDatabasePath() + "-wal";
    struct stat st{};
    while (stat(wal.c_str(), &st) != 0 || st.st_size < 4 * 1024 * 1024) {
        ASSERT_EQ(kill(devreg.Pid(), 0), 0) << "the import ended before its log grew";
        usleep(1000);
    }
    devreg.Kill(SIGKILL);
    // A death by signal is reported as 128 plus its number, here 137. Any other result means the
    // import ended by itself and the checks below would prove nothing.
    ASSERT_EQ(devreg.Wait(), 128 + SIGKILL);
    EXPECT_EQ(Devreg({"query", "HKCU\\Software\\Keep"}).code, 1);
    EXPECT_EQ(Devreg({"query", "HKCU\\Software\\Bulk"}).code, 1);
    // The same import run to its end is all there.
    parlex_test::Child again({parlex_test::BuiltProgram("devreg"), "import", file});
    ASSERT_EQ(again.Wait(), 0);
    // The last value of the last key: 499 % 26 is 5, so its letter is 'a' + 5 = 'f'.
    EXPECT_EQ(Devreg({"query", "HKCU\\Software\\Bulk\\K199", "value 499"}).out, std::string(40, 'f') + "\n");
}

}  // namespace
