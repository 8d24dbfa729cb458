/*
 * Turns PCM samples into peaks of 0 to 1 of full scale, for live input and for whole files, both
 * through PcmPeak. CInputLevel::Feed gathers a block in plain fields of the feeding thread, and
 * FinishBlock publishes it in relaxed atomics, so readers get each value on its own, not a matched
 * set. ReadPeakEnvelope folds a file chunk by chunk into columns; CEnvelopeReader runs it on a
 * thread and sets m_ready once m_peaks is filled.
 */
#include "recorder/audio/SoundLevel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/audio/waveaudio.h"
#include "platform/files/cfile.h"
#include "recorder/audio/WaveHeader.h"

namespace {

// The largest magnitude of count signed little-endian samples of size bytes,
// read size bytes at a time into the top of an int (so 24 bits need no sign
// extension of their own), divided by full scale.
template <typename Sample, int size>
float SignedPeak(const BYTE* data, std::size_t count)
{
    // Lowest and highest apart, so the loop is one the compiler widens.
    Sample lo = 0, hi = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Sample s;
        if constexpr (size == sizeof(Sample)) {
            std::memcpy(&s, data + i * size, size);
        } else {
            // The three bytes fill the top of the word and the lowest byte stays 0: FF FF FF,
            // which is -1, becomes 0xFFFFFF00, or -256, and -256 / 2^31 equals -1 / 2^23.
            std::uint32_t bits = 0;
            std::memcpy(reinterpret_cast<BYTE*>(&bits) + (4 - size), data + i * size, size);
            s = static_cast<Sample>(bits);
        }
        lo = std::min(lo, s);
        hi = std::max(hi, s);
    }
    // -lo of the lowest sample does not fit the type: both as doubles.
    const double magnitude = std::max(static_cast<double>(hi), -static_cast<double>(lo));
    return static_cast<float>(magnitude / (static_cast<double>(std::numeric_limits<Sample>::max()) + 1));
}

constexpr std::size_t kEnvelopeChunk = 1 << 20;

}  // namespace

float PcmPeak(const BYTE* data, std::size_t bytes, WORD bitsPerSample)
{
    switch (bitsPerSample) {
    case 8: {
        // Silence is 128 in unsigned samples, so no data reads as 0; a byte of 0 gives 128 / 128 =
        // 1, and 255 gives 127 / 128.
        BYTE lo = 128, hi = 128;
        for (std::size_t i = 0; i < bytes; ++i) {
            lo = std::min(lo, data[i]);
            hi = std::max(hi, data[i]);
        }
        return static_cast<float>(std::max(hi - 128, 128 - lo)) / 128.0f;
    }
    case 16: return SignedPeak<std::int16_t, 2>(data, bytes / 2);
    case 24: return SignedPeak<std::int32_t, 3>(data, bytes / 3);
    case 32: return SignedPeak<std::int32_t, 4>(data, bytes / 4);
    default: return 0.0f;
    }
}

double PeakToDbfs(float peak)
{
    return peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak)) : -std::numeric_limits<double>::infinity();
}

void CInputLevel::Start(DWORD sampleRate, WORD channels, WORD bitsPerSample)
{
    m_sampleRate = sampleRate;
    m_bitsPerSample = bitsPerSample;
    // At least 1, because Feed divides by it.
    m_frameBytes = std::max<std::size_t>(1, static_cast<std::size_t>(channels) * ((bitsPerSample + 7) / 8));
    // A 25th of a second: 1920 frames at 48000 Hz. A block of 0 frames, from a rate below 25,
    // would keep Feed looping forever.
    m_blockFrames = std::max<std::size_t>(1, sampleRate / 25);
    m_blockFilled = 0;
    m_blockPeak = 0.0f;
    m_latest.store(0.0f, std::memory_order_relaxed);
    m_highest.store(0.0f, std::memory_order_relaxed);
    m_quietFrames.store(0, std::memory_order_relaxed);
}

void CInputLevel::Feed(const BYTE* data, std::size_t bytes)
{
    // Bytes past the last whole frame are dropped, not carried over, so each call has to begin on
    // a frame.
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
    // TakeHighestPeak may put 0 here after the load; the exchange then fails, reloads highest and
    // compares again, so this peak is kept for the next reading.
    while (peak > highest && !m_highest.compare_exchange_weak(highest, peak, std::memory_order_relaxed)) {
    }
    // One louder block starts the count again: 75 quiet blocks of 1920 frames are 144000 frames,
    // or 3000 ms at 48000 Hz.
    if (peak < kQuietPeak)
        m_quietFrames.fetch_add(m_blockFrames, std::memory_order_relaxed);
    else
        m_quietFrames.store(0, std::memory_order_relaxed);
    m_blockFilled = 0;
    m_blockPeak = 0.0f;
}

ULONGLONG CInputLevel::QuietMilliseconds() const
{
    return m_sampleRate ? m_quietFrames.load(std::memory_order_relaxed) * 1000 / m_sampleRate : 0;
}

std::vector<float> ReadPeakEnvelope(const std::wstring& path, int columns, const std::atomic<bool>& cancel)
{
    if (columns <= 0)
        return {};
    CFile file;
    if (!file.Open(path.c_str(), CFile::modeRead))
        return {};
    try {
        CWaveHeader header;
        if (!header.Read(file))
            return {};
        const WORD bits = header.m_bitsPerSample;
        const std::size_t frameBytes = static_cast<std::size_t>(header.m_channels) * (bits / 8);
        if (header.m_formatTag != WAVE_FORMAT_PCM || (bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
            frameBytes == 0)
            return {};
        const ULONGLONG frames = HeldDataSize(header, file.GetLength()) / frameBytes;
        const auto count = static_cast<ULONGLONG>(columns);
        // Column c holds the frames from c x frames / columns up to the next
        // column's first.
        const auto end = [&](ULONGLONG column) { return (column + 1) * frames / count; };
        std::vector<float> peaks(static_cast<std::size_t>(columns), 0.0f);
        const std::size_t chunkFrames = kEnvelopeChunk / frameBytes;
        const auto chunk = std::make_unique<BYTE[]>(chunkFrames * frameBytes);
        ULONGLONG at = 0;  // the first frame of the chunk
        ULONGLONG column = 0;
        while (at < frames && column < count) {
            if (cancel.load())
                return {};
            const auto want = static_cast<UINT>(std::min<ULONGLONG>(chunkFrames, frames - at) * frameBytes);
            const std::size_t got = file.Read(chunk.get(), want) / frameBytes;
            if (got == 0)
                break;
            for (std::size_t done = 0; done < got;) {
                // Passes columns that end at or before this frame, so take below is at least 1.
                // With 2 frames and 4 columns the ends are 0, 1, 1, 2, and columns 0 and 2 stay 0.
                while (column < count && end(column) <= at + done)
                    ++column;
                if (column == count)
                    break;
                const auto take = static_cast<std::size_t>(std::min<ULONGLONG>(got - done, end(column) - (at + done)));
                float& peak = peaks[static_cast<std::size_t>(column)];
                // A column may run across two chunks, so its peak is raised, not set.
                peak = std::max(peak, PcmPeak(chunk.get() + done * frameBytes, take * frameBytes, bits));
                done += take;
            }
            at += got;
        }
        return peaks;
    } catch (CException* e) {
        const OwnedException owned(e);
        return {};
    }
}

// m_thread is declared last in the class, so the flags and m_peaks exist before the thread starts.
// done must not destroy the reader, since the destructor would join the thread it runs on.
CEnvelopeReader::CEnvelopeReader(std::wstring path, int columns, std::function<void()> done)
    : m_thread([this, path = std::move(path), columns, done = std::move(done)] {
          std::vector<float> peaks = ReadPeakEnvelope(path, columns, m_cancel);
          if (m_cancel.load())
              return;
          m_peaks = std::move(peaks);
          // Set only after m_peaks is filled: a true m_ready is what lets another thread touch the
          // vector.
          m_ready.store(true);
          if (done)
              done();
      })
{
}

CEnvelopeReader::~CEnvelopeReader()
{
    // Set before the join, or the thread would read the whole file first; it looks at the flag
    // once a chunk.
    m_cancel.store(true);
    m_thread.join();
}

std::vector<float> CEnvelopeReader::TakePeaks()
{
    // The peaks are moved out, so a second call gets an empty vector.
    return m_ready.load() ? std::move(m_peaks) : std::vector<float>();
}
