/*
 * Cuts a recording down to a range of sample frames by writing that range to a second file and
 * then renaming this over the recording. CopyFrames builds a complete WAV file with its own
 * header, samples, foreign chunks and shifted marks, and can also be used alone. TrimWaveFile
 * calls it while holding the recording open, and the original's samples are never edited in place.
 * Until the rename, a cancel or an error costs only the part.
 */
#include "recorder/audio/WaveTrim.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/base/lasterror.h"
#include "platform/base/text.h"
#include "platform/files/cfile.h"
#include "platform/files/files.h"
#include "recorder/audio/Pcm.h"
#include "recorder/audio/WaveHeader.h"
#include "recorder/audio/WaveMarks.h"

namespace {

void RemovePart(const std::wstring& target) { DeleteFileW(target.c_str()); }

}  // namespace

// Returns false only when progress asks to stop; other failures raise. Progress is asked after
// each piece is written, so a refusal at 1.0 still discards the finished copy.
bool CopyFrames(const std::wstring& source, const std::wstring& target, ULONGLONG from, ULONGLONG to,
                const std::function<bool(double)>& progress)
{
    CFile in;
    CFileException error;
    if (!in.Open(source.c_str(), CFile::modeRead, &error))
        throw new CWaveIOException(CWaveIOException::cannotOpenFile, GetLastError(), source);
    CWaveHeader header;
    if (!header.Read(in))
        throw new CWaveIOException(CWaveIOException::cannotReadHeader, ERROR_SUCCESS, source);
    if (!IsIntegerPcm(header) || header.m_blockAlign == 0)
        throw new CWaveIOException(CWaveIOException::unsupportedFormat, ERROR_SUCCESS, source);
    const ULONGLONG frames = HeldDataSize(header, in.GetLength()) / header.m_blockAlign;
    // The order of the clamps keeps from <= to, so the subtractions below cannot wrap. With 1000
    // frames, a range of 1200 to 1500 becomes 1000 to 1000: no bytes, and the copy loop with its
    // division by bytes is skipped.
    to = std::min(to, frames);
    from = std::min(from, to);
    // A title and such after the samples go with the part.
    const std::string foreign = ForeignChunks(in, header);
    std::vector<WaveMark> marks;
    // Both ends count: for 100 to 300, a mark at 300 is kept and lands at 200, just past the last
    // sample.
    for (const WaveMark& mark : ReadMarks(in, header))
        if (mark.frame >= from && mark.frame <= to)
            marks.push_back({static_cast<DWORD>(mark.frame - from), mark.label});

    CFile out;
    if (!out.Open(target.c_str(), CFile::modeCreate | CFile::modeReadWrite, &error))
        throw new CWaveIOException(CWaveIOException::cannotCreateFile, GetLastError(), target);
    bool whole = false;
    try {
        CWaveHeader kept;
        kept.Build(header.m_sampleRate, header.m_bitsPerSample, header.m_channels, header.m_formatTag);
        kept.Write(out);
        const ULONGLONG bytes = (to - from) * header.m_blockAlign;
        in.Seek(static_cast<LONGLONG>(header.DataOffset() + from * header.m_blockAlign), CFile::begin);
        // Big pieces: the copy runs at the disk's speed.
        std::vector<char> buffer(std::size_t{1} << 20);
        // Whole frames only: with 6-byte frames, 1048576 becomes 1048572.
        buffer.resize(buffer.size() - buffer.size() % header.m_blockAlign);
        ULONGLONG done = 0;
        bool cancelled = false;
        while (done < bytes && !cancelled) {
            const UINT want = static_cast<UINT>(std::min<ULONGLONG>(buffer.size(), bytes - done));
            const UINT got = in.Read(buffer.data(), want);
            if (got == 0)
                break;
            out.Write(buffer.data(), got);
            done += got;
            cancelled = progress && !progress(static_cast<double>(done) / static_cast<double>(bytes));
        }
        if (!cancelled) {
            // Sized from done, not bytes, so a source that ends early still gets a header matching
            // what was copied.
            kept.PatchSizes(out, kept.DataOffset() + done);
            WriteTrailer(out, kept, foreign, marks);
            out.Flush();
            out.Close();
            whole = true;
        }
    } catch (CException*) {
        out.Abort();
        RemovePart(target);
        throw;
    }
    if (!whole) {
        out.Abort();
        RemovePart(target);
    }
    return whole;
}

// Rename cannot cross file systems, so the part has to share the recording's.
std::wstring TrimmedPartPath(const std::wstring& recordingPath) { return HiddenPathBeside(recordingPath, L".trim"); }

bool TrimWaveFile(const std::wstring& path, ULONGLONG from, ULONGLONG to, const std::function<bool(double)>& progress,
                  const std::function<DWORD()>& keepOriginal)
{
    // Held against a recording, or another trim, until the part is in place.
    CFile hold;
    if (!hold.Open(path.c_str(), CFile::modeRead | CFile::shareExclusive))
        throw new CWaveIOException(CWaveIOException::cannotOpenFile, GetLastError(), path);
    const std::wstring part = TrimmedPartPath(path);
    if (!CopyFrames(path, part, from, to, progress))
        return false;
    DWORD error = ERROR_SUCCESS;
    const std::string source = platform::HostPath(part, platform::PathUse::Existing, &error);
    const std::string target = source.empty() ? std::string() : platform::HostPath(path, platform::PathUse::Existing, &error);
    // Runs once the part is complete and before the rename replaces the original; any code but
    // ERROR_SUCCESS drops the part and is raised.
    if (!target.empty() && keepOriginal) {
        if (const DWORD kept = keepOriginal(); kept != ERROR_SUCCESS) {
            RemovePart(part);
            CFileException::ThrowOsError(static_cast<LONG>(kept), path.c_str());
        }
    }
    // An empty target means a path conversion failed and error is already set; errno is read only
    // when rename itself failed, and before RemovePart can change it.
    if (target.empty() || std::rename(source.c_str(), target.c_str()) != 0) {
        if (!target.empty())
            error = platform::Win32ErrorFromErrno(errno);
        RemovePart(part);
        CFileException::ThrowOsError(static_cast<LONG>(error), path.c_str());
    }
    // The new name lasts a crash once the folder is on the medium.
    const std::string folder = target.substr(0, target.find_last_of('/') + 1);
    // A bare file name has no slash: npos + 1 wraps to 0, folder is empty and "." is opened.
    if (const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return true;
}
