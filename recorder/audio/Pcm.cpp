#include "recorder/audio/Pcm.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/audio/waveaudio.h"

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

}  // namespace

bool IsIntegerPcm(const CWaveHeader& header)
{
    const WORD bits = header.m_bitsPerSample;
    return header.m_formatTag == WAVE_FORMAT_PCM && (bits == 8 || bits == 16 || bits == 24 || bits == 32) &&
           header.m_channels >= 1;
}

std::size_t FrameBytes(const CWaveHeader& header)
{
    return static_cast<std::size_t>(header.m_channels) * (header.m_bitsPerSample / 8);
}

DWORD BytesPerSecond(const CWaveHeader& header)
{
    return static_cast<DWORD>(FrameBytes(header)) * header.m_sampleRate;
}

float SampleAt(const BYTE* at, WORD bitsPerSample)
{
    switch (bitsPerSample) {
    case 8: return (static_cast<float>(at[0]) - 128.0f) / 128.0f;
    case 16: {
        std::int16_t s;
        std::memcpy(&s, at, 2);
        return static_cast<float>(s) / 32768.0f;
    }
    case 24: {
        std::uint32_t bitsUp = 0;
        std::memcpy(reinterpret_cast<BYTE*>(&bitsUp) + 1, at, 3);
        return static_cast<float>(static_cast<std::int32_t>(bitsUp)) / 2147483648.0f;
    }
    default: {
        std::int32_t s;
        std::memcpy(&s, at, 4);
        return static_cast<float>(s) / 2147483648.0f;
    }
    }
}

float PcmPeak(const BYTE* data, std::size_t bytes, WORD bitsPerSample)
{
    switch (bitsPerSample) {
    case 8: {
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
