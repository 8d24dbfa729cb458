// The level of the sound a recording captures while it captures it, and
// when its silence is called out.
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/base/wintypes.h"

// Below this peak (-60 dBFS) the input counts as silent.
inline constexpr float kQuietPeak = 0.001f;
// How long the input has to stay silent before it is called out.
inline constexpr DWORD kQuietSecondsToTell = 3;

// What is said when the input stays silent, and what to check.
inline constexpr wchar_t kNoSoundNotice[] = L"No sound from the microphone";
inline constexpr wchar_t kNoSoundHint[] = L"Check the input chosen in the desktop's sound settings, and its volume.";

// The level of the sound a recording captures, in blocks of 40 ms: the
// peak of the latest block, the highest peak since a reader last took it,
// and how long the input has been silent. One thread feeds it (the
// recorder's writer); any thread reads.
class CInputLevel {
public:
    // A new run at that format: nothing heard yet.
    void Start(DWORD sampleRate, WORD channels, WORD bitsPerSample);
    // Captured samples, in the order captured.
    void Feed(const BYTE* data, std::size_t bytes);

    // The peak of the latest whole 40 ms (0 until one was heard).
    float LatestPeak() const { return m_latest.load(std::memory_order_relaxed); }
    // The highest block peak since the last call: a peak between two
    // readings is not missed.
    float TakeHighestPeak() { return m_highest.exchange(0.0f, std::memory_order_relaxed); }
    // Milliseconds of captured audio since the input last rose to -60 dBFS
    // (from the start when it never did).
    ULONGLONG QuietMilliseconds() const;
    bool IsSilent() const { return QuietMilliseconds() >= kQuietSecondsToTell * 1000ull; }

private:
    void FinishBlock();

    DWORD m_sampleRate = 0;
    WORD m_bitsPerSample = 16;
    std::size_t m_frameBytes = 2;
    std::size_t m_blockFrames = 1;
    // The block being heard: the feeding thread's alone.
    std::size_t m_blockFilled = 0;
    float m_blockPeak = 0.0f;
    std::atomic<float> m_latest{0.0f};
    std::atomic<float> m_highest{0.0f};
    std::atomic<ULONGLONG> m_quietFrames{0};
};
