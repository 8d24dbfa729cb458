#include "recorder/audio/WavePlayer.h"

#include <cstring>

#include "platform/base/lasterror.h"
#include "platform/base/mutex.h"

namespace {

constexpr DeviceBufferCalls<HWAVEOUT> kOutputCalls{&waveOutPrepareHeader, &waveOutWrite, &waveOutUnprepareHeader};

}  // namespace

CWavePlayer::CWavePlayer(const std::wstring& path) : m_path(path)
{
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

CWavePlayer::~CWavePlayer()
{
    if (m_state.load() != kEngineStopped)
        Stop();
}

void CWavePlayer::Play()
{
    if (m_state.load() != kEngineStopped)
        return;
    m_stop = false;
    m_end = false;
    m_failed = false;
    // Buffers handed back by the last run's reset are nobody's to take.
    m_done.Reset();
    const WAVEFORMATEX format = DeviceFormat(m_header.m_formatTag, m_header.m_channels, m_header.m_sampleRate,
                                             m_header.m_blockAlign, m_header.m_bitsPerSample);
    if (waveOutGetNumDevs() == 0 ||
        waveOutOpen(&m_device, 0, &format, reinterpret_cast<DWORD_PTR>(&WaveDeviceCallback),
                    reinterpret_cast<DWORD_PTR>(&m_done), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
        m_device = nullptr;
        throw new CWaveIOException(CWaveIOException::cannotOpenDevice, ERROR_SUCCESS, m_path);
    }
    m_buffers = AllocateDeviceBuffers(m_bufferSize, m_free);
    m_state = kEngineRunning;
    m_reader = std::thread(&CWavePlayer::ReaderLoop, this);
    m_feeder = std::thread(&CWavePlayer::FeederLoop, this);
}

void CWavePlayer::Pause()
{
    if (m_state.load() != kEngineRunning)
        return;
    waveOutPause(m_device);
    m_state = kEnginePaused;
}

void CWavePlayer::Resume()
{
    if (m_state.load() != kEnginePaused)
        return;
    waveOutRestart(m_device);
    m_state = kEngineRunning;
}

void CWavePlayer::Stop()
{
    if (m_state.load() == kEngineStopped)
        return;
    m_stop = true;
    m_reader.join();
    m_feeder.join();
    waveOutReset(m_device);
    waveOutClose(m_device);
    m_device = nullptr;
    ReleaseDeviceBuffers(m_buffers, m_free, m_queued, m_ready);
    m_state = kEngineStopped;
    m_position = 0;
    m_readFailed = false;
    try {
        m_file.Seek(static_cast<LONGLONG>(m_dataStart), CFile::begin);
    } catch (CException* e) {
        const OwnedException owned(e);
    }
}

void CWavePlayer::Seek(DWORD milliseconds)
{
    const bool wasPlaying = m_state.load() == kEngineRunning;
    if (wasPlaying) {
        waveOutPause(m_device);
        m_state = kEnginePaused;
    }
    {
        platform::MutexLock freeLock(m_free.Mutex());
        const DWORD offset = milliseconds * m_bytesPerMs;
        m_position = offset;
        m_readFailed = false;
        try {
            m_file.Seek(static_cast<LONGLONG>(m_dataStart + offset), CFile::begin);
        } catch (CException* e) {
            const OwnedException owned(e);
            m_readFailed = true;
        }
    }
    if (wasPlaying && m_state.load() == kEnginePaused) {
        waveOutRestart(m_device);
        m_state = kEngineRunning;
    }
}

DWORD CWavePlayer::GetPositionMs() const { return m_position.load() / m_bytesPerMs; }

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
    while (!m_stop.load()) {
        if (m_state.load() == kEngineRunning && !m_failed.load()) {
            platform::MutexLock readyLock(m_ready.Mutex());
            if (!m_ready.IsEmpty()) {
                WAVEHDR* buffer = m_ready.Front();
                m_ready.PopFront();
                if (!GiveToDevice(m_device, kOutputCalls, buffer, m_ready, m_queued)) {
                    // Playback ends here, as at the end of the file.
                    m_failed = true;
                    m_end = true;
                }
            }
        }
        std::this_thread::sleep_for(kWorkerPollInterval);
    }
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

void CWavePlayer::ReaderLoop()
{
    while (!m_stop.load()) {
        {
            platform::MutexLock freeLock(m_free.Mutex());
            if (!m_free.IsEmpty()) {
                WAVEHDR* buffer = m_free.Front();
                char* data = buffer->lpData;
                std::memset(buffer, 0, sizeof(WAVEHDR));
                buffer->lpData = data;
                buffer->dwBufferLength = m_bufferSize;
                buffer->dwBufferLength = ReadSamples(data);
                if (buffer->dwBufferLength < m_bufferSize)
                    buffer->dwUser = 1;  // the last of the file
                m_free.PopFront();
                platform::MutexLock readyLock(m_ready.Mutex());
                m_ready.PushBack(buffer);
            }
        }
        if (m_done.Peek() != 0) {
            WAVEHDR* buffer = nullptr;
            {
                platform::MutexLock queuedLock(m_queued.Mutex());
                if (!m_queued.IsEmpty()) {
                    buffer = m_queued.Front();
                    m_queued.PopFront();
                    m_done.Decrement();
                }
            }
            // Outside the queued queue's lock, so that lock is never held
            // while the free queue's is taken.
            if (buffer) {
                if (buffer->dwFlags & WHDR_PREPARED)
                    waveOutUnprepareHeader(m_device, buffer, sizeof(WAVEHDR));
                m_position += buffer->dwBufferLength;
                if (buffer->dwUser == 1)
                    m_end = true;
                platform::MutexLock freeLock(m_free.Mutex());
                m_free.PushBack(buffer);
            }
        }
        std::this_thread::sleep_for(kWorkerPollInterval);
    }
}
