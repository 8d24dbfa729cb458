// Plays one PCM WAV file through the audio output. Two workers move four
// device buffers: a reader fills them from the file and recycles what the
// device hands back, a feeder gives them to the device; both sleep until
// the device hands a buffer back or the other has work for them. Every public call
// comes from one thread (the main screen's), which polls position and end.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "recorder/audio/BufferPipeline.h"
#include "recorder/audio/WaveHeader.h"

class CWavePlayer {
public:
    // Raises CWaveIOException 1 (cannot open), 4 (no WAV header) or 5 (not
    // PCM, or less than one byte a millisecond).
    explicit CWavePlayer(const std::wstring& path);
    ~CWavePlayer();
    CWavePlayer(const CWavePlayer&) = delete;
    CWavePlayer& operator=(const CWavePlayer&) = delete;

    // From Stopped only, from wherever the file stands. Raises
    // CWaveIOException 3 when there is no output device.
    void Play();
    void Pause();
    void Resume();
    void Stop();
    void Seek(DWORD milliseconds);

    DWORD GetPositionMs() const;
    int GetState() const { return m_run.State(); }
    bool IsAtEnd() const { return m_end.load(); }
    // The device refused a buffer; playback has ended (IsAtEnd) early.
    bool HasFailed() const { return m_failed.load(); }
    // Waits until playback is at its end, at most limitMs; true when it is.
    bool WaitForEnd(DWORD limitMs) { return m_run.Events().WaitUntilOver(std::chrono::milliseconds(limitMs)); }
    int GetRate() const;
    void SetRate(int rate);

private:
    // Play's part of the run's start: the device and the workers.
    void Begin();
    void FeederLoop();
    void ReaderLoop();
    bool FillAFreeBuffer();
    bool TakePlayed();
    UINT ReadSamples(char* data) PX_REQUIRES(m_free.Mutex());

    HWAVEOUT m_device = nullptr;
    CWaveHeader m_header;
    std::wstring m_path;
    EngineRun m_run;
    std::atomic<bool> m_end{false};
    std::atomic<bool> m_failed{false};
    DWORD m_bufferSize = 0;
    std::atomic<DWORD> m_position{0};
    ULONGLONG m_dataStart = 0;
    DWORD m_bytesPerMs = 0;
    // Lock order: free, then ready, then queued (the device's own lock and
    // the events' come after all three).
    BufferQueue m_free;
    BufferQueue m_queued;
    BufferQueue m_ready;
    // The file and where reading it stands belong to whoever holds the free
    // queue's lock: the reader filling a buffer, or a seek.
    CFile m_file PX_GUARDED_BY(m_free.Mutex());
    bool m_readFailed PX_GUARDED_BY(m_free.Mutex()) = false;
    bool m_readAll PX_GUARDED_BY(m_free.Mutex()) = false;  // the file's last buffer is read
    // Counts the seeks. A buffer carries the count it was read under
    // (dwUser above its lowest bit, which marks the file's last buffer), so
    // one of an earlier place goes back unplayed.
    DWORD_PTR m_generation PX_GUARDED_BY(m_free.Mutex()) = 0;
    std::vector<std::unique_ptr<DeviceBuffer>> m_buffers;
    std::thread m_feeder;
    std::thread m_reader;
};
