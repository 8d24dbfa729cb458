// Captures sound from the audio input into one WAV file, new or appended to.
// A worker takes each device buffer as the device hands it back, copies
// what it holds into the spool (and the level) and gives it straight back;
// it sleeps until the device hands one back. A second, the disk writer,
// writes the spool to the file and makes it last; it alone waits on the
// disk, so a slow disk never keeps a buffer from the device. A disk slower
// than the input for longer than the spool holds stops the recording, with
// a reason.
// Every public call comes from one thread (the record screen's).
#pragma once

#include <atomic>
#include <deque>
#include <string>
#include <thread>

#include "recorder/audio/BufferPipeline.h"
#include "recorder/audio/InputLevel.h"
#include "recorder/audio/WaveHeader.h"
#include "recorder/audio/WaveMarks.h"

class CWaveRecorder {
public:
    // For a new file; nothing is touched until Record.
    CWaveRecorder(const std::wstring& path, DWORD sampleRate, WORD channels, WORD bitsPerSample);
    // For appending to an existing recording in its own format; its marks
    // are kept. Raises CWaveIOException 1 (cannot open), 4 (no WAV header),
    // 5 (not PCM, or a chunk other than marks follows the samples, which
    // appending would destroy).
    explicit CWaveRecorder(const std::wstring& path);
    ~CWaveRecorder();
    CWaveRecorder(const CWaveRecorder&) = delete;
    CWaveRecorder& operator=(const CWaveRecorder&) = delete;

    // From Stopped only. Raises CWaveIOException 1 (append: cannot open, or
    // another recording holds the file), 2 (new: cannot create, or a file of
    // that name exists) or 3, or a file exception while writing the
    // placeholder header.
    void Record();
    void Pause();
    void Resume();
    // Keeps everything captured up to now, patches the header's sizes and
    // closes the file. May raise a file exception.
    void Stop();

    // While recording or paused: a mark at the time recorded so far (to a
    // device buffer, 40 ms), labelled "Mark N"; it lasts a crash within a
    // second. Stop writes every mark into the file.
    void AddMark();
    // The recording's marks: the file's own and those added, by place.
    std::vector<WaveMark> GetMarks() const;

    int GetState() const { return m_run.State(); }
    DWORD GetElapsedSeconds() const;
    DWORD GetBytesPerSecond() const;
    DWORD GetSampleRate() const { return m_header.m_sampleRate; }
    std::wstring GetPath() const { return m_path; }
    // Before Record: the recording takes at most that many seconds of audio
    // (added to the file, when appending), to the sample, whatever the
    // device's clock; then it is at its limit. 0, the default: no limit.
    void LimitSeconds(DWORD seconds) { m_limitSeconds = seconds; }
    // The file reached the largest size a WAV header can describe (4 GiB),
    // or the recording its LimitSeconds; nothing more is written and the
    // caller stops, as at its time limit.
    bool IsAtLimit() const { return m_atLimit.load(); }
    // Writing failed (a full or failing medium) or the device refused a
    // buffer: nothing more is recorded and the caller stops, as at its time
    // limit. GetFailure says why.
    bool HasFailed() const { return m_failed.load(); }
    std::wstring GetFailure() const;
    // The level of what is being recorded, from the samples as they are
    // taken from the device (a pause adds nothing to it).
    CInputLevel& GetInputLevel() { return m_level; }
    const CInputLevel& GetInputLevel() const { return m_level; }
    // Waits until the recording is at its limit or has failed, at most
    // limitMs; true when it is.
    bool WaitForEnd(DWORD limitMs) { return m_run.Events().WaitUntilOver(std::chrono::milliseconds(limitMs)); }

private:
    // Record's part of the run's start: the file, the device, the worker and the disk writer.
    void Begin();
    void OpenTheFile() PX_REQUIRES(m_fileRole);
    bool WorkerRound();
    void DiskLoop();
    // Moves a recycled buffer to ready; false when none.
    bool ReadyAFreeBuffer();
    // Gives the ready buffers to the device; false when there were none.
    bool GiveReadyBuffers();
    // Takes the oldest buffer the device handed back, spools its samples
    // and recycles it; false when there was none.
    bool TakeHandedBack();
    // How much of bytes taken the recording keeps: up to its limit, and to
    // the largest file.
    DWORD Keep(DWORD bytes);
    void Spool(const char* data, DWORD bytes);
    void WriteSamples(const std::string& samples) PX_REQUIRES(m_fileRole);
    // The header's sizes and the samples so far are made to last a crash.
    void SaveProgress() PX_REQUIRES(m_fileRole);
    // A new file takes its name, its samples and header on the medium
    // first. Raises CWaveIOException 2 when the name was taken meanwhile.
    void Publish() PX_REQUIRES(m_fileRole);
    void Fail(const std::wstring& why);
    // The open file's data chunk is followed by another chunk.
    bool HasChunkAfterData() PX_REQUIRES(m_fileRole);
    void TakeTheMarks() PX_REQUIRES(m_fileRole);
    // The marks not yet in the journal go there.
    void JournalMarks();
    // Stop's end: the marks from the journal into the file, then no journal.
    void WriteTheMarks() PX_REQUIRES(m_fileRole);

    EngineDevice<HWAVEIN> m_input;
    CWaveHeader m_header;
    // The file and where writing stands: the disk writer's while it runs,
    // else the caller's.
    platform::ThreadRole m_fileRole;
    CFile m_file PX_GUARDED_BY(m_fileRole);
    EngineRun m_run;
    std::wstring m_path;
    std::atomic<bool> m_feeding{false};  // cleared first at Stop: no buffer goes to the device after it
    DWORD m_bufferSize;
    std::atomic<DWORD> m_bytesTaken{0};  // the samples kept so far, written or spooled
    DWORD m_limitSeconds = 0;  // set before Record
    bool m_appendMode;
    bool m_createdFile = false;
    std::thread m_disk;
    ULONGLONG m_startLength = 0;   // the file's length before the first sample; set before the run starts
    ULONGLONG m_fileLength PX_GUARDED_BY(m_fileRole) = 0;
    ULONGLONG m_savedLength PX_GUARDED_BY(m_fileRole) = 0;
    bool m_writeFailed PX_GUARDED_BY(m_fileRole) = false;
    // The samples taken and not yet written, in the order taken.
    platform::Mutex m_spoolMutex;
    platform::ConditionVariable m_spoolChanged;
    std::deque<std::string> m_spool PX_GUARDED_BY(m_spoolMutex);
    std::size_t m_spooled PX_GUARDED_BY(m_spoolMutex) = 0;  // bytes taken and not yet written
    bool m_spoolClosed PX_GUARDED_BY(m_spoolMutex) = false;  // nothing more comes: write the rest and end
    bool m_marksWaiting PX_GUARDED_BY(m_spoolMutex) = false;  // marks added, for the journal
    std::atomic<bool> m_atLimit{false};
    std::atomic<bool> m_failing{false};  // claimed by the first thread to fail
    std::atomic<bool> m_failed{false};
    std::wstring m_failure;  // written once, before m_failed is set
    CInputLevel m_level;     // fed by the worker, and by Stop once it ended
    // The marks: the file's own first, then those added, which the disk
    // writer adds to the journal.
    mutable platform::Mutex m_marksMutex;
    std::vector<WaveMark> m_marks PX_GUARDED_BY(m_marksMutex);
    std::size_t m_journaled PX_GUARDED_BY(m_marksMutex) = 0;
    bool m_journalFailed PX_GUARDED_BY(m_marksMutex) = false;
    std::wstring m_journal;
};
