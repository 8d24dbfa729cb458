/*
 * Encodes a PCM WAV recording into an Ogg Opus copy, with its title and marks as tags. The input
 * is checked in full before the output is created, so a refused recording leaves nothing behind.
 * Samples then go chunk by chunk through the encoder, which hands finished pages to WritePage; a
 * failed write is kept in the Sink and looked at after each encoder call. The copy gets its name
 * only after the encoder is drained and the file flushed, and failures before that discard it.
 */
#include "recorder/audio/OpusExport.h"

#include <opus/opusenc.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/audio/waveaudio.h"
#include "platform/base/lasterror.h"
#include "platform/base/text.h"
#include "platform/files/cfile.h"
#include "platform/files/files.h"
#include "recorder/audio/Pcm.h"
#include "recorder/audio/WaveMarks.h"
#include "recorder/audio/WaveHeader.h"

namespace {

constexpr std::size_t kChunkFrames = 16384;
// The encoder predicts its last padding from the last frames it was given
// (when it resamples) and reads as many whether it had them or not: a
// shorter recording is given silence after its samples up to this many.
constexpr ULONGLONG kFewestFrames = 480;

// Where the encoder's pages go: the new file, until a write fails.
struct Sink {
    CFile* file;
    std::wstring failure;
};

// The encoder's write callback: 0 for a page written, 1 for a failure. An exception must not pass
// through the C library that calls this, so it is caught here and its text kept for the export to
// report.
int WritePage(void* user, const unsigned char* data, opus_int32 length)
{
    auto* sink = static_cast<Sink*>(user);
    // After one failed write no further page is tried, so the file gets no gap and the first
    // reason is the one reported.
    if (!sink->failure.empty())
        return 1;
    try {
        sink->file->Write(data, static_cast<UINT>(length));
        return 0;
    } catch (CException* e) {
        const OwnedException owned(e);
        sink->failure = e->GetErrorText();
        return 1;
    }
}

// Nothing to close here: the file belongs to ExportAsOpus, which still has to flush and publish
// it.
int ClosePage(void*) { return 0; }

// Owns both library objects, so each early return of the export frees them. Either may be null
// when its creation failed.
struct Encoder {
    OggOpusComments* comments = nullptr;
    OggOpusEnc* encoder = nullptr;
    ~Encoder()
    {
        if (encoder)
            ope_encoder_destroy(encoder);
        if (comments)
            ope_comments_destroy(comments);
    }
};

ExportResult Failed(ExportOutcome outcome, std::wstring message) { return {outcome, std::move(message)}; }

}  // namespace

// The marks as the chapters Ogg players show: CHAPTER001=00:01:12.000 and
// CHAPTER001NAME=its label.
void AddChapters(OggOpusComments* comments, const std::vector<WaveMark>& marks, DWORD sampleRate)
{
    // The key has three digits for the number, so marks after the 999th are left out.
    for (std::size_t i = 0; i < marks.size() && i < 999; ++i) {
        // Multiplied in 64 bits: in 32, the product would overflow past frame 4294967, about 97
        // seconds at 44100 Hz. Frame 3175200 at that rate gives 72000 ms, written 00:01:12.000.
        const unsigned long long ms = static_cast<unsigned long long>(marks[i].frame) * 1000 / sampleRate;
        char number[16], place[32];
        std::snprintf(number, sizeof number, "CHAPTER%03zu", i + 1);
        std::snprintf(place, sizeof place, "%02llu:%02llu:%02llu.%03llu", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                      ms % 1000);
        ope_comments_add(comments, number, place);
        ope_comments_add(comments, (std::string(number) + "NAME").c_str(), platform::ToUtf8(marks[i].label).c_str());
    }
}

ExportResult ExportAsOpus(const std::wstring& wavPath, const std::wstring& opusPath, DWORD bitsPerSecond,
                          const std::wstring& title, const std::function<bool(double)>& progress)
{
    CFile in;
    CFileException openError;
    if (!in.Open(wavPath.c_str(), CFile::modeRead, &openError))
        return Failed(ExportOutcome::cannotRead,
                      wavPath + L": cannot be read: " + platform::FromUtf8(platform::ErrorReason(
                                                             static_cast<DWORD>(openError.m_lOsError))));
    CWaveHeader header;
    std::vector<WaveMark> marks;
    ULONGLONG frames = 0;
    std::size_t frameBytes = 0;
    try {
        if (!header.Read(in))
            return Failed(ExportOutcome::notPcm, wavPath + L": not a WAV file");
        frameBytes = FrameBytes(header);
        if (!IsIntegerPcm(header) || header.m_channels > 2)
            return Failed(ExportOutcome::notPcm,
                          wavPath + L": not PCM of 8, 16, 24 or 32 bits in one or two channels; nothing exported");
        // Also keeps a rate of 0 away from the division in AddChapters.
        if (header.m_sampleRate < 100 || header.m_sampleRate > 768000)
            return Failed(ExportOutcome::notPcm, wavPath + L": its rate of " + std::to_wstring(header.m_sampleRate) +
                                                     L" samples a second cannot be encoded (100 to 768000); "
                                                     L"nothing exported");
        // Counts whole frames only: 1003 bytes of 4-byte frames make 250, and the last 3 bytes are
        // left out.
        frames = HeldDataSize(header, in.GetLength()) / frameBytes;
        marks = ReadMarks(in, header);
        // An encoder drained with no sample given reads memory it never set.
        if (frames == 0)
            return Failed(ExportOutcome::empty, wavPath + L": holds no sound; nothing exported");
    } catch (CException* e) {
        const OwnedException owned(e);
        return Failed(ExportOutcome::cannotRead, e->GetErrorText());
    }

    CFile out;
    CFileException createError;
    if (!out.Open(opusPath.c_str(),
                  CFile::modeCreate | CFile::modeCreateNew | CFile::modeCreateUnnamed | CFile::modeWrite,
                  &createError)) {
        // The last error tells a name already taken from other failures, so it is read before any
        // other call can change it.
        if (GetLastError() == ERROR_FILE_EXISTS)
            return Failed(ExportOutcome::outputExists, opusPath + L": a file of that name already exists");
        return Failed(ExportOutcome::cannotWrite,
                      opusPath + L": cannot be written: " + platform::FromUtf8(platform::ErrorReason(
                                                                static_cast<DWORD>(createError.m_lOsError))));
    }
    // The copy has no name until it is whole: closing it unfinished removes it.
    const auto discard = [&](ExportOutcome outcome, std::wstring message) {
        // Used for failures once the output is open; what it returns is the export's result.
        out.Abort();
        return Failed(outcome, std::move(message));
    };

    // Declared before the encoder, which holds its address, so it is still there when the encoder
    // is destroyed.
    Sink sink{&out, {}};
    const OpusEncCallbacks callbacks{&WritePage, &ClosePage};
    Encoder encoder;
    encoder.comments = ope_comments_create();
    int error = OPE_OK;
    if (encoder.comments) {
        ope_comments_add(encoder.comments, "TITLE", platform::ToUtf8(title).c_str());
        AddChapters(encoder.comments, marks, header.m_sampleRate);
    }
    // The tags go in at creation, so title and chapters have to be complete by now. Mapping family
    // 0 covers one or two channels, which the check above has ensured.
    if (encoder.comments)
        encoder.encoder = ope_encoder_create_callbacks(&callbacks, &sink, encoder.comments,
                                                       static_cast<opus_int32>(header.m_sampleRate),
                                                       header.m_channels, 0, &error);
    if (!encoder.encoder)
        return discard(ExportOutcome::cannotWrite,
                       L"The encoder cannot start: " + platform::FromUtf8(ope_strerror(error)));
    // Set before the first sample is written, so they hold for the whole copy.
    ope_encoder_ctl(encoder.encoder, OPUS_SET_BITRATE(static_cast<opus_int32>(bitsPerSecond)));
    ope_encoder_ctl(encoder.encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));

    std::vector<BYTE> raw(kChunkFrames * frameBytes);
    std::vector<float> pcm(kChunkFrames * header.m_channels);
    const std::size_t sampleBytes = header.m_bitsPerSample / 8;
    try {
        for (ULONGLONG done = 0; done < frames;) {
            // Asked before each chunk, the first included: 48000 frames report 0, about 0.34 and
            // about 0.68, and 1 follows once the copy is published. A false answer discards the
            // copy.
            if (progress && !progress(static_cast<double>(done) / static_cast<double>(frames)))
                return discard(ExportOutcome::cancelled, L"The export was stopped.");
            const auto want = static_cast<std::size_t>(std::min<ULONGLONG>(kChunkFrames, frames - done));
            const std::size_t got = in.Read(raw.data(), static_cast<UINT>(want * frameBytes)) / frameBytes;
            if (got == 0)
                break;
            // Channels stay interleaved, so i counts samples, not frames: with 24-bit stereo,
            // sample 3 is the right channel of the second frame and starts at byte 9.
            for (std::size_t i = 0; i < got * header.m_channels; ++i)
                pcm[i] = SampleAt(raw.data() + i * sampleBytes, header.m_bitsPerSample);
            // A failed page write is reported with its own reason; the general message is for
            // failures within the encoder.
            if (ope_encoder_write_float(encoder.encoder, pcm.data(), static_cast<int>(got)) != OPE_OK || !sink.failure.empty())
                return discard(ExportOutcome::cannotWrite, sink.failure.empty() ? L"The encoder failed." : sink.failure);
            done += got;
        }
        if (frames < kFewestFrames) {
            // A stereo recording of 300 frames gets 180 more, which is 360 zero samples.
            const std::vector<float> silence((kFewestFrames - frames) * header.m_channels, 0.0f);
            if (ope_encoder_write_float(encoder.encoder, silence.data(), static_cast<int>(kFewestFrames - frames)) !=
                OPE_OK)
                return discard(ExportOutcome::cannotWrite, L"The encoder failed.");
        }
    } catch (CException* e) {
        // Only reading the recording can end up here, since WritePage keeps its own exceptions
        // back.
        const OwnedException owned(e);
        return discard(ExportOutcome::cannotRead, e->GetErrorText());
    }
    // Draining encodes what the encoder still holds and writes the last pages, so a full disk may
    // first show here.
    if (ope_encoder_drain(encoder.encoder) != OPE_OK || !sink.failure.empty())
        return discard(ExportOutcome::cannotWrite, sink.failure.empty() ? L"The encoder failed." : sink.failure);
    try {
        out.Flush();
        // The name was free when the file was opened but may have been taken during the encoding,
        // so a taken name is told apart here again.
        if (!out.Publish()) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS)
                return discard(ExportOutcome::outputExists, opusPath + L": a file of that name already exists");
            return discard(ExportOutcome::cannotWrite,
                           opusPath + L": cannot be written: " + platform::FromUtf8(platform::ErrorReason(error)));
        }
        out.Close();
    } catch (CException* e) {
        const OwnedException owned(e);
        return discard(ExportOutcome::cannotWrite, e->GetErrorText());
    }
    // The answer is ignored: the copy is already in place and can no longer be cancelled.
    if (progress)
        progress(1.0);
    return {};
}
