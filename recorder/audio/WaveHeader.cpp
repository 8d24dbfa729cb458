/*
 * Parses, builds, writes and patches the header of a WAV file, and works out how many of the
 * sample bytes it counts are there. Read goes through HeaderReader, which buffers the file, and
 * notes where the data size and the samples stand; Build sets the same two offsets for the 44
 * bytes that Write lays out. PatchSizes and the two length functions rely on these offsets, so
 * Read or Build comes first. CWaveIOException turns a code into a fixed message.
 */
#include "recorder/audio/WaveHeader.h"

#include <cstring>
#include <cwchar>

namespace {

// Reads a file through a small buffer, so the byte-by-byte search for the
// format chunk costs no system call per byte.
class HeaderReader {
public:
    explicit HeaderReader(CFile& file) : m_file(file), m_position(file.GetPosition()) {}

    // Fills out with n bytes; false when the file ends first.
    bool Take(void* out, UINT n)
    {
        auto* dst = static_cast<BYTE*>(out);
        while (n > 0) {
            if (m_next == m_end && !Refill())
                return false;
            const UINT k = std::min(n, m_end - m_next);
            std::memcpy(dst, m_buffer + m_next, k);
            m_next += k;
            dst += k;
            n -= k;
            m_position += k;
        }
        return true;
    }

    ULONGLONG Position() const { return m_position; }

    void SeekTo(ULONGLONG position)
    {
        // Where the buffer's first byte stands in the file. A target within the buffer, or just at
        // its end, moves only m_next; at the end the next Take refills.
        const ULONGLONG bufferStart = m_position - m_next;
        if (position >= bufferStart && position <= bufferStart + m_end) {
            m_next = static_cast<UINT>(position - bufferStart);
        } else {
            m_next = m_end = 0;
            m_file.Seek(static_cast<LONGLONG>(position), CFile::begin);
        }
        m_position = position;
    }

    // Leaves the file itself where the reading stands.
    void Settle() { m_file.Seek(static_cast<LONGLONG>(m_position), CFile::begin); }

private:
    bool Refill()
    {
        if (m_position > static_cast<ULONGLONG>(INT64_MAX))
            return false;
        m_file.Seek(static_cast<LONGLONG>(m_position), CFile::begin);
        m_next = 0;
        m_end = m_file.Read(m_buffer, sizeof m_buffer);
        return m_end > 0;
    }

    CFile& m_file;
    BYTE m_buffer[512];
    UINT m_next = 0;
    UINT m_end = 0;
    // The file offset of the next byte Take gives, which is m_buffer[m_next]; the file's own
    // position runs ahead to the buffer's end.
    ULONGLONG m_position;
};

// Letter case in the file is ignored, so expected must be given in lower case: "DATA" in the file
// matches "data", but nothing matches an expected "DATA".
bool SameId(const BYTE* id, const char* expected)
{
    for (int i = 0; i < 4; ++i) {
        BYTE c = id[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<BYTE>(c + 32);
        if (c != static_cast<BYTE>(expected[i]))
            return false;
    }
    return true;
}

// Builds the value from the highest byte down: 80 BB 00 00 gives 0xBB, then 0xBB80, which is
// 48000. The value is left alone when the file ends first.
template <typename T>
bool TakeLe(HeaderReader& in, T& value)
{
    BYTE bytes[sizeof(T)];
    if (!in.Take(bytes, sizeof bytes))
        return false;
    value = 0;
    for (int i = static_cast<int>(sizeof(T)) - 1; i >= 0; --i)
        value = static_cast<T>((value << 8) | bytes[i]);
    return true;
}

template <typename T>
BYTE* PutLe(BYTE* at, T value)
{
    for (std::size_t i = 0; i < sizeof(T); ++i)
        *at++ = static_cast<BYTE>(value >> (8 * i));
    return at;
}

}  // namespace

CWaveHeader::CWaveHeader()
    : m_riffSize(0), m_formatSize(16), m_formatTag(0), m_channels(0), m_sampleRate(0), m_avgBytesPerSec(0),
      m_blockAlign(0), m_bitsPerSample(0), m_dataSize(0), m_extraFormatSize(0)
{
    Reset();
}

void CWaveHeader::Reset()
{
    std::memcpy(m_riffId, "RIFF", 4);
    std::memcpy(m_formType, "WAVE", 4);
    std::memcpy(m_formatId, "fmt ", 4);
    std::memcpy(m_dataId, "data", 4);
    m_formatSize = 16;
    m_extraFormat.reset();
    m_extraFormatSize = 0;
}

void CWaveHeader::Build(DWORD sampleRate, WORD bitsPerSample, WORD channels, WORD formatTag)
{
    Reset();
    m_riffSize = 0;
    m_formatTag = formatTag;
    m_channels = channels;
    m_sampleRate = sampleRate;
    m_bitsPerSample = bitsPerSample;
    m_blockAlign = static_cast<WORD>(bitsPerSample * channels / 8);
    m_avgBytesPerSec = sampleRate * m_blockAlign;
    m_dataSize = 0;
    m_dataSizeOffset = 40;
    m_dataOffset = 44;
}

// False can come after some fields are already filled, so the header counts only when Read returns
// true.
bool CWaveHeader::Read(CFile& file)
{
    m_extraFormat.reset();
    m_extraFormatSize = 0;
    HeaderReader in(file);

    if (!in.Take(m_riffId, 4) || !SameId(m_riffId, "riff"))
        return false;
    if (!TakeLe(in, m_riffSize) || !in.Take(m_formType, 4) || !SameId(m_formType, "wave"))
        return false;

    // The first "fmt " after the form type, found byte by byte; a byte that
    // breaks a partial match is not looked at again as a possible "f".
    static const char kUpper[] = "FMT ";
    static const char kLower[] = "fmt ";
    for (int matched = 0; matched < 4;) {
        BYTE c;
        if (!in.Take(&c, 1))
            return false;
        const bool fits = matched == 3 ? c == ' ' : (c == kLower[matched] || c == kUpper[matched]);
        matched = fits ? matched + 1 : 0;
    }
    std::memcpy(m_formatId, "fmt ", 4);
    if (!TakeLe(in, m_formatSize))
        return false;
    const ULONGLONG formatBody = in.Position();
    if (!TakeLe(in, m_formatTag) || !TakeLe(in, m_channels) || !TakeLe(in, m_sampleRate) ||
        !TakeLe(in, m_avgBytesPerSec) || !TakeLe(in, m_blockAlign) || !TakeLe(in, m_bitsPerSample))
        return false;
    if (m_formatSize > 16) {
        const DWORD extra = m_formatSize - 16;
        // A size the file cannot hold is refused before anything is allocated.
        if (extra > file.GetLength())
            return false;
        m_extraFormat = std::make_unique<BYTE[]>(extra);
        m_extraFormatSize = extra;
        if (!in.Take(m_extraFormat.get(), extra))
            return false;
    }

    // Chunk by chunk to "data"; 64-bit arithmetic keeps every step forward.
    ULONGLONG chunk = formatBody + m_formatSize;
    // Each turn goes at least 8 bytes on, and a chunk size that points past the end makes the next
    // Take fail, so the loop ends.
    for (;;) {
        in.SeekTo(chunk);
        if (!in.Take(m_dataId, 4) || !TakeLe(in, m_dataSize))
            return false;
        if (SameId(m_dataId, "data"))
            break;
        chunk += static_cast<ULONGLONG>(m_dataSize) + 8;
    }
    // chunk is where the "data" id stands. A 16-byte format chunk right after the form type and
    // right before the data gives 36, so 40 and 44; one of 18 bytes gives 38, so 42 and 46.
    m_dataSizeOffset = chunk + 4;
    m_dataOffset = chunk + 8;
    // The buffer has read ahead of the samples; the caller expects the file at the first one.
    in.Settle();
    return true;
}

void CWaveHeader::Write(CFile& file)
{
    // Extra format bytes that Read kept are not written, so the size must say 16 again.
    m_formatSize = 16;
    BYTE bytes[44];
    BYTE* at = bytes;
    std::memcpy(at, m_riffId, 4);
    at = PutLe(at + 4, m_riffSize);
    std::memcpy(at, m_formType, 4);
    std::memcpy(at + 4, m_formatId, 4);
    at = PutLe(at + 8, m_formatSize);
    at = PutLe(at, m_formatTag);
    at = PutLe(at, m_channels);
    at = PutLe(at, m_sampleRate);
    at = PutLe(at, m_avgBytesPerSec);
    at = PutLe(at, m_blockAlign);
    at = PutLe(at, m_bitsPerSample);
    std::memcpy(at, m_dataId, 4);
    PutLe(at + 4, m_dataSize);
    file.Write(bytes, sizeof bytes);
}

void CWaveHeader::PatchSizes(CFile& file, ULONGLONG fileLength)
{
    // The RIFF size leaves out the id and the size field before it: 192044 bytes with the samples
    // at 44 give 192036 and 192000. The samples must run to the file's end, and fileLength must be
    // at least m_dataOffset.
    m_riffSize = static_cast<DWORD>(fileLength - 8);
    m_dataSize = static_cast<DWORD>(fileLength - m_dataOffset);
    BYTE size[4];
    PutLe(size, m_riffSize);
    file.Seek(4, CFile::begin);
    file.Write(size, 4);
    PutLe(size, m_dataSize);
    file.Seek(static_cast<LONGLONG>(m_dataSizeOffset), CFile::begin);
    file.Write(size, 4);
    file.SeekToEnd();
}

void CWaveHeader::PatchRiffSize(CFile& file, ULONGLONG fileLength)
{
    m_riffSize = static_cast<DWORD>(fileLength - 8);
    BYTE size[4];
    PutLe(size, m_riffSize);
    file.Seek(4, CFile::begin);
    file.Write(size, 4);
    file.SeekToEnd();
}

DWORD HeldDataSize(const CWaveHeader& header, ULONGLONG fileLength)
{
    const ULONGLONG offset = header.DataOffset();
    if (fileLength >= offset + header.m_dataSize)
        return header.m_dataSize;
    // With 4-byte frames from offset 44 and a file of 1051 bytes, 1007 are there and 1004 count.
    // Here held is below m_dataSize, so it fits a DWORD.
    ULONGLONG held = fileLength > offset ? fileLength - offset : 0;
    // 0 cannot divide, and 1 leaves nothing to round.
    if (header.m_blockAlign > 1)
        held -= held % header.m_blockAlign;
    return static_cast<DWORD>(held);
}

ULONGLONG WholeFramesEnd(const CWaveHeader& header, ULONGLONG fileLength)
{
    const ULONGLONG offset = header.DataOffset();
    // Here there is nothing to round; otherwise 1051 bytes with 4-byte frames from offset 44 give
    // 1048.
    if (fileLength <= offset || header.m_blockAlign <= 1)
        return fileLength;
    return fileLength - (fileLength - offset) % header.m_blockAlign;
}

CWaveIOException::CWaveIOException(int code, DWORD osError, std::wstring path)
    : m_code(code), m_osError(osError), m_path(std::move(path))
{
    switch (code) {
    case noError: m_message = L"No error."; break;
    case cannotOpenFile: m_message = L"Cannot open file."; break;
    case cannotCreateFile: m_message = L"Cannot create file."; break;
    case cannotOpenDevice: m_message = L"Cannot open sound device."; break;
    case cannotReadHeader: m_message = L"Cannot read wav header."; break;
    case unsupportedFormat: m_message = L"Unsupported sound format."; break;
    default: m_message = L"Unknown error."; break;
    }
}

BOOL CWaveIOException::GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* /*pnHelpContext*/) const
{
    if (lpszError && nMaxError > 0) {
        // One place is kept for the terminator, so a longer message is cut: room for 10 takes 9
        // characters.
        const std::size_t n = std::min<std::size_t>(std::wcslen(m_message), nMaxError - 1);
        std::wmemcpy(lpszError, m_message, n);
        lpszError[n] = L'\0';
    }
    return TRUE;
}
