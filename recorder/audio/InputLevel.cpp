/*
 * Cuts captured PCM into blocks of a 25th of a second and publishes each block's peak through
 * relaxed atomics, so readers need no lock. Start sets the frame and block sizes that Feed counts
 * by; Feed carries an unfinished block over to its next call.
 */
#include "recorder/audio/InputLevel.h"

#include <algorithm>

#include "recorder/audio/Pcm.h"

void CInputLevel::Start(DWORD sampleRate, WORD channels, WORD bitsPerSample)
{
    m_sampleRate = sampleRate;
    m_bitsPerSample = bitsPerSample;
    m_frameBytes = std::max<std::size_t>(1, static_cast<std::size_t>(channels) * ((bitsPerSample + 7) / 8));
    m_blockFrames = std::max<std::size_t>(1, sampleRate / 25);
    m_blockFilled = 0;
    m_blockPeak = 0.0f;
    m_latest.store(0.0f, std::memory_order_relaxed);
    m_highest.store(0.0f, std::memory_order_relaxed);
    m_quietFrames.store(0, std::memory_order_relaxed);
}

void CInputLevel::Feed(const BYTE* data, std::size_t bytes)
{
    // Bytes past the last whole frame are dropped, not kept for the next call.
    std::size_t frames = bytes / m_frameBytes;
    while (frames > 0) {
        const std::size_t take = std::min(frames, m_blockFrames - m_blockFilled);
        m_blockPeak = std::max(m_blockPeak, PcmPeak(data, take * m_frameBytes, m_bitsPerSample));
        data += take * m_frameBytes;
        frames -= take;
        m_blockFilled += take;
        if (m_blockFilled == m_blockFrames)
            FinishBlock();
    }
}

void CInputLevel::FinishBlock()
{
    const float peak = m_blockPeak;
    m_latest.store(peak, std::memory_order_relaxed);
    float highest = m_highest.load(std::memory_order_relaxed);
    // A reader may reset the value to 0 in between: a failed exchange reloads it and the
    // comparison is made again.
    while (peak > highest && !m_highest.compare_exchange_weak(highest, peak, std::memory_order_relaxed)) {
    }
    if (peak < kQuietPeak)
        m_quietFrames.fetch_add(m_blockFrames, std::memory_order_relaxed);
    else
        m_quietFrames.store(0, std::memory_order_relaxed);
    m_blockFilled = 0;
    m_blockPeak = 0.0f;
}

ULONGLONG CInputLevel::QuietMilliseconds() const
{
    // Grows by whole blocks: at 8000 Hz, 320 quiet frames add 40 ms.
    return m_sampleRate ? m_quietFrames.load(std::memory_order_relaxed) * 1000 / m_sampleRate : 0;
}
