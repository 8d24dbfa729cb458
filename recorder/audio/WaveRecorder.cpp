#include "recorder/audio/WaveRecorder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/base/lasterror.h"
#include "platform/base/mutex.h"
#include "recorder/audio/Pcm.h"
#include "platform/files/files.h"

namespace {

// The largest file whose RIFF and data sizes still fit in 32 bits.
constexpr ULONGLONG kLargestFile = 0xFFFFFFFFull;
// How long the disk may fall behind the input: a slow card's syncs of a
// second or two are absorbed, and the memory stays small (1.7 MB at the
// largest rate).
constexpr DWORD kSpoolSeconds = 10;
// A device buffer holds one device slice (40 ms): each comes back as soon
// as the device captured it, so the level follows the voice in steps of
// 40 ms. A second of them covers the worker's being kept from the CPU.
constexpr DWORD kBuffersPerSecond = 25;
constexpr int kCaptureBuffers = 25;
// The disk writer is woken once this much waits (and for the first
// samples), not for every buffer.
constexpr DWORD kWritesPerSecond = 2;
constexpr DeviceCalls<HWAVEIN> kInputCalls{&waveInGetNumDevs,     &waveInOpen,            &waveInPrepareHeader,
                                           &waveInAddBuffer,      &waveInUnprepareHeader, &waveInClose};

DWORD BufferBytes(const CWaveHeader& header)
{
    return header.m_sampleRate / kBuffersPerSecond * header.m_blockAlign;
}

}  // namespace

CWaveRecorder::CWaveRecorder(const std::wstring& path, DWORD sampleRate, WORD channels, WORD bitsPerSample)
    : m_input(kInputCalls), m_path(path), m_appendMode(false)
{
    m_header.Build(sampleRate, bitsPerSample, channels, WAVE_FORMAT_PCM);
    m_bufferSize = BufferBytes(m_header);
}

CWaveRecorder::CWaveRecorder(const std::wstring& path) : m_input(kInputCalls), m_path(path), m_appendMode(true)
{
    if (!m_file.Open(path.c_str(), CFile::modeRead))
        throw new CWaveIOException(CWaveIOException::cannotOpenFile, GetLastError(), path);
    if (!m_header.Read(m_file)) {
        m_file.Abort();
        throw new CWaveIOException(CWaveIOException::cannotReadHeader, ERROR_SUCCESS, path);
    }
    const bool chunkAfterData = HasChunkAfterData();
    const WaveTrailer trailer = chunkAfterData ? ReadTrailer(m_file, m_header) : WaveTrailer();
    m_file.Abort();
    // Samples appended after another chunk would turn that chunk into
    // audio; marks alone move after the new samples.
    if (m_header.m_formatTag != WAVE_FORMAT_PCM || (chunkAfterData && (!trailer.any || trailer.foreign)))
        throw new CWaveIOException(CWaveIOException::unsupportedFormat, ERROR_SUCCESS, path);
    m_bufferSize = BufferBytes(m_header);
}

CWaveRecorder::~CWaveRecorder()
{
    if (m_run.State() != kEngineStopped) {
        try {
            Stop();
        } catch (CException* e) {
            const OwnedException owned(e);
        }
    }
}

DWORD CWaveRecorder::GetBytesPerSecond() const
{
    return BytesPerSecond(m_header);
}

DWORD CWaveRecorder::GetElapsedSeconds() const
{
    const DWORD perSecond = GetBytesPerSecond();
    return perSecond ? m_bytesTaken.load() / perSecond : 0;
}

void CWaveRecorder::Record()
{
    m_run.Start([this] { Begin(); });
}

// The file is this recording's alone until Stop; a new recording never
// replaces a file that is there.
void CWaveRecorder::OpenTheFile()
{
    if (m_appendMode) {
        if (!m_file.Open(m_path.c_str(), CFile::modeReadWrite | CFile::shareExclusive))
            throw new CWaveIOException(CWaveIOException::cannotOpenFile, GetLastError(), m_path);
        TakeTheMarks();
        m_fileLength = m_file.SeekToEnd();
        // A copy cut short may end inside a sample frame; new samples
        // written after that byte would be read shifted, as noise. They
        // start at the last whole frame, and the header counts whole frames.
        if (const ULONGLONG whole = WholeFramesEnd(m_header, m_fileLength); whole != m_fileLength) {
            m_file.SetLength(whole);
            m_fileLength = m_file.SeekToEnd();
            m_header.PatchSizes(m_file, m_fileLength);
        }
    } else {
        // The file takes its name once its header counts its first samples:
        // a recording cut off before then leaves nothing under the name.
        if (!m_file.Open(m_path.c_str(), CFile::modeCreate | CFile::modeCreateNew | CFile::modeCreateUnnamed |
                                             CFile::modeReadWrite | CFile::shareExclusive))
            throw new CWaveIOException(CWaveIOException::cannotCreateFile, GetLastError(), m_path);
        m_createdFile = true;
        // A journal by that name was left by a recording that never had a file.
        m_journal = MarksJournalPath(m_path);
        RemoveMarksJournal(m_journal);
        m_header.m_riffSize = 0;
        m_header.m_dataSize = 0;
        m_header.Write(m_file);
        m_fileLength = 44;
    }
    m_savedLength = m_fileLength;
    m_startLength = m_fileLength;
    m_writeFailed = false;
}

// The marks of the memo appended to wait in the journal while it grows,
// and leave the end of the file to the new samples; a journal left by a
// recording cut off holds them already.
void CWaveRecorder::TakeTheMarks()
{
    m_journal = MarksJournalPath(m_path);
    const MarksJournal journal = ReadMarksJournal(m_journal);
    std::vector<WaveMark> marks;
    if (journal.ended) {
        // Cut off while its marks went into the file: what follows the
        // samples it had then is the marks' part-written chunks.
        m_file.SetLength(m_header.DataOffset() + journal.dataSize);
        m_header.PatchSizes(m_file, m_header.DataOffset() + journal.dataSize);
        marks = journal.marks;
    } else if (HasChunkAfterData()) {
        marks = ReadTrailer(m_file, m_header).marks;
    } else {
        marks = journal.marks;
    }
    if (!marks.empty() && !(journal.exists && !journal.ended && marks == journal.marks) &&
        !WriteMarksJournal(m_journal, marks)) {
        const DWORD error = GetLastError();
        m_file.Abort();
        throw new CWaveIOException(CWaveIOException::cannotOpenFile, error, m_journal);
    }
    const ULONGLONG dataEnd = m_header.DataOffset() + m_header.m_dataSize;
    if (m_file.GetLength() > dataEnd && static_cast<ULONGLONG>(m_header.m_riffSize) + 8 > dataEnd) {
        m_file.SetLength(dataEnd);
        m_header.PatchSizes(m_file, dataEnd);
    }
    if (marks.empty() && journal.exists)
        RemoveMarksJournal(m_journal);
    platform::MutexLock marksLock(m_marksMutex);
    m_marks = std::move(marks);
    m_journaled = m_marks.size();
    m_journalFailed = false;
}

void CWaveRecorder::AddMark()
{
    const int state = m_run.State();
    if (state == kEngineStopped || m_header.m_blockAlign == 0)
        return;
    const ULONGLONG frame = (m_startLength - m_header.DataOffset() + m_bytesTaken.load()) / m_header.m_blockAlign;
    {
        platform::MutexLock marksLock(m_marksMutex);
        m_marks.push_back({static_cast<DWORD>(frame), MarkLabel(m_marks.size() + 1)});
    }
    {
        platform::MutexLock spoolLock(m_spoolMutex);
        m_marksWaiting = true;
    }
    m_spoolChanged.notify_one();
}

std::vector<WaveMark> CWaveRecorder::GetMarks() const
{
    platform::MutexLock marksLock(m_marksMutex);
    std::vector<WaveMark> marks = m_marks;
    SortByPlace(marks);
    return marks;
}

void CWaveRecorder::JournalMarks()
{
    std::vector<WaveMark> fresh;
    {
        platform::MutexLock marksLock(m_marksMutex);
        fresh.assign(m_marks.begin() + static_cast<std::ptrdiff_t>(m_journaled), m_marks.end());
    }
    if (fresh.empty())
        return;
    const bool kept = AddToMarksJournal(m_journal, fresh);
    platform::MutexLock marksLock(m_marksMutex);
    if (kept)
        m_journaled += fresh.size();
    else
        m_journalFailed = true;  // they are kept in memory, and go into the file at Stop
}

void CWaveRecorder::WriteTheMarks()
{
    std::vector<WaveMark> marks = GetMarks();
    if (!marks.empty()) {
        // The journal holds them all, and where the samples end, before
        // the file's end is rewritten.
        JournalMarks();
        m_file.Flush();
        EndMarksJournal(m_journal, m_header.m_dataSize);
        WriteMarks(m_file, m_header, std::move(marks));
        m_file.Flush();
    }
    RemoveMarksJournal(m_journal);
}

void CWaveRecorder::Begin()
{
    // The caller has the file until the disk writer starts.
    {
        platform::InRole caller(m_fileRole);
        OpenTheFile();
    }
    const WAVEFORMATEX format = DeviceFormat(m_header.m_formatTag, m_header.m_channels, m_header.m_sampleRate,
                                             m_header.m_blockAlign, m_header.m_bitsPerSample);
    EngineEvents& events = m_run.Events();
    if (!m_input.Open(format, events, m_bufferSize, kCaptureBuffers)) {
        // A file made for this recording goes (it has no name yet); an
        // appended one stays.
        platform::InRole caller(m_fileRole);
        m_file.Abort();
        throw new CWaveIOException(CWaveIOException::cannotOpenDevice, ERROR_SUCCESS, m_path);
    }
    m_feeding = true;
    m_atLimit = false;
    m_failing = false;
    m_failed = false;
    m_bytesTaken = 0;
    {
        platform::MutexLock spoolLock(m_spoolMutex);
        m_spool.clear();
        m_spooled = 0;
        m_spoolClosed = false;
    }
    m_level.Start(m_header.m_sampleRate, m_header.m_channels, m_header.m_bitsPerSample);
    // The device holds its buffers before it starts, so no sample of the
    // first ones waits on the worker being scheduled.
    while (ReadyAFreeBuffer()) {
    }
    GiveReadyBuffers();
    waveInStart(m_input.Get());
    m_disk = std::thread(&CWaveRecorder::DiskLoop, this);
    m_input.StartWorker(events, [this] { return WorkerRound(); });
}

void CWaveRecorder::Pause()
{
    m_run.Pause([this] { waveInStop(m_input.Get()); });
}

void CWaveRecorder::Resume()
{
    m_run.Resume([this] { waveInStart(m_input.Get()); });
}

void CWaveRecorder::Stop()
{
    const bool stopped = m_run.Stop([this] {
        // No buffer reaches the device any more; the device then hands back
        // all it holds, with what it captured, which is spooled once the
        // worker has ended; the disk writer writes the spool out, then ends.
        m_feeding = false;
        {
            platform::MutexLock barrier(m_input.readyMutex);
        }
        waveInReset(m_input.Get());
        m_input.EndWorker(m_run.Events());
        while (TakeHandedBack()) {
        }
        m_input.Close();
        {
            platform::MutexLock spoolLock(m_spoolMutex);
            m_spoolClosed = true;
        }
        m_spoolChanged.notify_all();
        m_disk.join();
    });
    if (!stopped)
        return;

    // The disk writer has ended: the caller has the file again.
    platform::InRole caller(m_fileRole);
    const ULONGLONG length = m_file.GetLength();
    // A new recording stopped before its first sample holds nothing to keep:
    // it goes without ever having had its name.
    if (m_createdFile && length <= 44) {
        m_file.Abort();
        RemoveMarksJournal(m_journal);
        return;
    }
    m_header.PatchSizes(m_file, length);
    if (!m_file.IsPublished())
        Publish();
    WriteTheMarks();
    m_file.Close();
}

void CWaveRecorder::Publish()
{
    m_file.Flush();
    if (!m_file.Publish()) {
        const DWORD error = GetLastError();
        throw new CWaveIOException(CWaveIOException::cannotCreateFile, error, m_path);
    }
}

// Every sample a buffer comes back with counts: the device fills buffers
// only while it runs. One given while the recording pauses is kept by the
// device and filled after Resume.
bool CWaveRecorder::GiveReadyBuffers()
{
    bool given = false;
    platform::MutexLock readyLock(m_input.readyMutex);
    while (!m_input.ready.IsEmpty() && m_feeding.load()) {
        WAVEHDR* buffer = m_input.ready.Front();
        m_input.ready.PopFront();
        if (!m_input.Give(buffer)) {
            m_feeding = false;
            Fail(L"The sound device refused a buffer.");
        }
        given = true;
    }
    return given;
}

bool CWaveRecorder::ReadyAFreeBuffer()
{
    WAVEHDR* buffer;
    {
        platform::MutexLock freeLock(m_input.freeMutex);
        if (m_input.free.IsEmpty())
            return false;
        buffer = m_input.free.Front();
        m_input.free.PopFront();
    }
    char* data = buffer->lpData;
    std::memset(buffer, 0, sizeof(WAVEHDR));
    buffer->lpData = data;
    buffer->dwBufferLength = m_bufferSize;
    platform::MutexLock readyLock(m_input.readyMutex);
    m_input.ready.PushBack(buffer);
    return true;
}

// The worker takes what the device captured and gives the buffer straight
// back: one wake-up a buffer.
bool CWaveRecorder::WorkerRound()
{
    const bool taken = m_run.Events().Done() != 0 && TakeHandedBack();
    const bool readied = ReadyAFreeBuffer();
    const bool given = GiveReadyBuffers();
    return taken || readied || given;
}

bool CWaveRecorder::TakeHandedBack()
{
    WAVEHDR* buffer = m_input.TakeOldest(m_run.Events());
    if (!buffer)
        return false;
    // The buffer is this thread's alone until it is pushed again, so no
    // queue's lock is held while it is copied; the free queue's lock is
    // never taken inside the queued queue's.
    if ((buffer->dwFlags & WHDR_DONE) && buffer->dwBytesRecorded != 0) {
        if (const DWORD kept = Keep(buffer->dwBytesRecorded); kept != 0) {
            m_level.Feed(reinterpret_cast<const BYTE*>(buffer->lpData), kept);
            Spool(buffer->lpData, kept);
        }
    }
    platform::MutexLock freeLock(m_input.freeMutex);
    m_input.free.PushBack(buffer);
    return true;
}

DWORD CWaveRecorder::Keep(DWORD bytes)
{
    if (m_failed.load() || m_atLimit.load())
        return 0;
    const ULONGLONG taken = m_bytesTaken.load();
    const ULONGLONG length = m_startLength + taken;
    ULONGLONG room = length < kLargestFile ? kLargestFile - length : 0;
    const ULONGLONG limit = static_cast<ULONGLONG>(m_limitSeconds) * GetBytesPerSecond();
    if (m_limitSeconds != 0)
        room = std::min(room, limit > taken ? limit - taken : 0);
    if (m_header.m_blockAlign > 1)
        room -= room % m_header.m_blockAlign;
    if (bytes >= room) {
        bytes = static_cast<DWORD>(room);
        m_atLimit = true;
        m_run.Events().RunOver();
    }
    return bytes;
}

void CWaveRecorder::Spool(const char* data, DWORD bytes)
{
    bool wake;
    {
        platform::MutexLock spoolLock(m_spoolMutex);
        if (m_spooled + bytes > static_cast<std::size_t>(kSpoolSeconds) * GetBytesPerSecond()) {
            // The disk has been slower than the input for that long: rather
            // than a hole in the recording, its end.
            Fail(L"The storage is too slow to keep up with the recording.");
            return;
        }
        // The first samples are written at once, so the recording has its
        // file and name; then a batch at a time.
        wake = m_bytesTaken.load() == 0 || m_spooled + bytes >= GetBytesPerSecond() / kWritesPerSecond;
        m_spool.emplace_back(data, bytes);
        m_spooled += bytes;
        m_bytesTaken += bytes;
    }
    if (wake)
        m_spoolChanged.notify_one();
}

void CWaveRecorder::DiskLoop()
{
    platform::InRole diskWriter(m_fileRole);
    // The first samples on disk are counted in the header at once, so a
    // recording cut off in its first second is a valid file too; from then
    // on the header follows about once a second of audio.
    const DWORD second = GetBytesPerSecond();
    bool firstCounted = false;
    for (;;) {
        std::deque<std::string> batch;
        bool marks = false;
        {
            platform::MutexLock spoolLock(m_spoolMutex);
            while (m_spool.empty() && !m_spoolClosed && !m_marksWaiting)
                m_spoolChanged.wait(spoolLock);
            marks = std::exchange(m_marksWaiting, false);
            if (m_spool.empty() && !marks)
                break;  // closed, and all written
            batch.swap(m_spool);
        }
        std::size_t bytes = 0;
        for (const std::string& samples : batch) {
            WriteSamples(samples);
            bytes += samples.size();
        }
        {
            platform::MutexLock spoolLock(m_spoolMutex);
            m_spooled -= bytes;
        }
        if (!firstCounted && m_fileLength != m_startLength) {
            SaveProgress();
            firstCounted = true;
        } else if (m_fileLength - m_savedLength >= second) {
            SaveProgress();
        }
        if (marks)
            JournalMarks();
    }
}

void CWaveRecorder::WriteSamples(const std::string& samples)
{
    if (m_writeFailed)
        return;
    try {
        m_file.Write(samples.data(), static_cast<UINT>(samples.size()));
        m_fileLength += samples.size();
    } catch (CException* e) {
        const OwnedException owned(e);
        // The recording ends here, with everything written before: a full
        // or failing medium would lose every buffer that follows too.
        // Whatever part of this one reached the file is cut off again so
        // the file holds whole samples.
        m_writeFailed = true;
        Fail(e->GetErrorText());
        try {
            m_file.SetLength(m_fileLength);
            m_file.SeekToEnd();
        } catch (CException* again) {
            const OwnedException owned(again);
        }
    }
}

void CWaveRecorder::SaveProgress()
{
    if (m_fileLength == m_savedLength)
        return;
    try {
        // The samples reach the medium before a header that counts them.
        m_file.Flush();
        m_header.PatchSizes(m_file, m_fileLength);
        m_savedLength = m_fileLength;
        if (!m_file.IsPublished())
            Publish();
    } catch (CException* e) {
        const OwnedException owned(e);
        // Without its name the recording can be kept nowhere.
        if (!m_file.IsPublished()) {
            Fail(e->GetErrorText());
            return;
        }
    }
    // A storage card pulled or unmounted (lazily, writes still succeed)
    // takes the file out of reach: the recording stops as on a disk error.
    if (!m_file.IsStillAtItsPath()) {
        const CFileException gone(CFileException::hardIO, static_cast<LONG>(ERROR_NOT_READY), m_path.c_str());
        Fail(gone.GetErrorText());
    }
}

void CWaveRecorder::Fail(const std::wstring& why)
{
    if (m_failing.exchange(true))
        return;  // the first reason is kept
    m_failure = why;
    m_failed.store(true);  // publishes m_failure
    m_run.Events().RunOver();
}

std::wstring CWaveRecorder::GetFailure() const { return m_failed.load() ? m_failure : std::wstring(); }

bool CWaveRecorder::HasChunkAfterData()
{
    const ULONGLONG dataEnd = m_header.DataOffset() + m_header.m_dataSize;
    const ULONGLONG length = m_file.GetLength();
    if (dataEnd >= length)
        return false;
    // A header that counts bytes beyond its data chunk was written that way.
    if (static_cast<ULONGLONG>(m_header.m_riffSize) + 8 > dataEnd)
        return true;
    // Otherwise the header may only lag behind the samples (a recording cut
    // short by a crash): there is a chunk only where a chunk header stands,
    // an id of four printable characters and a size that fits the file.
    const ULONGLONG chunk = dataEnd + (dataEnd & 1);
    BYTE head[8];
    m_file.Seek(static_cast<LONGLONG>(chunk), CFile::begin);
    if (m_file.Read(head, 8) < 8)
        return false;
    for (int i = 0; i < 4; ++i) {
        if (head[i] < 0x20 || head[i] > 0x7E)
            return false;
    }
    const ULONGLONG size = head[4] | (head[5] << 8) | (head[6] << 16) | (static_cast<ULONGLONG>(head[7]) << 24);
    return chunk + 8 + size <= length;
}
