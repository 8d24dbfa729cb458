/*
 * Puts real WAV files, folders and links on the host and checks which rows the library makes of
 * them under their device paths. Most tests write files, scan into a Rows collector and compare
 * its paths, lengths and alarm marks. Others cover the names given to new recordings, the storage
 * card, and host names that a device path cannot express. The fixture makes the recording folders
 * before each of its tests; the storage tests call EnsureRecordingFolders themselves, because the
 * card has to be set up first. Environment, locale and stderr belong to the whole process, so the
 * tests that change them set them again afterwards.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/files/files.h"
#include "recorder/storage/RecordingFiles.h"
#include "recorder/storage/RecordingsLibrary.h"
#include "shared/registry/RegistryKey.h"
#include "tests/recorder/audio/AudioFixtures.h"
#include "tests/support/TestSupport.h"
#include "shared/registry/ProductKeys.h"

namespace {

// The rows as a list would get them, in the order they came.
class Rows : public RecordingRows {
public:
    // Returns the new row's index, which AddRecordingRow passes on: 0 for the first row in a fresh
    // collector.
    int AddRow(const RecordingRow& row) override
    {
        rows.push_back(row);
        return static_cast<int>(rows.size()) - 1;
    }
    // Sorted, because a folder's entries come in no fixed order; tests that care about the order
    // look at rows itself.
    std::vector<std::wstring> Paths() const
    {
        std::vector<std::wstring> paths;
        for (const RecordingRow& row : rows)
            paths.push_back(row.path);
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    std::vector<RecordingRow> rows;
};

// A canonical WAV file of that format holding dataBytes of silence.
void WriteWave(const std::wstring& devicePath, std::uint32_t rate, std::uint16_t channels, std::uint16_t bits,
               std::uint32_t dataBytes)
{
    // PathUse::Create resolves a path whose file does not exist yet. A failed ASSERT here leaves
    // only this helper, and the calling test goes on.
    const std::string host = platform::HostPath(devicePath, platform::PathUse::Create, nullptr);
    ASSERT_FALSE(host.empty()) << platform::ToUtf8(devicePath);
    parlex_test::WriteFile(host, audio_test::Wav(rate, channels, bits, std::string(dataBytes, '\0')));
}

const std::wstring kFolder = L"\\My Documents\\Parlex";

class RecordingsLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureRecordingFolders(); }
};

TEST_F(RecordingsLibraryTest, EachRowHasItsNameLengthPathAndTenths)
{
    // The stereo case has 44100 * 2 * 2 = 176400 bytes a second; 65 seconds and four times 17640
    // bytes (a tenth each) make 654 tenths, shown as 01:05. The quarter case has 1 Hz * 4 bits,
    // half a byte a second, which whole-number division turns into 0 and so "N/A".
    const struct {
        const wchar_t* name;
        std::uint32_t rate;
        std::uint16_t channels, bits;
        std::uint32_t data;
        const wchar_t* duration;
        LONG tenths;
    } cases[] = {
        {L"long.wav", 16000, 1, 16, 3200000, L"01:40", 1000},
        {L"short.wav", 16000, 1, 16, 100, L"00:00", 0},
        {L"stereo.wav", 44100, 2, 16, 176400 * 65 + 17640 * 4, L"01:05", 654},
        {L"nochannels.wav", 16000, 0, 16, 3200, L"N/A", 0},
        {L"nobits.wav", 16000, 1, 0, 3200, L"N/A", 0},
        {L"quarter.wav", 1, 1, 4, 3200, L"N/A", 0},
    };
    for (const auto& c : cases) {
        WriteWave(kFolder + L"\\" + c.name, c.rate, c.channels, c.bits, c.data);
        Rows rows;
        // A file with an unusable format still gets a row; only its length is unknown.
        EXPECT_EQ(AddRecordingRow(rows, kFolder + L"\\" + c.name), 0) << platform::ToUtf8(c.name);
        ASSERT_EQ(rows.rows.size(), 1u);
        const RecordingRow& row = rows.rows[0];
        EXPECT_EQ(row.name, c.name);
        EXPECT_EQ(row.path, kFolder + L"\\" + c.name);
        EXPECT_EQ(row.duration, c.duration) << platform::ToUtf8(c.name);
        EXPECT_EQ(row.tenths, c.tenths) << platform::ToUtf8(c.name);
        // Image 0 marks a row without an alarm; a row with one gets 1.
        EXPECT_EQ(row.image, 0);
    }
}

// A file cut short after its header is listed with the length it holds.
TEST_F(RecordingsLibraryTest, ACutFileShowsWhatItHoldsNotWhatItsHeaderCounts)
{
    // At 32000 bytes a second, 48001 held bytes are just over 1.5 seconds: 15 tenths and "00:01",
    // although the header counts 160000 bytes, or 5 seconds.
    const struct {
        int line;
        std::uint32_t held;      // bytes of samples in the file
        std::uint32_t counted;   // what the header says
        const wchar_t* duration;
        LONG tenths;
    } cases[] = {
        {__LINE__, 0, 160000, L"00:00", 0},
        {__LINE__, 48001, 160000, L"00:01", 15},
        {__LINE__, 160000, 160000, L"00:05", 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string bytes = audio_test::Wav(16000, 1, 16, std::string(c.held, '\0'));
        // In a canonical header the data size is the four bytes at offset 40, after 12 bytes of
        // RIFF header, 24 of format chunk and the 4 letters "data". Only the count changes; the
        // samples in the file stay as they are.
        bytes.replace(40, 4, audio_test::U32(c.counted));
        parlex_test::WriteFile(parlex_test::TestRoot() + "/documents/Parlex/cut.wav", bytes);
        Rows rows;
        ASSERT_EQ(AddRecordingRow(rows, kFolder + L"\\cut.wav"), 0);
        EXPECT_EQ(rows.rows[0].duration, c.duration);
        EXPECT_EQ(rows.rows[0].tenths, c.tenths);
    }
}

TEST_F(RecordingsLibraryTest, TheScanFindsWavFilesByNameAndSkipsWhatIsNoWavFile)
{
    // Both the name and the content decide. The last extension counts, in any case; fake.wav and
    // empty.wav have the name but no header, and song.mp3 has a proper header under the wrong
    // name.
    WriteWave(kFolder + L"\\notes.txt.wav", 8000, 1, 8, 800);
    WriteWave(kFolder + L"\\memo.WAV", 8000, 1, 8, 800);
    const std::string folder = platform::HostPath(kFolder, platform::PathUse::Existing, nullptr);
    parlex_test::WriteFile(folder + "/fake.wav", "this is no sound");
    parlex_test::WriteFile(folder + "/empty.wav", "");
    WriteWave(kFolder + L"\\song.mp3", 8000, 1, 8, 800);
    Rows rows;
    ScanFolder(rows, kFolder, FALSE);
    EXPECT_EQ(rows.Paths(), (std::vector<std::wstring>{kFolder + L"\\memo.WAV", kFolder + L"\\notes.txt.wav"}));
    // -1 tells the caller that no row was added, whether the file is not a WAV file or not there
    // at all.
    EXPECT_EQ(AddRecordingRow(rows, kFolder + L"\\fake.wav"), -1);
    EXPECT_EQ(AddRecordingRow(rows, kFolder + L"\\missing.wav"), -1);
}

TEST_F(RecordingsLibraryTest, SubfoldersAreScannedDepthFirstOnlyWhenAskedAndAlarmsMarkTheirRows)
{
    const std::wstring l1 = kFolder + L"\\Work", l2 = l1 + L"\\2026", l3 = l2 + L"\\December";
    for (const std::wstring& folder : {l1, l2, l3})
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    WriteWave(kFolder + L"\\a.wav", 8000, 1, 8, 800);
    WriteWave(l1 + L"\\b.wav", 8000, 1, 8, 800);
    WriteWave(l2 + L"\\a.wav", 8000, 1, 8, 800);  // the same name deeper
    WriteWave(l3 + L"\\d.wav", 8000, 1, 8, 800);
    {
        // The block closes the key before the scans look for alarms.
        RegistryKey alarm;
        ASSERT_EQ(alarm.Create(HKEY_CURRENT_USER, (std::wstring(kAlarmsKey) + L"\\100").c_str()), ERROR_SUCCESS);
        // The alarm spells the file in capitals while the disk has d.wav, so the mark on its row
        // proves that paths are matched without regard to case.
        alarm.SetString(L"FileName", (l3 + L"\\D.WAV").c_str());
    }

    Rows flat;
    ScanFolder(flat, kFolder, FALSE);
    EXPECT_EQ(flat.Paths(), std::vector<std::wstring>{kFolder + L"\\a.wav"});

    Rows deep;
    ScanFolder(deep, kFolder, TRUE);
    // This is sorted order, not scan order: capitals sort before small letters, so Work comes
    // before a.wav and December before the a.wav beside it.
    EXPECT_EQ(deep.Paths(), (std::vector<std::wstring>{kFolder + L"\\Work\\2026\\December\\d.wav",
                                                       kFolder + L"\\Work\\2026\\a.wav", kFolder + L"\\Work\\b.wav",
                                                       kFolder + L"\\a.wav"}));
    // Depth first: a folder's own recordings before its subfolders'.
    ASSERT_EQ(deep.rows.size(), 4u);
    // Each level holds one recording, so depth shows in the position: the top folder's row comes
    // first and the deepest one last.
    EXPECT_EQ(deep.rows[0].path, kFolder + L"\\a.wav");
    EXPECT_EQ(deep.rows[3].path, l3 + L"\\d.wav");
    for (const RecordingRow& row : deep.rows)
        EXPECT_EQ(row.image, row.name == L"d.wav" ? 1 : 0) << platform::ToUtf8(row.path);
}

// Links to folders are followed, but a folder already on the way down (a
// loop, a link to a folder above, "/") is never entered again.
TEST_F(RecordingsLibraryTest, LinkedFoldersAreScannedButNoFolderTwiceOnOnePath)
{
    const std::string parlex = parlex_test::TestRoot() + "/documents/Parlex";
    // Lies outside the documents, so its files can be reached only through the links.
    const std::string elsewhere = parlex_test::MakeTempFolder("synced");
    WriteWave(kFolder + L"\\top.wav", 8000, 1, 8, 800);
    struct Case {
        int line;
        std::vector<std::pair<std::string, std::string>> links;  // link below Parlex -> its target
        std::vector<std::wstring> deeper;                        // listed besides top.wav and sub\\inner.wav
    };
    // A relative target counts from the folder that holds the link: sub/up and self both lead to
    // Parlex, and documents leads to the test root above it. These lie on the way down to the
    // scanned folder, so they add no rows. In the last case the same folder hangs under two
    // sibling links and is listed under both, because the rule applies to one path down, not to
    // the whole scan.
    const Case cases[] = {
        {__LINE__, {{"sub/up", ".."}, {"self", "."}}, {}},
        {__LINE__, {{"root", "/"}}, {}},
        {__LINE__, {{"documents", "../.."}}, {}},  // the folder above the documents
        {__LINE__, {{"sub/synced", elsewhere}, {"sub/again", elsewhere}},  // one real folder on two paths
         {kFolder + L"\\sub\\again\\far.wav", kFolder + L"\\sub\\synced\\far.wav"}},
    };
    parlex_test::WriteFile(elsewhere + "/far.wav", audio_test::Wav(8000, 1, 8, std::string(800, '\0')));
    symlink(elsewhere.c_str(), (elsewhere + "/back").c_str());  // a loop inside the linked folder
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Clears the previous case's links. rm removes a symbolic link itself and does not follow
        // it, so the linked folder and "/" are left alone.
        std::system(("rm -rf '" + parlex + "/sub' '" + parlex + "/self' '" + parlex + "/root' '" + parlex +
                     "/documents'").c_str());
        // Must come after the removal and before the links, some of which are made inside sub.
        ASSERT_TRUE(CreateDirectoryW((kFolder + L"\\sub").c_str(), nullptr));
        WriteWave(kFolder + L"\\sub\\inner.wav", 8000, 1, 8, 800);
        for (const auto& [link, target] : c.links)
            ASSERT_EQ(symlink(target.c_str(), (parlex + "/" + link).c_str()), 0) << link;
        Rows rows;
        ScanFolder(rows, kFolder, TRUE);
        std::vector<std::wstring> expected = c.deeper;
        expected.push_back(kFolder + L"\\sub\\inner.wav");
        expected.push_back(kFolder + L"\\top.wav");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(rows.Paths(), expected);
    }
}

// The scan taken in pieces of any size gives the rows of the whole scan, in
// the same order, loops left out as there.
TEST_F(RecordingsLibraryTest, AScanInPiecesGivesTheWholeScansRows)
{
    const std::string parlex = parlex_test::TestRoot() + "/documents/Parlex";
    const std::wstring deep = kFolder + L"\\Pieces\\One\\Two";
    for (const std::wstring& folder : {kFolder + L"\\Pieces", kFolder + L"\\Pieces\\One", deep,
                                       kFolder + L"\\Pieces\\Other"})
        CreateDirectoryW(folder.c_str(), nullptr);
    for (int i = 0; i < 7; ++i) {
        WriteWave(kFolder + L"\\Pieces\\p" + std::to_wstring(i) + L".wav", 8000, 1, 8, 800);
        WriteWave(deep + L"\\d" + std::to_wstring(i) + L".wav", 8000, 1, 8, 800);
    }
    WriteWave(kFolder + L"\\Pieces\\Other\\o.wav", 8000, 1, 8, 800);
    // Leads from One up to Parlex, the folder above the one being scanned; it must add no rows in
    // any piece size.
    symlink("../..", (parlex + "/Pieces/One/up").c_str());
    for (const BOOL subfolders : {FALSE, TRUE}) {
        Rows whole;
        ScanFolder(whole, kFolder + L"\\Pieces", subfolders);
        // 7 recordings lie in Pieces, 7 in Two and 1 in Other, which makes 15 with subfolders and
        // 7 without.
        ASSERT_EQ(whole.rows.size(), subfolders ? 15u : 7u);
        for (const int piece : {1, 2, 5, 100}) {
            SCOPED_TRACE(piece);
            RecordingScan scan(kFolder + L"\\Pieces", subfolders);
            Rows pieces;
            int calls = 0;
            // Continue picks up where it stopped and returns false once the scan is done, so calls
            // leaves out the last call.
            while (scan.Continue(pieces, piece))
                ++calls;
            // Shows that the work really was split: 15 rows in pieces of 2 need at least 15 / 2 -
            // 1 = 6 calls that report more to come. For a piece of 100 the bound is -1 and always
            // holds.
            EXPECT_GE(calls, static_cast<int>(whole.rows.size()) / piece - 1);
            // Stops the test on a mismatch, as the loop below indexes both lists by the same
            // count.
            ASSERT_EQ(pieces.rows.size(), whole.rows.size());
            for (std::size_t i = 0; i < whole.rows.size(); ++i)
                EXPECT_EQ(pieces.rows[i].path, whole.rows[i].path) << i;
        }
    }
}

TEST_F(RecordingsLibraryTest, NewRecordingsAreNamedByTheMinuteInEnglishAndNeverReplaceOne)
{
    // Whatever language the user reads.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    // The name holds the minute, so the three names agree only if the clock does not pass into a
    // new minute between the calls; a few attempts allow for that.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::wstring first = MakeNewRecordingPath(kFolder);
        // Cuts off the folder, its backslash and the four characters of ".wav", hence the 5.
        const std::wstring stem = first.substr(kFolder.size() + 1, first.size() - kFolder.size() - 5);
        // The file has to exist before the next call: the number in brackets is chosen by what is
        // already in the folder.
        WriteWave(first, 8000, 1, 8, 0);
        const std::wstring second = MakeNewRecordingPath(kFolder);
        WriteWave(second, 8000, 1, 8, 0);
        const std::wstring third = MakeNewRecordingPath(kFolder);
        if (second.find(stem) == std::wstring::npos)
            continue;  // the minute turned between the calls
        EXPECT_EQ(second, kFolder + L"\\" + stem + L" (1).wav");
        EXPECT_EQ(third, kFolder + L"\\" + stem + L" (2).wav");
        // "2026 Dec 15 09-31"
        ASSERT_EQ(stem.size(), 17u) << platform::ToUtf8(stem);
        // In "2026 Dec 15 09-31" the month takes positions 5 to 7 and the dash between hour and
        // minute is at 14, of 17 characters in all.
        const std::wstring month = stem.substr(5, 3);
        const std::vector<std::wstring> english{L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                                L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
        EXPECT_NE(std::find(english.begin(), english.end(), month), english.end()) << platform::ToUtf8(stem);
        EXPECT_EQ(stem[14], L'-');
        // The locale holds for the whole process and would otherwise carry over into later tests.
        std::setlocale(LC_ALL, "C");
        return;
    }
    std::setlocale(LC_ALL, "C");
    FAIL() << "the minute kept turning";
}

TEST_F(RecordingsLibraryTest, PathsExistAsFilesOrFolders)
{
    WriteWave(kFolder + L"\\a.wav", 8000, 1, 8, 0);
    EXPECT_TRUE(PathExists(kFolder + L"\\a.wav"));
    // The file was written as a.wav: device paths are found whatever their capitals.
    EXPECT_TRUE(PathExists(kFolder + L"\\A.WAV"));
    EXPECT_TRUE(PathExists(kFolder));
    EXPECT_FALSE(PathExists(kFolder + L"\\b.wav"));
}

TEST(RecordingsStorageTest, WithoutACardOnlyTheStoreCounts)
{
    EXPECT_EQ(FindStorageCard(), L"");
    EXPECT_EQ(GetCardFreeKilobytes(), 0u);
    EXPECT_GT(GetStoreFreeKilobytes(), 0u);
    // The path looks like one on a card, but without a card there is no root to compare it with.
    EXPECT_FALSE(IsOnStorageCard(L"\\Storage Card\\Parlex\\a.wav"));
    EnsureRecordingFolders();
    EXPECT_TRUE(PathExists(L"\\My Documents\\Parlex"));
}

TEST(RecordingsStorageTest, ACardGivenByTheEnvironmentGetsItsFolderAndCountsAsTheCard)
{
    const std::string card = parlex_test::MakeTempFolder("card");
    const std::string second = parlex_test::MakeTempFolder("card2");
    // The variable lists host folders separated by colons; the first one becomes "\Storage Card"
    // on the device.
    setenv("PARLEX_STORAGE_CARDS", (card + ":" + second).c_str(), 1);
    EXPECT_EQ(FindStorageCard(), L"\\Storage Card");
    EnsureRecordingFolders();
    struct stat info{};
    EXPECT_EQ(stat((card + "/Parlex").c_str(), &info), 0);
    EXPECT_NE(stat((second + "/Parlex").c_str(), &info), 0);  // only the first card
    EXPECT_GT(GetCardFreeKilobytes(), 0u);
    // The comparison ignores capitals and does not ask for a backslash after the root; a path
    // shorter than the root, such as "\Storage", is not on the card.
    const struct {
        const wchar_t* path;
        bool onCard;
    } cases[] = {
        {L"\\Storage Card\\Parlex\\a.wav", true},
        {L"\\storage card2\\x.wav", true},  // compared by the card root's length
        {L"\\Storage", false},
        {L"\\My Documents\\Parlex\\a.wav", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsOnStorageCard(c.path), c.onCard) << platform::ToUtf8(c.path);
    setenv("PARLEX_STORAGE_CARDS", "", 1);
}

}  // namespace

namespace {

// Host names the device's paths cannot all reach: a file is listed under
// its own name and every command on its row acts on it alone, or it is left
// out and that is said once. Never does one file's row lead to another.
TEST_F(RecordingsLibraryTest, OddHostNamesAreListedAsThemselvesOrLeftOutAndSaid)
{
    const std::string folder = parlex_test::TestRoot() + "/documents/Parlex";
    // "\My Documents\Parlex\" takes 21 characters, so with this name the device path has 276, over
    // the limit of 260.
    const std::string longName = std::string(251, 'a') + ".wav";  // 255 bytes: the device path is too long
    // Each file has a length of its own, so a row's tenths tell which file was really read. That
    // matters most for "x/y.wav" and "x\y.wav", which would both become the device path x\y.wav.
    const struct {
        int line;
        std::string host;     // below the recordings folder
        int seconds;          // of 16 kHz mono audio
        bool listed;          // in the folder's own rows
    } files[] = {
        {__LINE__, "plain.wav", 1, true},
        {__LINE__, "x/y.wav", 2, false},          // in the subfolder x
        {__LINE__, "x\\y.wav", 3, false},         // the backslash is part of the name
        {__LINE__, "..\\..\\victim.wav", 4, false},
        {__LINE__, "new\nline.wav", 5, true},
        {__LINE__, longName, 6, false},
    };
    // The folder has to be there before x/y.wav can be written into it.
    mkdir((folder + "/x").c_str(), 0755);
    for (const auto& f : files)
        parlex_test::WriteFile(folder + "/" + f.host, audio_test::Wav(16000, 1, 16, std::string(f.seconds * 32000, '\1')));
    // Asks the host directly, without device paths, so the answer does not depend on the
    // translation under test. The names come back in the order of the table.
    const auto hostFilesThere = [&] {
        std::vector<std::string> there;
        for (const auto& f : files) {
            if (access((folder + "/" + f.host).c_str(), F_OK) == 0)
                there.push_back(f.host);
        }
        return there;
    };

    // Both scans run under one capture, so a message repeated by the second scan would be counted
    // below.
    testing::internal::CaptureStderr();
    Rows rows;
    ScanFolder(rows, kFolder, FALSE);
    Rows again;
    ScanFolder(again, kFolder, FALSE);
    const std::string said = testing::internal::GetCapturedStderr();
    std::vector<std::string> listed;
    for (const RecordingRow& row : rows.rows) {
        listed.push_back(platform::ToUtf8(row.name));
        // The row's length is its own file's.
        for (const auto& f : files) {
            if (platform::FromUtf8(f.host) == row.name) {
                SCOPED_TRACE(f.line);
                EXPECT_EQ(row.tenths, f.seconds * 10);
                EXPECT_EQ(row.path, kFolder + L"\\" + row.name);
            }
        }
    }
    std::sort(listed.begin(), listed.end());
    // A line break in a name is no obstacle: the device path can hold it and leads back to the
    // same file.
    EXPECT_EQ(listed, (std::vector<std::string>{"new\nline.wav", "plain.wav"}));
    EXPECT_EQ(again.rows.size(), rows.rows.size());
    for (const auto& f : files) {
        SCOPED_TRACE(f.line);
        // Counts each message by the file's host path; ++at moves past the start of a match so
        // that the search does not find it again.
        const std::size_t count = [&] {
            std::size_t n = 0;
            for (std::size_t at = 0; (at = said.find("/Parlex/" + f.host + "\" is not listed: ", at)) != std::string::npos; ++at)
                ++n;
            return n;
        }();
        // The condition covers both parts of the "or". x/y.wav is not in these rows, but nothing
        // is said about it: it lies in a subfolder that this scan was not asked to enter.
        EXPECT_EQ(count, f.listed || f.host == "x/y.wav" ? 0u : 1u) << said;
    }
    EXPECT_NE(said.find("x\\y.wav\" is not listed: its name holds \"\\\""), std::string::npos) << said;
    EXPECT_NE(said.find(longName + "\" is not listed: its path on the device would be 260 characters or longer"),
              std::string::npos)
        << said;

    // With its subfolders, x's memo is listed once, as itself.
    Rows deep;
    ScanFolder(deep, kFolder, TRUE);
    std::size_t ys = 0;
    for (const RecordingRow& row : deep.rows) {
        if (row.name == L"y.wav") {
            ++ys;
            EXPECT_EQ(row.path, kFolder + L"\\x\\y.wav");
            // 20 tenths are the 2 seconds of x/y.wav; the 3-second file with the backslash in its
            // name would give 30.
            EXPECT_EQ(row.tenths, 20);
        }
    }
    EXPECT_EQ(ys, 1u);

    // Renaming and deleting a listed row act on its file alone.
    const std::wstring odd = kFolder + L"\\" + platform::FromUtf8("new\nline.wav");
    const recordings::Rename renamed = recordings::RenameRecording(odd, L"line");
    ASSERT_EQ(renamed.error, ERROR_SUCCESS);
    // The 5 seconds of samples show that the renamed file is the one from the row, not another
    // that the name might have led to.
    EXPECT_EQ(parlex_test::ReadFile(folder + "/line.wav"), audio_test::Wav(16000, 1, 16, std::string(5 * 32000, '\1')));
    // line.wav is not in the table, so the renamed file simply drops out of the list while the
    // other five remain.
    EXPECT_EQ(hostFilesThere(), (std::vector<std::string>{"plain.wav", "x/y.wav", "x\\y.wav", "..\\..\\victim.wav", longName}));
    ASSERT_EQ(recordings::DeleteRecording(renamed.path), ERROR_SUCCESS);
    ASSERT_EQ(recordings::DeleteRecording(kFolder + L"\\plain.wav"), ERROR_SUCCESS);
    // The files left out of the listing must all survive the deletes, above all the one whose name
    // would climb out of the folder if its backslashes were read as separators.
    EXPECT_EQ(hostFilesThere(), (std::vector<std::string>{"x/y.wav", "x\\y.wav", "..\\..\\victim.wav", longName}));
}

}  // namespace
