#include "recorder/audio/WavePlayer.h"

#include <algorithm>
#include <cstring>

#include "platform/base/lasterror.h"
#include "platform/base/mutex.h"
#include "recorder/audio/Pcm.h"

namespace {

constexpr DeviceCalls<HWAVEOUT> kOutputCalls{&waveOutGetNumDevs, &waveOutOpen,           &waveOutPrepareHeader,
                                             &waveOutWrite,      &waveOutUnprepareHeader, &waveOutClose};
// Four buffers of 200 ms: the device holds most of a second.
constexpr int kPlaybackBuffers = 4;

}  // namespace

CWavePlayer::CWavePlayer(const std::wstring& path) : m_output(kOutputCalls), m_path(path)
{
    platform::MutexLock freeLock(m_output.freeMutex);  // the file's, for form: no worker runs yet
    if (!m_file.Open(path.c_str(), CFile::modeRead))
        throw new CWaveIOException(CWaveIOException::cannotOpenFile, GetLastError(), path);
    if (!m_header.Read(m_file)) {
        m_file.Abort();
        throw new CWaveIOException(CWaveIOException::cannotReadHeader, ERROR_SUCCESS, path);
    }
    m_dataStart = m_file.GetPosition();
    // The samples end where the file ends, or where the chunks that follow
    // them (the marks, a title) begin: those are no sound.
    const ULONGLONG dataEnd = m_dataStart + m_header.m_dataSize;
    m_dataEnd = static_cast<ULONGLONG>(m_header.m_riffSize) + 8 > dataEnd ? dataEnd : ~0ull;
    m_bytesPerMs = BytesPerSecond(m_header) / 1000;
    if (m_header.m_formatTag != WAVE_FORMAT_PCM || m_bytesPerMs == 0) {
        m_file.Abort();
        throw new CWaveIOException(CWaveIOException::unsupportedFormat, ERROR_SUCCESS, path);
    }
    m_bufferSize = 200 * m_bytesPerMs;
}

CWavePlayer::~CWavePlayer() { Stop(); }

void CWavePlayer::Play()
{
    m_run.Start([this] { Begin(); });
}

void CWavePlayer::Begin()
{
    m_end = false;
    m_failed = false;
    EngineEvents& events = m_run.Events();
    const WAVEFORMATEX format = DeviceFormat(m_header.m_formatTag, m_header.m_channels, m_header.m_sampleRate,
                                             m_header.m_blockAlign, m_header.m_bitsPerSample);
    if (!m_output.Open(format, events, m_bufferSize, kPlaybackBuffers))
        throw new CWaveIOException(CWaveIOException::cannotOpenDevice, ERROR_SUCCESS, m_path);
    m_output.StartWorker(events, [this] { return WorkerRound(); });
}

void CWavePlayer::Pause()
{
    m_run.Pause([this] { waveOutPause(m_output.Get()); });
}

void CWavePlayer::Resume()
{
    m_run.Resume([this] { waveOutRestart(m_output.Get()); });
}

void CWavePlayer::Stop()
{
    const bool stopped = m_run.Stop([this] {
        m_output.EndWorker(m_run.Events());
        waveOutReset(m_output.Get());
        m_output.Close();
    });
    if (!stopped)
        return;
    m_position = 0;
    platform::MutexLock freeLock(m_output.freeMutex);
    m_readFailed = false;
    m_readAll = false;
    try {
        m_file.Seek(static_cast<LONGLONG>(m_dataStart), CFile::begin);
    } catch (CException* e) {
        const OwnedException owned(e);
    }
}

void CWavePlayer::Seek(DWORD milliseconds)
{
    // On a whole frame, exactly where the time falls.
    const ULONGLONG frame = static_cast<ULONGLONG>(milliseconds) * m_header.m_sampleRate / 1000;
    const ULONGLONG offset = std::min<ULONGLONG>(frame * m_header.m_blockAlign, 0xFFFFFFFFull - m_header.m_blockAlign);
    const int state = m_run.State();
    platform::MutexLock freeLock(m_output.freeMutex);
    platform::MutexLock readyLock(m_output.readyMutex);
    // What was read from the old place is let go: the buffers waiting for
    // the device, and those the device holds, which it hands back at once
    // and the worker recycles unplayed and uncounted (another generation).
    ++m_generation;
    while (!m_output.ready.IsEmpty()) {
        m_output.free.PushBack(m_output.ready.Front());
        m_output.ready.PopFront();
    }
    if (state != kEngineStopped) {
        waveOutReset(m_output.Get());
        if (state == kEnginePaused)
            waveOutPause(m_output.Get());  // a reset device plays
    }
    m_position = static_cast<DWORD>(offset);
    m_end = false;
    m_readFailed = false;
    m_readAll = false;
    try {
        m_file.Seek(static_cast<LONGLONG>(m_dataStart + offset), CFile::begin);
    } catch (CException* e) {
        const OwnedException owned(e);
        m_readFailed = true;
    }
    // The worker reads on from there.
    m_run.Events().Signal();
}

DWORD CWavePlayer::GetPositionMs() const
{
    const ULONGLONG frames = m_position.load() / m_header.m_blockAlign;
    return static_cast<DWORD>(frames * 1000 / m_header.m_sampleRate);
}

int CWavePlayer::GetRate() const
{
    DWORD rate = 0;
    if (waveOutGetPlaybackRate(m_output.Get(), &rate) != MMSYSERR_NOERROR)
        return 1;
    return static_cast<int>(rate >> 16);
}

void CWavePlayer::SetRate(int rate) { waveOutSetPlaybackRate(m_output.Get(), static_cast<DWORD>(rate) * 65536); }

// Gives the ready buffers to the device while playing; false when there
// were none to give.
bool CWavePlayer::GiveReadyBuffers()
{
    if (m_run.State() != kEngineRunning)
        return false;
    bool given = false;
    platform::MutexLock readyLock(m_output.readyMutex);
    while (!m_output.ready.IsEmpty() && !m_failed.load()) {
        WAVEHDR* buffer = m_output.ready.Front();
        m_output.ready.PopFront();
        if (!m_output.Give(buffer)) {
            // Playback ends here, as at the end of the file.
            m_failed = true;
            m_end = true;
            m_run.Events().RunOver();
        }
        given = true;
    }
    return given;
}

// Reads the next samples; a file that fails to read ends as if it ended
// there.
UINT CWavePlayer::ReadSamples(char* data)
{
    if (m_readFailed)
        return 0;
    try {
        const ULONGLONG at = m_dataEnd == ~0ull ? 0 : m_file.GetPosition();
        if (at >= m_dataEnd)
            return 0;
        return m_file.Read(data, static_cast<UINT>(std::min<ULONGLONG>(m_bufferSize, m_dataEnd - at)));
    } catch (CException* e) {
        const OwnedException owned(e);
        m_readFailed = true;
        return 0;
    }
}

// Fills a recycled buffer from the file and makes it ready; false when
// none is free.
bool CWavePlayer::FillAFreeBuffer()
{
    {
        platform::MutexLock freeLock(m_output.freeMutex);
        // The file's last samples are on their way: nothing is left to read
        // until a seek.
        if (m_output.free.IsEmpty() || m_readAll)
            return false;
        WAVEHDR* buffer = m_output.free.Front();
        char* data = buffer->lpData;
        std::memset(buffer, 0, sizeof(WAVEHDR));
        buffer->lpData = data;
        buffer->dwBufferLength = ReadSamples(data);
        buffer->dwUser = m_generation << 1;
        if (buffer->dwBufferLength < m_bufferSize) {
            buffer->dwUser |= 1;  // the last of the file
            m_readAll = true;
        }
        m_output.free.PopFront();
        platform::MutexLock readyLock(m_output.readyMutex);
        m_output.ready.PushBack(buffer);
    }
    return true;
}

// Takes the oldest buffer the device played and recycles it; false when
// there was none.
bool CWavePlayer::TakePlayed()
{
    WAVEHDR* buffer = m_output.TakeOldest(m_run.Events());
    if (!buffer)
        return false;
    platform::MutexLock freeLock(m_output.freeMutex);
    // A buffer of the place before a seek went back unplayed.
    if (buffer->dwUser >> 1 == m_generation) {
        m_position += buffer->dwBufferLength;
        if (buffer->dwUser & 1) {
            m_end = true;
            m_run.Events().RunOver();
        }
    }
    m_output.free.PushBack(buffer);
    return true;
}

// The worker recycles what the device played, reads on and gives what it
// read to the device: one wake-up a buffer.
bool CWavePlayer::WorkerRound()
{
    const bool taken = m_run.Events().Done() != 0 && TakePlayed();
    const bool filled = FillAFreeBuffer();
    const bool given = GiveReadyBuffers();
    return taken || filled || given;
}
