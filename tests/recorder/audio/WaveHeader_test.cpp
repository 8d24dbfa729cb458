#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "recorder/audio/WaveHeader.h"
#include "tests/support/TestSupport.h"

namespace {

std::string U32(std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string U16(std::uint16_t v) { return std::string{char(v), char(v >> 8)}; }

// The 16 bytes of a PCM format chunk body.
std::string FormatBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits)
{
    const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
    return U16(tag) + U16(channels) + U32(rate) + U32(rate * align) + U16(align) + U16(bits);
}

const std::string kPcm16k = FormatBody(1, 1, 16000, 16);

std::string Chunk(const std::string& id, const std::string& body) { return id + U32(static_cast<std::uint32_t>(body.size())) + body; }

std::string Riff(const std::string& chunks, const char* riff = "RIFF", const char* wave = "WAVE")
{
    return std::string(riff) + U32(static_cast<std::uint32_t>(chunks.size() + 4)) + wave + chunks;
}

struct ReadResult {
    bool ok = false;
    CWaveHeader header;
    ULONGLONG position = 0;
};

ReadResult ReadBytes(const std::string& bytes)
{
    const std::string path = parlex_test::TestRoot() + "/header.wav";
    parlex_test::WriteFile(path, bytes);
    ReadResult result;
    CFile file;
    EXPECT_TRUE(file.Open(std::wstring(path.begin(), path.end()).c_str(), CFile::modeRead));
    result.ok = result.header.Read(file);
    result.position = file.GetPosition();
    return result;
}

TEST(WaveHeaderTest, ReadsTheHeadersOfTheFilesItMeets)
{
    const std::string samples(100, '\x11');
    struct Case {
        int line;
        std::string bytes;
        bool ok;
        ULONGLONG dataOffset;  // where the file stands after a good read
        DWORD dataSize;
    };
    const Case cases[] = {
        // The canonical header.
        {__LINE__, Riff(Chunk("fmt ", kPcm16k) + Chunk("data", samples)), true, 44, 100},
        // Ids in lower and mixed case; a format id in upper case.
        {__LINE__, Riff(Chunk("fmt ", kPcm16k) + Chunk("DATA", samples), "riff", "Wave"), true, 44, 100},
        {__LINE__, Riff(Chunk("FMT ", kPcm16k) + Chunk("data", samples)), true, 44, 100},
        // "fmt" followed by another byte than a space is no format chunk.
        {__LINE__, Riff(Chunk("fmtX", kPcm16k) + Chunk("data", samples)), false, 0, 0},
        // "ffmt ": the second f broke the match and is not looked at again...
        {__LINE__, Riff("f" + Chunk("fmt ", kPcm16k) + Chunk("data", samples)), false, 0, 0},
        // ...but a later format chunk is found.
        {__LINE__, Riff("ff" + Chunk("fmt ", kPcm16k) + Chunk("data", samples)), true, 46, 100},
        // The extended format chunk of 18 bytes.
        {__LINE__, Riff(Chunk("fmt ", kPcm16k + U16(0)) + Chunk("data", samples)), true, 46, 100},
        // A format size of 14: 16 bytes of fields are read, the walk starts 14
        // bytes after the size field, where "data" begins inside the fields.
        {__LINE__, Riff("fmt " + U32(14) + kPcm16k.substr(0, 14) + "data" + U32(100) + samples.substr(2)), true, 42, 100},
        // Other chunks between format and data are skipped by size + 8.
        {__LINE__, Riff(Chunk("fmt ", kPcm16k) + Chunk("LIST", std::string(26, 'i')) + Chunk("fact", U32(50)) + Chunk("data", samples)), true, 90, 100},
        // An odd chunk size: the walk takes no pad byte.
        {__LINE__, Riff(Chunk("fmt ", kPcm16k) + Chunk("junk", "abc") + Chunk("data", samples)), true, 55, 100},
        // No data chunk before the end; a short file; no RIFF.
        {__LINE__, Riff(Chunk("fmt ", kPcm16k) + Chunk("LIST", "abcd")), false, 0, 0},
        {__LINE__, "RIFF" + U32(4) + "WAV", false, 0, 0},
        {__LINE__, "RIFX" + U32(36) + "WAVE" + Chunk("fmt ", kPcm16k) + Chunk("data", ""), false, 0, 0},
        {__LINE__, "", false, 0, 0},
        // A chunk size that jumps far beyond the end fails, never loops.
        {__LINE__, Riff(Chunk("fmt ", kPcm16k) + "LIST" + U32(0xFFFFFFF8u) + Chunk("data", samples)), false, 0, 0},
        // A format size larger than the file.
        {__LINE__, Riff("fmt " + U32(0xFFFFFF00u) + kPcm16k + Chunk("data", samples)), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ReadResult r = ReadBytes(c.bytes);
        EXPECT_EQ(r.ok, c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(r.position, c.dataOffset);
        EXPECT_EQ(r.header.DataOffset(), c.dataOffset);
        EXPECT_EQ(r.header.m_dataSize, c.dataSize);
        EXPECT_EQ(r.header.m_sampleRate, 16000u);
        EXPECT_EQ(r.header.m_channels, 1);
        EXPECT_EQ(r.header.m_formatTag, 1);
        EXPECT_EQ(std::memcmp(r.header.m_formatId, "fmt ", 4), 0);  // only the format id is normalised
    }
}

TEST(WaveHeaderTest, KeepsIdsAsReadAndExtraFormatBytesInMemory)
{
    const ReadResult r = ReadBytes(Riff(Chunk("fmt ", kPcm16k + U16(0xBEEF)) + Chunk("Data", "xy"), "rIfF", "wAvE"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.header.m_riffId), 4), "rIfF");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.header.m_formType), 4), "wAvE");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.header.m_dataId), 4), "Data");
    ASSERT_EQ(r.header.m_extraFormatSize, 2u);
    EXPECT_EQ(r.header.m_extraFormat[0], 0xEF);
    EXPECT_EQ(r.header.m_formatSize, 18u);
}

TEST(WaveHeaderTest, WritesTheCanonicalPlaceholder)
{
    const std::string path = parlex_test::TestRoot() + "/placeholder.wav";
    CFile file;
    ASSERT_TRUE(file.Open(std::wstring(path.begin(), path.end()).c_str(), CFile::modeCreate | CFile::modeReadWrite));
    CWaveHeader header;
    header.Build(16000, 16, 1, 1);
    header.Write(file);
    file.Close();
    const unsigned char expected[44] = {0x52, 0x49, 0x46, 0x46, 0x00, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56,
                                        0x45, 0x66, 0x6D, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00,
                                        0x01, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x7D, 0x00, 0x00, 0x02,
                                        0x00, 0x10, 0x00, 0x64, 0x61, 0x74, 0x61, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(parlex_test::ReadFile(path), std::string(reinterpret_cast<const char*>(expected), 44));

    // One second of samples later, the sizes are patched to match.
    ASSERT_TRUE(file.Open(std::wstring(path.begin(), path.end()).c_str(), CFile::modeReadWrite));
    file.SeekToEnd();
    const std::string second(32000, '\0');
    file.Write(second.data(), 32000);
    header.PatchSizes(file, file.GetLength());
    file.Close();
    const ReadResult r = ReadBytes(parlex_test::ReadFile(path));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.header.m_riffSize, 32036u);
    EXPECT_EQ(r.header.m_dataSize, 32000u);
}

TEST(WaveHeaderTest, ExceptionMessagesFollowTheirCodes)
{
    struct Case {
        int code;
        const wchar_t* message;
    };
    const Case cases[] = {{0, L"No error."},           {1, L"Cannot open file."},
                          {2, L"Cannot create file."}, {3, L"Cannot open sound device."},
                          {4, L"Cannot read wav header."}, {5, L"Unsupported sound format."},
                          {6, L"Unknown error."},      {-1, L"Unknown error."}};
    for (const Case& c : cases) {
        CWaveIOException e(c.code);
        EXPECT_EQ(e.GetErrorText(), c.message) << c.code;
        EXPECT_EQ(e.GetCode(), c.code);
    }
    WCHAR small[5];
    UINT help = 77;
    CWaveIOException e(4);
    EXPECT_TRUE(e.GetErrorMessage(small, 5, &help));
    EXPECT_STREQ(small, L"Cann");
    EXPECT_EQ(help, 77u);  // left untouched
}

}  // namespace
