/*
 * Checks the Windows-style file calls and the CFile class that work on device paths such as \My
 * Documents and map them to host folders. The tests usually prepare and inspect files through
 * plain host calls and act on them through device paths, so a wrong mapping shows up as a
 * difference between the two. Storage cards come from the environment variable
 * PARLEX_STORAGE_CARDS, which is shared by the whole process and has to be reset after use. Cases
 * that need a full or separate volume mount a small tmpfs over a card folder, and most of them
 * skip when mounting is not permitted. GetLastError is read directly after the failing call,
 * before another call can change it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/base/text.h"
#include "platform/files/cfile.h"
#include "platform/files/files.h"
#include "tests/support/TestSupport.h"

namespace {

using parlex_test::MakeTempFolder;
using parlex_test::ReadFile;
using parlex_test::WriteFile;

// The host folder behind \My Documents; tests use it to look past the device mapping.
std::string Documents() { return platform::DocumentsHostPath(); }

bool Exists(const std::string& host)
{
    struct stat st;
    return lstat(host.c_str(), &st) == 0;
}

struct Entry {
    std::wstring name;
    DWORD attributes;
    // Ordering looks at the name alone, which is enough for sorting; two entries that differ only
    // in attributes count as equal.
    bool operator<(const Entry& o) const { return name < o.name; }
};

// Every entry a listing yields, in the order it yields them.
std::vector<Entry> List(const wchar_t* pattern, FINDEX_SEARCH_OPS op = FindExSearchNameMatch)
{
    std::vector<Entry> entries;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileExW(pattern, FindExInfoStandard, &data, op, nullptr, 0);
    // A failed search gives an empty list whatever the reason. Tests that must tell a missing
    // folder from a pattern without matches call FindFirstFileW themselves.
    if (h == INVALID_HANDLE_VALUE)
        return entries;
    // The first entry is already in data when the search opens, so it has to be stored before
    // FindNextFileW overwrites it.
    do
        entries.push_back({data.cFileName, data.dwFileAttributes});
    while (FindNextFileW(h, &data));
    // The end of a search is reported as a failure with this code; any other code means the
    // listing broke off. It is read before FindClose, which may set a code of its own.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return entries;
}

// A set drops order and duplicates. Checks on which entry comes first, or that a name appears only
// once, have to use the vector from List.
std::set<std::wstring> Names(const std::vector<Entry>& entries)
{
    std::set<std::wstring> names;
    for (const Entry& e : entries)
        names.insert(e.name);
    return names;
}

// Points the storage cards at fresh folders for the length of a test.
class CardsFixture : public testing::Test {
protected:
    void SetUp() override
    {
        m_card1 = MakeTempFolder("card1");
        m_card2 = MakeTempFolder("card2");
        // The folders are separated by a colon; the first appears as \Storage Card and the second
        // as \Storage Card2.
        setenv("PARLEX_STORAGE_CARDS", (m_card1 + ":" + m_card2).c_str(), 1);
    }
    // Runs after a failed ASSERT as well, so the cards of one test do not reach the next.
    void TearDown() override { setenv("PARLEX_STORAGE_CARDS", "", 1); }
    std::string m_card1, m_card2;
};

TEST(DeviceNamespaceTest, MapsDevicePathsThroughTheMounts)
{
    const std::string card = MakeTempFolder("card");
    // Just one card is set, so \Storage Card2 has no mount and must fall through to an ordinary
    // folder under the device root.
    setenv("PARLEX_STORAGE_CARDS", card.c_str(), 1);
    const std::string root = platform::DeviceRootHostPath();
    // The parents of the mapped paths exist; the last names need not.
    for (const std::string& folder : {Documents() + "/Jotter", root + "/Storage Card2", root + "/Program Files",
                                      root + "/Program Files/Jotter", card + "/Jotter"})
        mkdir(folder.c_str(), 0755);
    struct Case {
        int line;
        std::wstring path;
        std::string host;  // empty: the mapping fails with error
        DWORD error;
    };
    // Paths with "." or ".." are refused instead of resolved, so that a device path cannot climb
    // out of its mount. Repeated and trailing separators are dropped.
    const Case cases[] = {
        {__LINE__, L"\\My Documents\\Jotter\\a.wav", Documents() + "/Jotter/a.wav", 0},
        {__LINE__, L"\\my documents/Jotter/a.wav", Documents() + "/Jotter/a.wav", 0},  // any case, either separator
        {__LINE__, L"\\Storage Card/Jotter", card + "/Jotter", 0},
        {__LINE__, L"\\STORAGE CARD\\\\Jotter\\", card + "/Jotter", 0},
        {__LINE__, L"\\Storage Card2\\x", root + "/Storage Card2/x", 0},  // no second card: a plain folder
        {__LINE__, L"\\Program Files\\Jotter\\jotter.exe", root + "/Program Files/Jotter/jotter.exe", 0},
        {__LINE__, L"\\", root, 0},
        {__LINE__, L"/tmp/host.wav", "/tmp/host.wav", 0},  // a host path, as it is
        {__LINE__, L"\\My Documents\\..\\..\\etc\\passwd", "", ERROR_INVALID_NAME},
        {__LINE__, L"\\.\\x", "", ERROR_INVALID_NAME},
        {__LINE__, L"\\" + std::wstring(258, L'a'), root + "/" + std::string(258, 'a'), 0},  // 259 characters
        {__LINE__, L"\\" + std::wstring(259, L'a'), "", ERROR_FILENAME_EXCED_RANGE},        // 260
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // No case expects this start value, so a mapping that fails without setting the error is
        // noticed.
        DWORD error = 12345;
        const std::string host = platform::HostPath(c.path, platform::PathUse::Create, &error);
        EXPECT_EQ(host, c.host);
        if (c.host.empty()) {
            EXPECT_EQ(error, c.error);
        }
    }
    // The checks above are all EXPECTs, so this reset is reached even when one fails. An ASSERT
    // would return early and leave the card set for later tests in the process.
    setenv("PARLEX_STORAGE_CARDS", "", 1);
}

TEST(DeviceNamespaceTest, FindsRemovableVolumesOfTheUserInMountOrder)
{
    // Lines in the format of /proc/self/mountinfo, where the fifth field is the mount point and a
    // space in it is written as \040. The aliceX line shows that the user's folder must match as a
    // whole name, not as a prefix.
    const std::string mountinfo =
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "90 22 8:17 / /media/alice/CARD rw,nosuid - vfat /dev/sdb1 rw\n"
        "91 22 8:33 / /media/bob/OTHER rw - vfat /dev/sdc1 rw\n"          // another user's
        "92 22 8:49 / /run/media/alice/My\\040Photos rw - exfat /dev/sdd1 rw\n"
        "93 90 8:50 / /media/alice/CARD/inner rw - vfat /dev/sdd2 rw\n"  // nested, not a volume root
        "94 22 8:51 / /media/alice rw - tmpfs tmpfs rw\n"                // the folder itself
        "95 22 0:60 / /media/aliceX/SD rw - vfat /dev/sde1 rw\n"
        "garbage\n";
    // The result follows the order of the lines, has the escape turned back into a space, and
    // passes over the malformed last line.
    const std::vector<std::string> expected = {"/media/alice/CARD", "/run/media/alice/My Photos"};
    EXPECT_EQ(platform::RemovableMounts(mountinfo, "alice"), expected);
    // An empty user name must give no volumes at all, rather than those of every user.
    EXPECT_TRUE(platform::RemovableMounts(mountinfo, "").empty());
}

TEST_F(CardsFixture, TheRootListsMountsAndOnlyCardsCarryTheTemporaryMark)
{
    const std::string root = platform::DeviceRootHostPath();
    // The name also matches the pattern "Storage Card*" used below, so only the attribute
    // separates this folder from a real card.
    mkdir((root + "/Storage Cards").c_str(), 0755);  // a plain folder with a card-like name
    mkdir((root + "/Windows").c_str(), 0755);
    WriteFile(root + "/readme.txt", "x");

    auto entries = List(L"\\*", FindExSearchLimitToDirectories);
    std::sort(entries.begin(), entries.end());
    struct Expected {
        const wchar_t* name;
        DWORD attributes;
    };
    const Expected expected[] = {
        {L"My Documents", FILE_ATTRIBUTE_DIRECTORY},
        {L"Storage Card", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY},
        {L"Storage Card2", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY},
        {L"Storage Cards", FILE_ATTRIBUTE_DIRECTORY},
        {L"Windows", FILE_ATTRIBUTE_DIRECTORY},
    };
    for (const Expected& e : expected) {
        // Counting finds a name that is listed twice, for instance once as a mount and once as a
        // folder of the root. Entries beyond the expected ones are tolerated.
        const auto matches = std::count_if(entries.begin(), entries.end(), [&](const Entry& x) { return x.name == e.name; });
        EXPECT_EQ(matches, 1) << platform::ToUtf8(e.name);
        for (const Entry& x : entries) {
            if (x.name == e.name) {
                EXPECT_EQ(x.attributes, e.attributes) << platform::ToUtf8(e.name);
            }
        }
    }
    EXPECT_EQ(Names(entries).count(L"readme.txt"), 0u);
    // The pattern a card search uses; the first card is found first.
    const auto cards = List(L"\\Storage Card*", FindExSearchLimitToDirectories);
    // At least two, not exactly two, since the plain folder "Storage Cards" may match as well. The
    // ASSERT also guards the access to cards[0].
    ASSERT_GE(cards.size(), 2u);
    EXPECT_EQ(cards[0].name, L"Storage Card");
    // A file of the root is listed by a name search only.
    EXPECT_EQ(Names(List(L"\\*.txt")), std::set<std::wstring>{L"readme.txt"});
    EXPECT_TRUE(List(L"\\*.txt", FindExSearchLimitToDirectories).empty());
}

TEST(FindFilesTest, PatternsMatchWithoutRegardToCase)
{
    struct Case {
        int line;
        const wchar_t* pattern;
        const wchar_t* name;
        bool matches;
    };
    // A star may stand for nothing, as in ".wav", while a question mark needs exactly one
    // character. "*.*" matches names without a dot too, as on Windows. In "aXXbYYbZc" the second
    // star has to stretch over "YYbZ" to reach the final c. The last case folds accented letters,
    // which an ASCII-only comparison would miss.
    const Case cases[] = {
        {__LINE__, L"*.wav", L"memo.WAV", true},
        {__LINE__, L"*.wav", L"notes.txt.wav", true},
        {__LINE__, L"*.wav", L"a.wavx", false},
        {__LINE__, L"*.wav", L".wav", true},
        {__LINE__, L"*", L"anything", true},
        {__LINE__, L"*.*", L"no dot", true},
        {__LINE__, L"Storage Card*", L"storage card2", true},
        {__LINE__, L"Storage Card*", L"Storage Car", false},
        {__LINE__, L"?.wav", L"a.wav", true},
        {__LINE__, L"?.wav", L"ab.wav", false},
        {__LINE__, L"a*b*c", L"aXXbYYbZc", true},
        {__LINE__, L"a*b*c", L"aXXbYYc!", false},
        {__LINE__, L"\u00c9t\u00e9.wav", L"\u00e9T\u00c9.WAV", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(platform::MatchesPattern(c.pattern, c.name), c.matches);
    }
}

TEST(FindFilesTest, ListsAFolderByPatternAndFolderOnlySearches)
{
    const std::string folder = Documents() + "/Jotter";
    mkdir(folder.c_str(), 0755);
    for (const char* name : {"memo.WAV", "notes.txt.wav", "a.wavx", "other.txt"})
        WriteFile(folder + "/" + name, "RIFF");
    mkdir((folder + "/Sub.wav").c_str(), 0755);  // a folder whose name ends in .wav
    mkdir((folder + "/Meetings").c_str(), 0755);
    // The name fits *.wav and lstat sees the link, but its target does not exist, so the listing
    // is expected to leave it out.
    symlink("/nonexistent/target", (folder + "/dangling.wav").c_str());

    const auto wavs = List(L"\\My Documents\\Jotter\\*.wav");
    // a.wavx stays out because the pattern must match up to the end of the name. The folder
    // Sub.wav is included because a name search does not ask for the kind of entry.
    EXPECT_EQ(Names(wavs), (std::set<std::wstring>{L"memo.WAV", L"notes.txt.wav", L"Sub.wav"}));
    for (const Entry& e : wavs)
        EXPECT_EQ((e.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, e.name == L"Sub.wav");

    EXPECT_EQ(Names(List(L"\\My Documents\\Jotter\\*", FindExSearchLimitToDirectories)),
              (std::set<std::wstring>{L"Sub.wav", L"Meetings"}));
    // Never "." or "..".
    for (const Entry& e : List(L"\\My Documents\\Jotter\\*"))
        EXPECT_TRUE(e.name != L"." && e.name != L"..");

    // An exact name, in any case: the existence test of a new recording's name.
    EXPECT_EQ(Names(List(L"\\my documents\\JOTTER\\MEMO.wav")), std::set<std::wstring>{L"memo.WAV"});
    // A path without a wildcard finds the folder itself, not what is in it; the next line expects
    // the same of a mount.
    EXPECT_EQ(Names(List(L"\\My Documents\\Jotter")), std::set<std::wstring>{L"Jotter"});
    EXPECT_EQ(Names(List(L"\\My Documents")), std::set<std::wstring>{L"My Documents"});

    WIN32_FIND_DATAW data;
    // No match in an existing folder and a missing folder are different errors, and callers can
    // rely on the distinction.
    EXPECT_EQ(FindFirstFileW(L"\\My Documents\\Jotter\\*.mp3", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFileW(L"\\My Documents\\Missing\\*.wav", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // This address was never returned by a search, so the call has to recognise a foreign handle
    // instead of using it.
    EXPECT_FALSE(FindNextFileW(reinterpret_cast<HANDLE>(&data), &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(FindFilesTest, ReportsSizeAndWriteTime)
{
    const std::string file = Documents() + "/sized.wav";
    WriteFile(file, std::string(1000, 'x'));
    // UTIME_OMIT leaves the access time alone; only the second entry, the write time, is set.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1155629160, 0}};  // 2006-08-15 08:06:00 UTC
    utimensat(AT_FDCWD, file.c_str(), times, 0);
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(L"\\My Documents\\sized.wav", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FindClose(h);
    EXPECT_EQ(data.nFileSizeLow, 1000u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    // The time comes as two 32-bit halves, and the high one must be widened before the shift or
    // its bits would be lost.
    const ULONGLONG ticks = (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                            data.ftLastWriteTime.dwLowDateTime;
    // File times count steps of 100 ns from 1601, and 11644473600 seconds lie between 1601 and
    // 1970. The sum is 12800102760 seconds, or 128001027600000000 steps.
    EXPECT_EQ(ticks, (1155629160ULL + 11644473600ULL) * 10000000ULL);
}

TEST(FileOperationsTest, FoldersAreCreatedOnceAndRemovedOnlyWhenEmpty)
{
    EXPECT_TRUE(CreateDirectoryW(L"\\My Documents\\Memos", nullptr));
    EXPECT_FALSE(CreateDirectoryW(L"\\My Documents\\Memos", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // Names differ only in case: still the same folder.
    EXPECT_FALSE(CreateDirectoryW(L"\\My Documents\\MEMOS", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryW(L"\\My Documents\\No\\Such", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // The mount itself counts as an existing folder.
    EXPECT_FALSE(CreateDirectoryW(L"\\My Documents", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    // The parent is given in another case, so it must resolve to the existing Memos; the host
    // check below fails if a second folder "memos" was made.
    EXPECT_TRUE(CreateDirectoryW(L"\\My Documents\\memos\\Meetings", nullptr));
    EXPECT_TRUE(Exists(Documents() + "/Memos/Meetings"));
    WriteFile(Documents() + "/Memos/Meetings/a.wav", "x");
    // The file inside blocks the removal. Once it has been deleted below, the same call succeeds.
    EXPECT_FALSE(RemoveDirectoryW(L"\\My Documents\\Memos\\Meetings"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    // Deleting files does not work on folders, and the refusal is an access error, not "not
    // found".
    EXPECT_FALSE(DeleteFileW(L"\\My Documents\\Memos\\Meetings"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(DeleteFileW(L"\\My Documents\\Memos\\Meetings\\A.WAV"));
    // Already deleted under its other spelling one step earlier, so the name is now missing while
    // its folder is still there.
    EXPECT_FALSE(DeleteFileW(L"\\My Documents\\Memos\\Meetings\\a.wav"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeleteFileW(L"\\My Documents\\Nowhere\\a.wav"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(RemoveDirectoryW(L"\\My Documents\\Memos\\Meetings"));
    EXPECT_FALSE(Exists(Documents() + "/Memos/Meetings"));
    // A mount of the device cannot be removed, whatever it contains.
    EXPECT_FALSE(RemoveDirectoryW(L"\\My Documents"));
}

TEST(FileOperationsTest, MoveNeverReplacesAndRenamesAcrossCase)
{
    const std::string folder = Documents() + "/Moves";
    mkdir(folder.c_str(), 0755);
    WriteFile(folder + "/a.wav", "first");
    WriteFile(folder + "/b.wav", "second");

    // Source and target both exist here. The second try spells the target in capitals, which a
    // case-sensitive host would take for a free name, so the check must ignore case.
    EXPECT_FALSE(MoveFileW(L"\\My Documents\\Moves\\a.wav", L"\\My Documents\\Moves\\b.wav"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(MoveFileW(L"\\My Documents\\Moves\\a.wav", L"\\My Documents\\Moves\\B.WAV"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // Both files keep their contents, so neither refused move touched anything.
    EXPECT_EQ(ReadFile(folder + "/a.wav"), "first");
    EXPECT_EQ(ReadFile(folder + "/b.wav"), "second");

    // Here the target, compared without case, is the source itself. That must count as a rename
    // and not as a name already taken.
    EXPECT_TRUE(MoveFileW(L"\\My Documents\\Moves\\a.wav", L"\\My Documents\\Moves\\A.wav"));
    EXPECT_EQ(ReadFile(folder + "/A.wav"), "first");
    EXPECT_FALSE(Exists(folder + "/a.wav"));

    EXPECT_TRUE(MoveFileW(L"\\My Documents\\Moves\\A.wav", L"\\My Documents\\Renamed.wav"));
    EXPECT_EQ(ReadFile(Documents() + "/Renamed.wav"), "first");
    // A missing source and a missing target folder give different errors; after the second failure
    // the source must still be whole.
    EXPECT_FALSE(MoveFileW(L"\\My Documents\\Moves\\missing.wav", L"\\My Documents\\x.wav"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(MoveFileW(L"\\My Documents\\Renamed.wav", L"\\My Documents\\No\\x.wav"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(ReadFile(Documents() + "/Renamed.wav"), "first");
}

// A small file system of its own (needs the right to mount, as root has).
class SmallVolume {
public:
    explicit SmallVolume(const std::string& folder, const char* size) : m_folder(folder)
    {
        // A failed mount is only remembered, not reported, so each test decides whether to skip.
        // The size option caps the volume, which makes a full disk quick to reach.
        m_mounted = mount("tmpfs", folder.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~SmallVolume()
    {
        // MNT_DETACH takes the volume out of the tree at once even if something on it is still
        // open, where a plain unmount would fail as busy.
        if (m_mounted)
            umount2(m_folder.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }

private:
    std::string m_folder;
    bool m_mounted = false;
};

TEST_F(CardsFixture, MoveToAnotherFileSystemCopiesSyncsAndOnlyThenDeletes)
{
    // The mount covers the card folder made in SetUp, so anything written to the card from here on
    // lands on the small volume and is gone when the object is destroyed.
    SmallVolume card(m_card1, "256k");
    if (!card.Mounted())
        GTEST_SKIP() << "cannot mount a test volume here";
    const std::string source = Documents() + "/memo.wav";
    // 100,000 bytes fit into the 256 KiB (262,144 bytes) of the card; the 400,000 bytes used
    // further down do not.
    const std::string content(100000, 'm');
    WriteFile(source, content);
    ASSERT_TRUE(CreateDirectoryW(L"\\Storage Card\\Jotter", nullptr));

    // Source and target are on different file systems, where a rename cannot work, so this call
    // has to copy the data and then delete the source.
    ASSERT_TRUE(MoveFileW(L"\\My Documents\\memo.wav", L"\\Storage Card\\Jotter\\memo.wav"));
    EXPECT_FALSE(Exists(source));
    // Comparing inside EXPECT_TRUE keeps a failure from printing the whole content, as EXPECT_EQ
    // would.
    EXPECT_TRUE(ReadFile(m_card1 + "/Jotter/memo.wav") == content);

    // The same again when the card has no room: the source stays whole and
    // no partial copy is left.
    const std::string big(400000, 'b');
    WriteFile(source, big);
    EXPECT_FALSE(MoveFileW(L"\\My Documents\\memo.wav", L"\\Storage Card\\big.wav"));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_TRUE(ReadFile(source) == big);
    EXPECT_FALSE(Exists(m_card1 + "/big.wav"));

    // Folders do not move across file systems.
    ASSERT_TRUE(CreateDirectoryW(L"\\My Documents\\Folder", nullptr));
    EXPECT_FALSE(MoveFileW(L"\\My Documents\\Folder", L"\\Storage Card\\Folder"));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
}

// A move across file systems killed at a chosen moment of its copy (the
// progress routine is the fault): the source stays whole, nothing lies
// under the new name, and the copy in the making is never listed and goes
// at the next listing. A cancel leaves nothing; a retry then moves it.
TEST_F(CardsFixture, AMoveCutOffMidCopyLeavesNoPartialFileUnderTheNewName)
{
    SmallVolume card(m_card1, "4m");
    if (!card.Mounted())
        GTEST_SKIP() << "cannot mount a test volume here";
    const std::string source = Documents() + "/memo.wav";
    std::string content(1 << 20, '\0');
    // Varied bytes make a lost, repeated or shifted piece visible, which a file of one repeated
    // letter would hide.
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 7919) >> 5);
    WriteFile(source, content);
    ASSERT_TRUE(CreateDirectoryW(L"\\Storage Card\\Jotter", nullptr));
    const std::string target = m_card1 + "/Jotter";
    // The limit arrives through the data pointer, since a lambda with captures would not convert
    // to a plain function pointer. SIGKILL cannot be caught, so no clean-up code of the mover
    // runs.
    const auto killAt = [](ULONGLONG, ULONGLONG copied, void* at) -> DWORD {
        if (copied >= *static_cast<ULONGLONG*>(at))
            raise(SIGKILL);
        return PROGRESS_CONTINUE;
    };
    // The limit 1 is met by the first report of copied data. At 1 << 20 the whole file has been
    // copied, yet the new name must still not exist.
    for (ULONGLONG at : {ULONGLONG{1}, ULONGLONG{512} << 10, ULONGLONG{1} << 20}) {  // the first piece, half, all
        SCOPED_TRACE(at);
        // The move runs in a forked child, so the kill leaves the test process alive to inspect
        // what remains.
        const pid_t mover = fork();
        if (mover == 0) {
            MoveFileWithProgressW(L"\\My Documents\\memo.wav", L"\\Storage Card\\Jotter\\memo.wav", killAt, &at,
                                  MOVEFILE_COPY_ALLOWED);
            // Reached only if the routine never raised the signal; the parent then fails at
            // WIFSIGNALED. _exit leaves without running the exit handlers copied from the test
            // process.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(mover, &status, 0), mover);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_TRUE(ReadFile(source) == content);
        // Looks at the folder through the host first, because a device listing would already clear
        // the leftover away.
        const std::vector<std::string> left = parlex_test::ListFolder(target);
        ASSERT_EQ(left.size(), 1u);  // the copy in the making, under a name of its own
        EXPECT_EQ(left[0].rfind(".~moving.", 0), 0u) << left[0];
        // This listing does two things: it hides the leftover and removes it. The host check after
        // it sees the removal, so the two lines cannot be swapped.
        EXPECT_TRUE(List(L"\\Storage Card\\Jotter\\*").empty());
        EXPECT_TRUE(parlex_test::ListFolder(target).empty());
    }

    // A copy whose mover is still at work is neither listed nor removed.
    const std::string working = target + "/.~moving.abcdef";
    WriteFile(working, "part");
    {
        const int held = open(working.c_str(), O_RDONLY);
        ASSERT_GE(held, 0);
        // The lock marks the copy as still in use. A flock lock belongs to one opening of the
        // file, so a listing that opens it separately runs into the lock even within the same
        // process.
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        EXPECT_TRUE(List(L"\\Storage Card\\Jotter\\*").empty());
        EXPECT_TRUE(Exists(working));
        // Closing the only descriptor releases the lock, which turns the file into an abandoned
        // leftover that the next listing removes.
        close(held);
    }
    EXPECT_TRUE(List(L"\\Storage Card\\Jotter\\*").empty());
    EXPECT_FALSE(Exists(working));

    // Cancels at the first report. Unlike the kill, the mover lives on and has to remove its own
    // unfinished copy before it returns.
    const auto cancel = [](ULONGLONG, ULONGLONG, void*) -> DWORD { return PROGRESS_CANCEL; };
    EXPECT_FALSE(MoveFileWithProgressW(L"\\My Documents\\memo.wav", L"\\Storage Card\\Jotter\\memo.wav", cancel,
                                       nullptr, MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(GetLastError(), ERROR_REQUEST_ABORTED);
    EXPECT_TRUE(parlex_test::ListFolder(target).empty());
    EXPECT_TRUE(ReadFile(source) == content);

    ULONGLONG lastTotal = 0, lastCopied = 0;
    // Pointers to the two totals travel through the single data argument; each report overwrites
    // them, so the values of the last one remain.
    struct Seen {
        ULONGLONG* total;
        ULONGLONG* copied;
    } seen{&lastTotal, &lastCopied};
    const auto watch = [](ULONGLONG total, ULONGLONG copied, void* data) -> DWORD {
        *static_cast<Seen*>(data)->total = total;
        *static_cast<Seen*>(data)->copied = copied;
        return PROGRESS_CONTINUE;
    };
    ASSERT_TRUE(MoveFileWithProgressW(L"\\My Documents\\memo.wav", L"\\Storage Card\\Jotter\\memo.wav", watch, &seen,
                                      MOVEFILE_COPY_ALLOWED));
    // The last report must show the complete size as copied, so a progress display ends at its
    // full mark.
    EXPECT_EQ(lastTotal, content.size());
    EXPECT_EQ(lastCopied, content.size());
    EXPECT_FALSE(Exists(source));
    EXPECT_TRUE(ReadFile(target + "/memo.wav") == content);
    EXPECT_EQ(parlex_test::ListFolder(target), std::vector<std::string>{"memo.wav"});
}

TEST_F(CardsFixture, FreeSpaceIsThatOfTheVolumeHoldingThePath)
{
    // No skip here: the checks on the default volume and the missing folder work without a mount,
    // and only the part on the card depends on it.
    SmallVolume card(m_card2, "1m");
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(nullptr, &available, &total, &free));
    // Available can be less than free because a file system may keep blocks in reserve; free in
    // turn cannot exceed the total.
    EXPECT_GT(available.QuadPart, 0u);
    EXPECT_GE(total.QuadPart, free.QuadPart);
    EXPECT_GE(free.QuadPart, available.QuadPart);
    if (card.Mounted()) {
        ASSERT_TRUE(GetDiskFreeSpaceExW(L"\\Storage Card2", &available, &total, nullptr));
        // Exactly 1 MiB shows that the figures come from the mounted card and not from the volume
        // its folder lies on.
        EXPECT_EQ(total.QuadPart, 1024u * 1024u);
        EXPECT_LE(available.QuadPart, total.QuadPart);
    }
    EXPECT_FALSE(GetDiskFreeSpaceExW(L"\\Missing\\Folder", &available, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(CFileTest, ReadsWritesAndSeeksBeyondFourGigabytes)
{
    CFile file;
    ASSERT_TRUE(file.Open(L"\\My Documents\\test.wav", CFile::modeCreate | CFile::modeReadWrite));
    file.Write("RIFF....WAVE", 12);
    EXPECT_EQ(file.GetPosition(), 12u);
    EXPECT_EQ(file.GetLength(), 12u);
    file.Seek(4, CFile::begin);
    // The literal contains zero bytes, so the length has to be given. The write replaces bytes 4
    // to 7 in place, and the file stays 12 bytes long.
    file.Write("\x24\0\0\0", 4);
    // Four back from the end of 12 bytes is position 8, where "WAVE" begins.
    EXPECT_EQ(file.Seek(-4, CFile::end), 8u);
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 4u);  // short at the end
    EXPECT_EQ(std::string(buffer, 4), "WAVE");

    // A sparse position past 4 GiB: 64-bit offsets all the way.
    const ULONGLONG far = 5ULL << 30;
    EXPECT_EQ(file.Seek(static_cast<LONGLONG>(far), CFile::begin), far);
    file.Write("x", 1);
    EXPECT_EQ(file.GetLength(), far + 1);
    file.Close();
    EXPECT_FALSE(file.IsOpen());

    // Create without modeNoTruncate empties; with it, keeps.
    ASSERT_TRUE(file.Open(L"\\my documents\\TEST.WAV", CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite));
    // The full length shows both that the contents were kept and that the capital spelling opened
    // the existing file.
    EXPECT_EQ(file.GetLength(), far + 1);
    file.Close();
    ASSERT_TRUE(file.Open(L"\\My Documents\\test.wav", CFile::modeCreate | CFile::modeWrite));
    EXPECT_EQ(file.GetLength(), 0u);
    file.Close();
    EXPECT_FALSE(Exists(Documents() + "/TEST.WAV"));  // one file, whatever the case

    CFile::Remove(L"\\My Documents\\test.wav");
    EXPECT_FALSE(Exists(Documents() + "/test.wav"));
}

// A new file never replaces one that is there; an exclusive open keeps out
// every other exclusive open, in this process or another, until it closes.
TEST(CFileTest, CreateNewAndExclusiveOpensKeepOthersOut)
{
    WriteFile(Documents() + "/memo.wav", "keep");
    CFile file, second;
    // The existing file differs in case, and must still count as there.
    EXPECT_FALSE(file.Open(L"\\My Documents\\MEMO.WAV", CFile::modeCreate | CFile::modeCreateNew | CFile::modeWrite));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(ReadFile(Documents() + "/memo.wav"), "keep");
    ASSERT_TRUE(file.Open(L"\\My Documents\\new.wav",
                          CFile::modeCreate | CFile::modeCreateNew | CFile::modeReadWrite | CFile::shareExclusive));
    // The two objects live in one process, so the refusal has to work between separate opens and
    // not just between processes.
    EXPECT_FALSE(second.Open(L"\\My Documents\\new.wav", CFile::modeReadWrite | CFile::shareExclusive));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(second.Open(L"\\My Documents\\new.wav", CFile::modeRead));  // readers are not kept out
    second.Close();
    file.Close();
    // Succeeds only because file was closed just before; the exclusive hold ends with the close.
    EXPECT_TRUE(second.Open(L"\\My Documents\\new.wav", CFile::modeReadWrite | CFile::shareExclusive));
    mkdir((Documents() + "/folder.wav").c_str(), 0755);
    EXPECT_FALSE(file.Open(L"\\My Documents\\folder.wav", CFile::modeRead));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

TEST(CFileTest, OpenFailsWithoutRaisingAndReportsWhy)
{
    struct Case {
        int line;
        const wchar_t* path;
        UINT flags;
        int cause;
    };
    mkdir((Documents() + "/folder.wav").c_str(), 0755);
    // A missing file and a missing folder have separate causes, and creating a file does not
    // create its folder. Opening a folder is reported here as accessDenied.
    const Case cases[] = {
        {__LINE__, L"\\My Documents\\missing.wav", CFile::modeRead, CFileException::fileNotFound},
        {__LINE__, L"\\My Documents\\No\\missing.wav", CFile::modeRead, CFileException::badPath},
        {__LINE__, L"\\My Documents\\No\\new.wav", CFile::modeCreate | CFile::modeWrite, CFileException::badPath},
        {__LINE__, L"\\My Documents\\folder.wav", CFile::modeRead, CFileException::accessDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CFile file;
        CFileException error;
        EXPECT_FALSE(file.Open(c.path, c.flags, &error));
        EXPECT_EQ(error.m_cause, c.cause);
        // The exception carries the device path as the caller gave it, not the host path it was
        // mapped to.
        EXPECT_EQ(error.m_strFileName, c.path);
        EXPECT_FALSE(file.IsOpen());
    }

    CFileException error(CFileException::fileNotFound, ERROR_FILE_NOT_FOUND, L"\\My Documents\\missing.wav");
    WCHAR text[256];
    ASSERT_TRUE(error.GetErrorMessage(text, 256));
    EXPECT_NE(std::wstring(text).find(L"\\My Documents\\missing.wav"), std::wstring::npos);
    ASSERT_TRUE(error.GetErrorMessage(text, 5));  // cut to the buffer
    // A buffer of 5 leaves room for 4 characters and the terminating zero.
    EXPECT_EQ(std::wstring(text).size(), 4u);

    // Remove raises, by pointer, as the class library does.
    bool raised = false;
    try {
        CFile::Remove(L"\\My Documents\\missing.wav");
    } catch (CException* e) {
        // An exception thrown by pointer is not released by the catch itself, so the handler has
        // to take it over.
        const OwnedException owned(e);
        raised = true;
        EXPECT_EQ(static_cast<CFileException*>(e)->m_cause, CFileException::fileNotFound);
    }
    EXPECT_TRUE(raised);
}

TEST_F(CardsFixture, WriteRaisesWhenTheVolumeIsFull)
{
    // 64 KiB hold at most four chunks of 16,384 bytes. The loop offers sixteen, so a write has to
    // fail well before it ends.
    SmallVolume card(m_card1, "64k");
    if (!card.Mounted())
        GTEST_SKIP() << "cannot mount a test volume here";
    CFile file;
    ASSERT_TRUE(file.Open(L"\\Storage Card\\full.wav", CFile::modeCreate | CFile::modeWrite));
    const std::string chunk(16384, 'z');
    // If no write raises, this start value stays and the final check fails.
    int cause = CFileException::none;
    try {
        for (int i = 0; i < 16; ++i)
            file.Write(chunk.data(), static_cast<UINT>(chunk.size()));
    } catch (CFileException* e) {
        const OwnedException owned(e);
        cause = e->m_cause;
    }
    EXPECT_EQ(cause, CFileException::diskFull);
}

}  // namespace
