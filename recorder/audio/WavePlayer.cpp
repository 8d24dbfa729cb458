#include "recorder/audio/WavePlayer.h"

#include <algorithm>
#include <cstring>

#include "platform/base/lasterror.h"
#include "platform/base/mutex.h"

namespace {

constexpr DeviceBufferCalls<HWAVEOUT> kOutputCalls{&waveOutPrepareHeader, &waveOutWrite, &waveOutUnprepareHeader};

}  // namespace

CWavePlayer::CWavePlayer(const std::wstring& path) : m_path(path)
{
    platform::MutexLock freeLock(m_free.Mutex());  // the file's, for form: no worker runs yet
    if (!m_file.Open(path.c_str(), CFile::modeRead))
        throw new CWaveIOException(CWaveIOException::cannotOpenFile, GetLastError(), path);
    if (!m_header.Read(m_file)) {
        m_file.Abort();
        throw new CWaveIOException(CWaveIOException::cannotReadHeader, ERROR_SUCCESS, path);
    }
    m_dataStart = m_file.GetPosition();
    m_bytesPerMs = static_cast<DWORD>(m_header.m_bitsPerSample / 8) * m_header.m_channels * m_header.m_sampleRate / 1000;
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
    events.Reset();
    const WAVEFORMATEX format = DeviceFormat(m_header.m_formatTag, m_header.m_channels, m_header.m_sampleRate,
                                             m_header.m_blockAlign, m_header.m_bitsPerSample);
    if (waveOutGetNumDevs() == 0 ||
        waveOutOpen(&m_device, 0, &format, reinterpret_cast<DWORD_PTR>(&WaveDeviceCallback),
                    reinterpret_cast<DWORD_PTR>(&events), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
        m_device = nullptr;
        throw new CWaveIOException(CWaveIOException::cannotOpenDevice, ERROR_SUCCESS, m_path);
    }
    m_buffers = AllocateDeviceBuffers(m_bufferSize, m_free);
    m_reader = std::thread(&CWavePlayer::ReaderLoop, this);
    m_feeder = std::thread(&CWavePlayer::FeederLoop, this);
}

void CWavePlayer::Pause()
{
    m_run.Pause([this] { waveOutPause(m_device); });
}

void CWavePlayer::Resume()
{
    m_run.Resume([this] { waveOutRestart(m_device); });
}

void CWavePlayer::Stop()
{
    const bool stopped = m_run.Stop([this] {
        m_run.Events().StopWorkers();
        m_reader.join();
        m_feeder.join();
        waveOutReset(m_device);
        waveOutClose(m_device);
        m_device = nullptr;
        ReleaseDeviceBuffers(m_buffers, m_free, m_queued, m_ready);
    });
    if (!stopped)
        return;
    m_position = 0;
    platform::MutexLock freeLock(m_free.Mutex());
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
    platform::MutexLock freeLock(m_free.Mutex());
    platform::MutexLock readyLock(m_ready.Mutex());
    // What was read from the old place is let go: the buffers waiting for
    // the device, and those the device holds, which it hands back at once
    // and the reader recycles unplayed and uncounted (another generation).
    ++m_generation;
    while (!m_ready.IsEmpty()) {
        m_free.PushBack(m_ready.Front());
        m_ready.PopFront();
    }
    if (state != kEngineStopped) {
        waveOutReset(m_device);
        if (state == kEnginePaused)
            waveOutPause(m_device);  // a reset device plays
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
    // The reader reads on from there.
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
    if (waveOutGetPlaybackRate(m_device, &rate) != MMSYSERR_NOERROR)
        return 1;
    return static_cast<int>(rate >> 16);
}

void CWavePlayer::SetRate(int rate) { waveOutSetPlaybackRate(m_device, static_cast<DWORD>(rate) * 65536); }

void CWavePlayer::FeederLoop()
{
    EngineEvents& events = m_run.Events();
    std::uint64_t seen = events.Seen(Worker::feeder);
    do {
        if (m_run.State() == kEngineRunning && !m_failed.load()) {
            platform::MutexLock readyLock(m_ready.Mutex());
            while (!m_ready.IsEmpty() && !m_failed.load()) {
                WAVEHDR* buffer = m_ready.Front();
                m_ready.PopFront();
                if (!GiveToDevice(m_device, kOutputCalls, buffer, m_ready, m_queued)) {
                    // Playback ends here, as at the end of the file.
                    m_failed = true;
                    m_end = true;
                    events.RunOver();
                }
            }
        }
    } while (events.WaitPast(Worker::feeder, seen));
}

// Reads the next samples; a file that fails to read ends as if it ended
// there.
UINT CWavePlayer::ReadSamples(char* data)
{
    if (m_readFailed)
        return 0;
    try {
        return m_file.Read(data, m_bufferSize);
    } catch (CException* e) {
        const OwnedException owned(e);
        m_readFailed = true;
        return 0;
    }
}

// Fills a recycled buffer from the file for the feeder; false when none
// is free.
bool CWavePlayer::FillAFreeBuffer()
{
    {
        platform::MutexLock freeLock(m_free.Mutex());
        // The file's last samples are on their way: nothing is left to read
        // until a seek.
        if (m_free.IsEmpty() || m_readAll)
            return false;
        WAVEHDR* buffer = m_free.Front();
        char* data = buffer->lpData;
        std::memset(buffer, 0, sizeof(WAVEHDR));
        buffer->lpData = data;
        buffer->dwBufferLength = m_bufferSize;
        buffer->dwBufferLength = ReadSamples(data);
        buffer->dwUser = m_generation << 1;
        if (buffer->dwBufferLength < m_bufferSize) {
            buffer->dwUser |= 1;  // the last of the file
            m_readAll = true;
        }
        m_free.PopFront();
        platform::MutexLock readyLock(m_ready.Mutex());
        m_ready.PushBack(buffer);
    }
    m_run.Events().BufferReady();
    return true;
}

// Takes the oldest buffer the device played and recycles it; false when
// there was none.
bool CWavePlayer::TakePlayed()
{
    WAVEHDR* buffer = TakeOldest(m_queued, m_run.Events());
    if (!buffer)
        return false;
    // Outside the queued queue's lock, so that lock is never held while the
    // free queue's is taken.
    if (buffer->dwFlags & WHDR_PREPARED)
        waveOutUnprepareHeader(m_device, buffer, sizeof(WAVEHDR));
    platform::MutexLock freeLock(m_free.Mutex());
    // A buffer of the place before a seek went back unplayed.
    if (buffer->dwUser >> 1 == m_generation) {
        m_position += buffer->dwBufferLength;
        if (buffer->dwUser & 1) {
            m_end = true;
            m_run.Events().RunOver();
        }
    }
    m_free.PushBack(buffer);
    return true;
}

void CWavePlayer::ReaderLoop()
{
    EngineEvents& events = m_run.Events();
    std::uint64_t seen = events.Seen(Worker::taker);
    do {
        for (bool busy = true; busy && !events.Stopping();) {
            const bool filled = FillAFreeBuffer();
            const bool taken = events.Done() != 0 && TakePlayed();
            busy = filled || taken;
        }
    } while (events.WaitPast(Worker::taker, seen));
}
