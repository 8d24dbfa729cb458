// Signals and files for the engine tests: noise whose every short window is
// unique, so a recording can be located in its source sample by sample.
#pragma once

#include "tests/support/TestSupport.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/base/text.h"
#include "platform/base/exception.h"

namespace audio_test {

inline std::string U32(std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
inline std::string U16(std::uint16_t v) { return std::string{char(v), char(v >> 8)}; }
inline std::uint32_t Le32(const std::string& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

inline std::string Noise(std::size_t bytes, std::uint32_t seed)
{
    std::string out(bytes, '\0');
    for (char& c : out) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

// A canonical WAV file around the given sample bytes.
inline std::string Wav(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits, const std::string& samples,
                       std::uint16_t tag = 1)
{
    const auto align = static_cast<std::uint16_t>(channels * bits / 8);
    return "RIFF" + U32(static_cast<std::uint32_t>(36 + samples.size())) + "WAVEfmt " + U32(16) + U16(tag) +
           U16(channels) + U32(rate) + U32(rate * align) + U16(align) + U16(bits) + "data" +
           U32(static_cast<std::uint32_t>(samples.size())) + samples;
}

inline std::wstring Wide(const std::string& path) { return platform::FromUtf8(path); }

// How many leading bytes of data follow source (looped) without a break,
// from the offset where data's first bytes belong in it. The offset is found
// from data's first bytes that are not all alike, so data that begins in
// silence is placed by the sound that ends it, not by the source's first
// stretch of silence.
inline std::size_t ContiguousPrefix(const std::string& source, const std::string& data, std::size_t& offset)
{
    constexpr std::size_t kKey = 16;
    if (data.size() < kKey || source.size() < kKey)
        return 0;
    std::size_t key = 0;
    for (std::size_t change; (change = data.find_first_not_of(data[key], key)) != std::string::npos &&
                             change >= key + kKey;)
        key = change;  // the sound after the silence
    const std::string looped = source + source.substr(0, kKey);
    const std::size_t found = looped.find(data.substr(key, kKey));
    if (found == std::string::npos)
        return 0;
    offset = (found + source.size() - key % source.size()) % source.size();
    std::size_t n = 0;
    while (n < data.size() && data[n] == source[(offset + n) % source.size()])
        ++n;
    return n;
}

using parlex_test::WaitUntil;

// What an engine's constructor says of the file at path, written first
// (content, or wav where content is empty; nothing where content is null):
// its exception's text, empty when it opened the file.
template <typename Engine>
std::wstring RefusalOf(const std::string& path, const char* content, const std::string& wav)
{
    unlink(path.c_str());
    if (content)
        parlex_test::WriteFile(path, wav.empty() ? content : wav);
    try {
        Engine engine(platform::FromUtf8(path));
    } catch (CException* e) {
        const OwnedException owned(e);
        return e->GetErrorText();
    }
    return {};
}

}  // namespace audio_test
