// libFuzzer target: CWaveHeader::Read on any bytes never crashes, never
// loops, and when it succeeds leaves the file at the samples it found; the
// marks after them are read without a crash either, each within the
// samples, and the file stays where it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/base/text.h"
#include "recorder/audio/WaveHeader.h"
#include "recorder/audio/WaveMarks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const int fd = memfd_create("wave-header", 0);
    static const std::wstring path = platform::FromUtf8("/proc/self/fd/" + std::to_string(fd));
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    CFile file;
    if (!file.Open(path.c_str(), CFile::modeRead))
        std::abort();
    CWaveHeader header;
    try {
        if (header.Read(file)) {
            if (file.GetPosition() != header.DataOffset())
                std::abort();
            const DWORD frames = header.m_blockAlign ? header.m_dataSize / header.m_blockAlign : 0;
            for (const WaveMark& mark : ReadMarks(file, header))
                if (mark.frame > frames)
                    std::abort();
            if (file.GetPosition() != header.DataOffset())
                std::abort();
        }
    } catch (CException* e) {
        const OwnedException owned(e);  // a read error of the file itself: not expected here
        std::abort();
    }
    return 0;
}
