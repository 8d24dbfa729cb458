// Faster playback with the pitch kept, through SoundTouch's time stretch.

#include <SoundTouch.h>

#include <vector>

#include "platform/audio/stream.h"

namespace platform::audio {

// The sample vector is kept between calls so that Process can refill it without allocating anew
// each time.
struct Stretcher::Impl {
    soundtouch::SoundTouch touch;
    int channels;
    int bits;
    std::vector<soundtouch::SAMPLETYPE> samples;
};

// Decode and Encode treat every depth other than 8 as 16 bits, so this check must pass before a
// format is given to the constructor.
bool Stretcher::Supports(const WAVEFORMATEX& format)
{
    return format.wFormatTag == WAVE_FORMAT_PCM && (format.wBitsPerSample == 8 || format.wBitsPerSample == 16);
}

Stretcher::Stretcher(const WAVEFORMATEX& format) : m_impl(std::make_unique<Impl>())
{
    m_impl->channels = format.nChannels;
    m_impl->bits = format.wBitsPerSample;
    m_impl->touch.setSampleRate(format.nSamplesPerSec);
    m_impl->touch.setChannels(format.nChannels);
    m_impl->touch.setTempo(1.0);
}

Stretcher::~Stretcher() = default;

void Stretcher::SetRate(double rate) { m_impl->touch.setTempo(rate); }

namespace {

// Samples as SoundTouch holds them, from and to the file's PCM.
void Decode(const char* in, std::size_t bytes, int bits, std::vector<soundtouch::SAMPLETYPE>& out)
{
    out.clear();
    if (bits == 8) {
        // Eight-bit PCM is unsigned with silence at 128: byte 0 becomes -1.0, 128 becomes 0 and
        // 255 becomes 127/128.
        for (std::size_t i = 0; i < bytes; ++i)
            out.push_back(static_cast<soundtouch::SAMPLETYPE>((static_cast<unsigned char>(in[i]) - 128) / 128.0));
    } else {
        for (std::size_t i = 0; i + 1 < bytes; i += 2) {
            // The low byte comes first, and the cast to 16 bits restores the sign: bytes 00 80
            // make 0x8000, which is -32768 and so -1.0.
            const auto v = static_cast<std::int16_t>(static_cast<unsigned char>(in[i]) |
                                                     (static_cast<unsigned char>(in[i + 1]) << 8));
            out.push_back(static_cast<soundtouch::SAMPLETYPE>(v / 32768.0));
        }
    }
}

void Encode(const soundtouch::SAMPLETYPE* samples, std::size_t count, int bits, std::string& out)
{
    for (std::size_t i = 0; i < count; ++i) {
        double v = samples[i];
        // Stretched samples can overshoot full scale, and without the clamp the casts below would
        // go out of range.
        v = v > 1 ? 1 : v < -1 ? -1 : v;
        if (bits == 8) {
            // The half rounds to nearest, since the sum stays positive: -1 gives 1, 0 gives 128
            // and 1 gives 255.
            out += static_cast<char>(static_cast<int>(v * 127.0 + 128.5));
        } else {
            const auto s = static_cast<std::int16_t>(v * 32767.0);
            out += static_cast<char>(s & 0xFF);
            out += static_cast<char>((s >> 8) & 0xFF);
        }
    }
}

void Drain(soundtouch::SoundTouch& touch, int channels, int bits, std::string& out)
{
    soundtouch::SAMPLETYPE block[4096];
    // SoundTouch counts a sample once for all channels, so a stereo block holds 2048 of them.
    const unsigned frames = 4096 / static_cast<unsigned>(channels);
    for (unsigned got; (got = touch.receiveSamples(block, frames)) > 0;)
        Encode(block, static_cast<std::size_t>(got) * channels, bits, out);
}

}  // namespace

void Stretcher::Process(const char* in, std::size_t bytes, std::string& out)
{
    Decode(in, bytes, m_impl->bits, m_impl->samples);
    const auto frames = static_cast<unsigned>(m_impl->samples.size() / m_impl->channels);
    if (frames)
        m_impl->touch.putSamples(m_impl->samples.data(), frames);
    // SoundTouch holds input back until it has enough to work on, so a call may add nothing to the
    // output.
    Drain(m_impl->touch, m_impl->channels, m_impl->bits, out);
}

void Stretcher::Flush(std::string& out)
{
    m_impl->touch.flush();
    Drain(m_impl->touch, m_impl->channels, m_impl->bits, out);
    // Clearing comes after the drain, which would otherwise lose the tail that flush pushed out.
    m_impl->touch.clear();
}

bool Stretcher::Holds() const { return m_impl->touch.numUnprocessedSamples() + m_impl->touch.numSamples() > 0; }

void Stretcher::Clear() { m_impl->touch.clear(); }

}  // namespace platform::audio
