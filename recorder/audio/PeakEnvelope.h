// The peak envelope of a whole file, which the waveform shows: read where
// it is needed, or on a thread of its own.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// The peak envelope of a PCM WAV file: the samples its header counts (those
// there are) cut into columns equal spans, each span's PcmPeak. Columns
// beyond the samples (a file shorter than the columns) are 0. Empty when the
// file cannot be read or is no PCM WAV file, or when cancel turned true.
std::vector<float> ReadPeakEnvelope(const std::wstring& path, int columns, const std::atomic<bool>& cancel);

// ReadPeakEnvelope on a thread of its own; the owner asks, from its own
// thread, whether the peaks are ready and takes them. Destroying the reader
// cancels it and waits for the thread.
class CEnvelopeReader {
public:
    CEnvelopeReader(std::wstring path, int columns);
    ~CEnvelopeReader();
    CEnvelopeReader(const CEnvelopeReader&) = delete;
    CEnvelopeReader& operator=(const CEnvelopeReader&) = delete;

    bool IsReady() const { return m_ready.load(); }
    // The peaks, once ready (empty before, or when the file could not be read).
    std::vector<float> TakePeaks();

private:
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_ready{false};
    std::vector<float> m_peaks;  // the thread's until m_ready
    std::thread m_thread;
};
