#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "recorder/audio/BufferPipeline.h"

namespace {

enum class Request { start, pause, resume, stop };

bool Ask(EngineRun& run, Request request, bool throws, int& acted)
{
    const auto act = [&] {
        ++acted;
        if (throws)
            throw std::runtime_error("the engine's part failed");
    };
    switch (request) {
    case Request::start: return run.Start(act);
    case Request::pause: return run.Pause(act);
    case Request::resume: return run.Resume(act);
    case Request::stop: return run.Stop(act);
    }
    return false;
}

// Brings a run to the state, by the moves a caller makes.
void Reach(EngineRun& run, int state)
{
    int acted = 0;
    if (state != kEngineStopped)
        Ask(run, Request::start, false, acted);
    if (state == kEnginePaused)
        Ask(run, Request::pause, false, acted);
}

// Every request in every state: the allowed moves do the engine's part and
// take their state, and wake the workers; the others do nothing. A part
// that throws leaves the state as it was, and the exception reaches the
// caller.
TEST(EngineRunTest, EachRequestMovesFromItsStatesOnlyAndAFailedPartMovesNothing)
{
    const int none = -1;  // refused
    const struct {
        int line;
        int from;
        Request request;
        int to;
    } cases[] = {
        {__LINE__, kEngineStopped, Request::start, kEngineRunning},
        {__LINE__, kEngineStopped, Request::pause, none},
        {__LINE__, kEngineStopped, Request::resume, none},
        {__LINE__, kEngineStopped, Request::stop, none},
        {__LINE__, kEngineRunning, Request::start, none},
        {__LINE__, kEngineRunning, Request::pause, kEnginePaused},
        {__LINE__, kEngineRunning, Request::resume, none},
        {__LINE__, kEngineRunning, Request::stop, kEngineStopped},
        {__LINE__, kEnginePaused, Request::start, none},
        {__LINE__, kEnginePaused, Request::pause, none},
        {__LINE__, kEnginePaused, Request::resume, kEngineRunning},
        {__LINE__, kEnginePaused, Request::stop, kEngineStopped},
    };
    for (const auto& c : cases) {
        for (const bool throws : {false, true}) {
            SCOPED_TRACE(std::to_string(c.line) + (throws ? " throwing" : ""));
            EngineRun run;
            Reach(run, c.from);
            ASSERT_EQ(run.State(), c.from);
            const std::uint64_t seen = run.Events().Seen();
            int acted = 0;
            bool moved = false, thrown = false;
            try {
                moved = Ask(run, c.request, throws, acted);
            } catch (const std::runtime_error&) {
                thrown = true;
            }
            const bool allowed = c.to != none;
            EXPECT_EQ(acted, allowed ? 1 : 0);
            EXPECT_EQ(thrown, allowed && throws);
            EXPECT_EQ(moved, allowed && !throws);
            EXPECT_EQ(run.State(), allowed && !throws ? c.to : c.from);
            // The worker is woken by a move, and only by one.
            EXPECT_EQ(run.Events().Seen() != seen, moved);
        }
    }
}

}  // namespace
