// The devices' running counts, shared by the back-ends.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform::audio {

struct Counters {
    std::atomic<std::uint64_t> captured{0};
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<std::uint64_t> played{0};
    std::atomic<std::uint64_t> xruns{0};
};
Counters& TheCounters();

}  // namespace platform::audio
