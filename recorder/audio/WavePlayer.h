// Plays one PCM WAV file through the audio output. A worker moves four
// device buffers: it recycles what the device hands back, fills them from
// the file and gives them to the device while playing; it sleeps until the
// device hands a buffer back, the state changes or a seek. Every public
// call comes from one thread (the main screen's), which polls position and
// end.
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
    // Play's part of the run's start: the device and the worker.
    void Begin();
    bool WorkerRound();
    bool FillAFreeBuffer();
    bool GiveReadyBuffers();
    bool TakePlayed();
    UINT ReadSamples(char* data) PX_REQUIRES(m_output.freeMutex);

    EngineDevice<HWAVEOUT> m_output;
    CWaveHeader m_header;
    std::wstring m_path;
    EngineRun m_run;
    std::atomic<bool> m_end{false};
    std::atomic<bool> m_failed{false};
    DWORD m_bufferSize = 0;
    std::atomic<DWORD> m_position{0};
    ULONGLONG m_dataStart = 0;
    ULONGLONG m_dataEnd = ~0ull;  // where the samples end, when chunks follow them; else the end of the file
    DWORD m_bytesPerMs = 0;
    // The file and where reading it stands belong to whoever holds the free
    // queue's lock: the reader filling a buffer, or a seek.
    CFile m_file PX_GUARDED_BY(m_output.freeMutex);
    bool m_readFailed PX_GUARDED_BY(m_output.freeMutex) = false;
    bool m_readAll PX_GUARDED_BY(m_output.freeMutex) = false;  // the file's last buffer is read
    // Counts the seeks. A buffer carries the count it was read under
    // (dwUser above its lowest bit, which marks the file's last buffer), so
    // one of an earlier place goes back unplayed.
    DWORD_PTR m_generation PX_GUARDED_BY(m_output.freeMutex) = 0;
};
