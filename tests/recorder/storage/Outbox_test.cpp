// The copies made to be sent: a folder of its own for each, in the user's
// cache, and those older than a day removed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <set>

#include "platform/base/text.h"
#include "recorder/storage/Outbox.h"
#include "tests/support/TestSupport.h"

namespace {

// The copies are the user's memos: each folder made on the way to them,
// the cache folder itself included when it is missing, is the user's alone.
TEST(OutboxTest, TheFoldersMadeForTheCopiesAreTheUsersAlone)
{
    const std::string home = parlex_test::MakeTempFolder("home");
    const char* const before = getenv("HOME");
    const std::string homeBefore = before ? before : "";
    std::string folder;
    {
        parlex_test::ScopedEnvironment environment;
        environment.Set("HOME", home);
        environment.Unset("XDG_CACHE_HOME");
        folder = platform::ToUtf8(outbox::NewCopyFolder());
    }
    EXPECT_EQ(getenv("HOME") ? getenv("HOME") : "", homeBefore);
    ASSERT_EQ(folder.rfind(home + "/.cache/parlex/outbox/", 0), 0u) << folder;
    for (const std::string& made : {home + "/.cache", home + "/.cache/parlex", home + "/.cache/parlex/outbox", folder}) {
        struct stat st{};
        ASSERT_EQ(stat(made.c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
}

TEST(OutboxTest, EachCopyHasAFolderOfItsOwnAndOldOnesGo)
{
    const std::string cache = parlex_test::MakeTempFolder("cache");
    parlex_test::ScopedEnvironment environment;
    environment.Set("XDG_CACHE_HOME", cache);
    std::set<std::string> folders;
    for (int i = 0; i < 3; ++i) {
        const std::string folder = platform::ToUtf8(outbox::NewCopyFolder());
        ASSERT_EQ(folder.rfind(cache + "/parlex/outbox/", 0), 0u) << folder;
        struct stat st{};
        EXPECT_TRUE(stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << folder;
        folders.insert(folder);
    }
    EXPECT_EQ(folders.size(), 3u);

    // One a day and an hour old, with a copy in it; the others fresh.
    const std::string old = *folders.begin();
    parlex_test::WriteFile(old + "/memo.opus", "OggS");
    const utimbuf dayAgo{std::time(nullptr) - 25 * 3600, std::time(nullptr) - 25 * 3600};
    ASSERT_EQ(utime(old.c_str(), &dayAgo), 0);
    EXPECT_EQ(outbox::RemoveOldCopies(), 1);
    EXPECT_NE(access(old.c_str(), F_OK), 0);
    for (const std::string& folder : folders) {
        if (folder != old) {
            EXPECT_EQ(access(folder.c_str(), F_OK), 0) << folder;
        }
    }

    // No cache folder to be found: nothing made, nothing removed.
    environment.Set("XDG_CACHE_HOME", "relative");
    environment.Unset("HOME");
    EXPECT_TRUE(outbox::NewCopyFolder().empty());
    EXPECT_EQ(outbox::RemoveOldCopies(), 0);
}

// The copy sent is a whole Opus file named after the memo, in a folder of
// its own; a memo that cannot be made smaller leaves nothing behind.
TEST(OutboxTest, ACopyToSendIsTheMemoInOpusOrNothing)
{
    const std::string cache = parlex_test::MakeTempFolder("send-cache");
    parlex_test::ScopedEnvironment environment;
    environment.Set("XDG_CACHE_HOME", cache);
    const std::string memo = cache + "/memo.wav";
    parlex_test::RunShell("sox -n -r 16000 -b 16 -c 1 '" + memo + "' synth 1 sine 440 vol 0.5");
    double lastShare = -1;
    const outbox::CopyToSend copy =
        outbox::MakeCopyToSend(platform::FromUtf8(memo), L"call mom", [&](double share) {
            lastShare = share;
            return true;
        });
    ASSERT_FALSE(copy.path.empty()) << platform::ToUtf8(copy.failure);
    const std::string path = platform::ToUtf8(copy.path);
    EXPECT_EQ(path.rfind(cache + "/parlex/outbox/", 0), 0u) << path;
    EXPECT_EQ(path.substr(path.rfind('/')), "/call mom.opus");
    EXPECT_EQ(parlex_test::ReadFile(path).substr(0, 4), "OggS");
    EXPECT_GE(lastShare, 0.0);

    parlex_test::WriteFile(cache + "/text.wav", "not a wave file");
    const outbox::CopyToSend none = outbox::MakeCopyToSend(platform::FromUtf8(cache + "/text.wav"), L"text");
    EXPECT_TRUE(none.path.empty());
    EXPECT_FALSE(none.failure.empty());
    // Only the first copy's folder is there.
    EXPECT_EQ(parlex_test::ListFolder(cache + "/parlex/outbox").size(), 1u);
}

}  // namespace
