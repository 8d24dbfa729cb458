/*
 * Reduces a PCM WAV file to one peak per column, chunk by chunk, so the memory used does not grow
 * with the recording. CEnvelopeReader runs that on its own thread, which fills m_peaks and only
 * then sets m_ready; the owner touches m_peaks after seeing m_ready, so no lock is needed. A
 * cancel is noticed between chunks and gives no peaks at all.
 */
#include "recorder/audio/PeakEnvelope.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/files/cfile.h"
#include "recorder/audio/Pcm.h"
#include "recorder/audio/WaveHeader.h"

namespace {

constexpr std::size_t kEnvelopeChunk = 1 << 20;

}  // namespace

std::vector<float> ReadPeakEnvelope(const std::wstring& path, int columns, const std::atomic<bool>& cancel)
{
    if (columns <= 0)
        return {};
    CFile file;
    if (!file.Open(path.c_str(), CFile::modeRead))
        return {};
    try {
        CWaveHeader header;
        if (!header.Read(file))
            return {};
        // One channel of 8 bits is the least that passes, so frameBytes below is never 0 as a
        // divisor.
        if (!IsIntegerPcm(header))
            return {};
        const WORD bits = header.m_bitsPerSample;
        const std::size_t frameBytes = FrameBytes(header);
        const ULONGLONG frames = HeldDataSize(header, file.GetLength()) / frameBytes;
        const auto count = static_cast<ULONGLONG>(columns);
        // Column c holds the frames from c x frames / columns up to the next
        // column's first.
        const auto end = [&](ULONGLONG column) { return (column + 1) * frames / count; };
        std::vector<float> peaks(static_cast<std::size_t>(columns), 0.0f);
        const std::size_t chunkFrames = kEnvelopeChunk / frameBytes;
        const auto chunk = std::make_unique<BYTE[]>(chunkFrames * frameBytes);
        ULONGLONG at = 0;  // the first frame of the chunk
        ULONGLONG column = 0;
        while (at < frames && column < count) {
            if (cancel.load())
                return {};
            const auto want = static_cast<UINT>(std::min<ULONGLONG>(chunkFrames, frames - at) * frameBytes);
            const std::size_t got = file.Read(chunk.get(), want) / frameBytes;
            if (got == 0)
                break;
            for (std::size_t done = 0; done < got;) {
                // Passes columns that are full and those that hold no frame: 2 frames in 4 columns
                // end at 0, 1, 1 and 2, so columns 0 and 2 keep their 0.
                while (column < count && end(column) <= at + done)
                    ++column;
                if (column == count)
                    break;
                const auto take = static_cast<std::size_t>(std::min<ULONGLONG>(got - done, end(column) - (at + done)));
                float& peak = peaks[static_cast<std::size_t>(column)];
                peak = std::max(peak, PcmPeak(chunk.get() + done * frameBytes, take * frameBytes, bits));
                done += take;
            }
            at += got;
        }
        return peaks;
    } catch (CException* e) {
        const OwnedException owned(e);
        return {};
    }
}

// m_thread is declared last, so the flags and m_peaks exist before the thread starts to use them.
CEnvelopeReader::CEnvelopeReader(std::wstring path, int columns)
    : m_thread([this, path = std::move(path), columns] {
          std::vector<float> peaks = ReadPeakEnvelope(path, columns, m_cancel);
          if (m_cancel.load())
              return;
          m_peaks = std::move(peaks);
          m_ready.store(true);
      })
{
}

CEnvelopeReader::~CEnvelopeReader()
{
    // Set before the join, which would otherwise wait for the whole file.
    m_cancel.store(true);
    m_thread.join();
}

std::vector<float> CEnvelopeReader::TakePeaks()
{
    return m_ready.load() ? std::move(m_peaks) : std::vector<float>();
}
