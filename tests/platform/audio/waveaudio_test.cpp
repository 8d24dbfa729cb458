/*
 * Drives the waveIn and waveOut functions through a simulated device, chosen and paced by PARLEX_*
 * environment variables, and in the last test through ALSA. Most tests open a device with
 * Returns::Callback as its callback and a Returns object as the instance value, queue headers that
 * point into a Buffers object, and compare what came back with what was queued. The device keeps
 * raw addresses of both objects, so they must stay alive and unmoved until it is closed.
 * Environment settings are made before the open they are meant for.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/waveaudio.h"
#include "tests/support/TestSupport.h"

namespace {

// What the device handed back, in order, as its callback saw it.
struct Returns {
    // Guards both vectors, since the device may call back while the test reads them. It is not
    // recursive, so Count() must not be called while a test holds it.
    std::mutex mutex;
    std::vector<WAVEHDR*> buffers;
    std::vector<UINT> messages;

    // Static because the open call takes a plain function address. The object to record into
    // travels as the instance value given at the open.
    static void Callback(HANDLE, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR)
    {
        auto* self = reinterpret_cast<Returns*>(instance);
        std::lock_guard lock(self->mutex);
        self->messages.push_back(message);
        // Only these two messages carry a header in param1. Open and close messages are logged but
        // add no buffer, so Count() counts returned buffers, not messages.
        if (message == MM_WIM_DATA || message == MM_WOM_DONE)
            self->buffers.push_back(reinterpret_cast<WAVEHDR*>(param1));
    }
    std::size_t Count()
    {
        std::lock_guard lock(mutex);
        return buffers.size();
    }
    // Succeeds on n or more returns, so a test that needs an exact number checks Count() as well.
    // The lock is released between polls, which lets the callback record.
    bool WaitFor(std::size_t n)
    {
        return parlex_test::WaitUntil([&] { return Count() >= n; });
    }
};

// 16000 samples a second at 2 bytes each give 32000 bytes a second, so 6400 bytes last 200 ms and
// 64000 bytes two seconds.
const WAVEFORMATEX kFormat{WAVE_FORMAT_PCM, 1, 16000, 32000, 2, 16, 0};

struct Buffers {
    // Each header points into the storage of its own inner vector, so the vectors must not be
    // resized while the device holds them. The headers start zeroed, that is neither prepared nor
    // queued.
    explicit Buffers(std::size_t count, DWORD size) : data(count, std::vector<char>(size)), headers(count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            headers[i].lpData = data[i].data();
            headers[i].dwBufferLength = size;
        }
    }
    std::vector<std::vector<char>> data;
    std::vector<WAVEHDR> headers;
};

class WaveAudioTest : public testing::Test {
protected:
    // Environment changes outlive a test, so each one starts again from the simulated device
    // without input or output settings. The clock value is a speed factor: at 20, a 200 ms buffer
    // takes 10 ms.
    void SetUp() override
    {
        setenv("PARLEX_AUDIO", "sim", 1);
        setenv("PARLEX_SIM_CLOCK", "20", 1);
        unsetenv("PARLEX_SIM_INPUT");
        unsetenv("PARLEX_SIM_OUTPUT");
    }
};

TEST_F(WaveAudioTest, InputFillsInOrderStopHandsBackThePartAndResetTheRest)
{
    // A buffer fills in 400 ms: the stop comes long before the last two
    // have filled, even on a busy machine.
    setenv("PARLEX_SIM_CLOCK", "0.5", 1);
    ASSERT_EQ(waveInGetNumDevs(), 1u);
    Returns returns;
    HWAVEIN in = nullptr;
    ASSERT_EQ(waveInOpen(&in, 0, &kFormat, reinterpret_cast<DWORD_PTR>(&Returns::Callback),
                         reinterpret_cast<DWORD_PTR>(&returns), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    Buffers buffers(4, 6400);
    // A header that was not prepared is refused and not queued; the same header is accepted in the
    // loop below.
    EXPECT_EQ(waveInAddBuffer(in, &buffers.headers[0], sizeof(WAVEHDR)), WAVERR_UNPREPARED);
    for (WAVEHDR& h : buffers.headers) {
        ASSERT_EQ(waveInPrepareHeader(in, &h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInAddBuffer(in, &h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    // Being queued is enough to block unpreparing, even though the input has not started yet.
    EXPECT_EQ(waveInUnprepareHeader(in, &buffers.headers[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    ASSERT_TRUE(returns.WaitFor(2));
    ASSERT_EQ(waveInStop(in), MMSYSERR_NOERROR);
    // Taken before the lock below, which Count() needs too. The number is at least two but not
    // fixed, as the stop may add a partly filled buffer, so the loop runs up to whatever was
    // returned.
    const std::size_t afterStop = returns.Count();
    {
        std::lock_guard lock(returns.mutex);
        for (std::size_t i = 0; i < afterStop; ++i) {
            EXPECT_EQ(returns.buffers[i], &buffers.headers[i]);  // in the order given
            EXPECT_TRUE(returns.buffers[i]->dwFlags & WHDR_DONE);
            EXPECT_GT(returns.buffers[i]->dwBytesRecorded, 0u);
        }
    }
    // Stopped input hands back nothing more (no state to wait for: over the
    // time of a capture slice and more); a reset hands back the rest.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(returns.Count(), afterStop);
    // The refused close leaves the handle usable: the reset and the second close still work on it.
    EXPECT_EQ(waveInClose(in), WAVERR_STILLPLAYING);
    ASSERT_EQ(waveInReset(in), MMSYSERR_NOERROR);
    // Checked without waiting, so the reset must have made its callbacks before it returned.
    EXPECT_EQ(returns.Count(), 4u);
    for (WAVEHDR& h : buffers.headers) {
        EXPECT_FALSE(h.dwFlags & WHDR_INQUEUE);
        EXPECT_EQ(waveInUnprepareHeader(in, &h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInStart(in), MMSYSERR_INVALHANDLE);  // closed
    std::lock_guard lock(returns.mutex);
    EXPECT_EQ(returns.messages.front(), MM_WIM_OPEN);
    EXPECT_EQ(returns.messages.back(), MM_WIM_CLOSE);
}

TEST_F(WaveAudioTest, OutputHandsBackEveryBufferOnceZeroLengthIncluded)
{
    Returns returns;
    HWAVEOUT out = nullptr;
    ASSERT_EQ(waveOutOpen(&out, 0, &kFormat, reinterpret_cast<DWORD_PTR>(&Returns::Callback),
                          reinterpret_cast<DWORD_PTR>(&returns), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    Buffers buffers(4, 3200);
    // A buffer without sound must still come back, and in its place between the second and the
    // fourth.
    buffers.headers[2].dwBufferLength = 0;
    ASSERT_EQ(waveOutPause(out), MMSYSERR_NOERROR);
    for (WAVEHDR& h : buffers.headers) {
        waveOutPrepareHeader(out, &h, sizeof(WAVEHDR));
        ASSERT_EQ(waveOutWrite(out, &h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    // At 20 times speed a 3200-byte buffer lasts 100 / 20 = 5 ms, so without the pause all of them
    // would have come back in this time.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // more than a slice's time
    EXPECT_EQ(returns.Count(), 0u);  // paused: every buffer is kept
    ASSERT_EQ(waveOutRestart(out), MMSYSERR_NOERROR);
    ASSERT_TRUE(returns.WaitFor(4));
    {
        std::lock_guard lock(returns.mutex);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(returns.buffers[i], &buffers.headers[i]);
    }
    DWORD rate = 0;
    EXPECT_EQ(waveOutGetPlaybackRate(out, &rate), MMSYSERR_NOERROR);
    EXPECT_EQ(rate, 0x10000u);
    EXPECT_EQ(waveOutSetPlaybackRate(out, 0x30000), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutGetPlaybackRate(out, &rate), MMSYSERR_NOERROR);
    EXPECT_EQ(rate, 0x30000u);
    // The rate is 16.16 fixed point: 0x10000 is 1.0 and 0x30000 is 3.0, both accepted, while 5.0
    // here and 0.5 below are refused.
    EXPECT_EQ(waveOutSetPlaybackRate(out, 0x50000), MMSYSERR_NOTSUPPORTED);
    EXPECT_EQ(waveOutSetPlaybackRate(out, 0x8000), MMSYSERR_NOTSUPPORTED);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

TEST_F(WaveAudioTest, ResetHandsBackWhatIsStillQueuedAtOnce)
{
    Returns returns;
    HWAVEOUT out = nullptr;
    // Real speed, so the four buffers would need eight seconds to play. The one-second limit at
    // the end then shows that the reset does not play them out.
    setenv("PARLEX_SIM_CLOCK", "1", 1);
    ASSERT_EQ(waveOutOpen(&out, 0, &kFormat, reinterpret_cast<DWORD_PTR>(&Returns::Callback),
                          reinterpret_cast<DWORD_PTR>(&returns), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    Buffers buffers(4, 64000);  // two seconds each
    for (WAVEHDR& h : buffers.headers) {
        waveOutPrepareHeader(out, &h, sizeof(WAVEHDR));
        waveOutWrite(out, &h, sizeof(WAVEHDR));
    }
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
    EXPECT_EQ(returns.Count(), 4u);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
}

TEST_F(WaveAudioTest, RefusesWhatItCannotOpen)
{
    // The line number goes into the failure trace, which names the row that failed.
    struct Case {
        int line;
        const char* backend;
        UINT device;
        WAVEFORMATEX format;
        MMRESULT expected;
    };
    const Case cases[] = {
        {__LINE__, "sim", 0, {WAVE_FORMAT_PCM, 1, 16000, 32000, 2, 16, 0}, MMSYSERR_NOERROR},
        {__LINE__, "sim", WAVE_MAPPER, {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0}, MMSYSERR_NOERROR},
        {__LINE__, "sim", 1, {WAVE_FORMAT_PCM, 1, 16000, 32000, 2, 16, 0}, MMSYSERR_BADDEVICEID},
        {__LINE__, "sim", 0, {6, 1, 8000, 8000, 1, 8, 0}, WAVERR_BADFORMAT},             // A-law
        {__LINE__, "sim", 0, {WAVE_FORMAT_PCM, 1, 8000, 4000, 0, 4, 0}, WAVERR_BADFORMAT},  // 4-bit
        {__LINE__, "sim", 0, {WAVE_FORMAT_PCM, 0, 8000, 0, 0, 16, 0}, WAVERR_BADFORMAT},    // no channel
        {__LINE__, "none", 0, {WAVE_FORMAT_PCM, 1, 16000, 32000, 2, 16, 0}, MMSYSERR_NODRIVER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        setenv("PARLEX_AUDIO", c.backend, 1);
        // Cleared for each row, so that only a device opened by this row is closed below.
        HWAVEOUT out = nullptr;
        EXPECT_EQ(waveOutOpen(&out, c.device, &c.format, 0, 0, CALLBACK_NULL), c.expected);
        if (out)
            waveOutClose(out);
    }
    setenv("PARLEX_AUDIO", "none", 1);
    EXPECT_EQ(waveInGetNumDevs(), 0u);
    EXPECT_EQ(waveOutGetNumDevs(), 0u);
}

TEST_F(WaveAudioTest, AnUnpluggedDeviceHandsBackEverything)
{
    setenv("PARLEX_SIM_REMOVE_AT", "0.1", 1);
    Returns returns;
    HWAVEIN in = nullptr;
    ASSERT_EQ(waveInOpen(&in, 0, &kFormat, reinterpret_cast<DWORD_PTR>(&Returns::Callback),
                         reinterpret_cast<DWORD_PTR>(&returns), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    // The device already open still has to be removed, but those opened later must not be.
    unsetenv("PARLEX_SIM_REMOVE_AT");
    Buffers buffers(3, 64000);
    for (WAVEHDR& h : buffers.headers) {
        waveInPrepareHeader(in, &h, sizeof(WAVEHDR));
        waveInAddBuffer(in, &h, sizeof(WAVEHDR));
    }
    waveInStart(in);
    ASSERT_TRUE(returns.WaitFor(3));
    // Buffers given afterwards come straight back.
    WAVEHDR late{};
    // Shares memory with the first buffer, which the device has already handed back.
    late.lpData = buffers.data[0].data();
    late.dwBufferLength = 100;
    waveInPrepareHeader(in, &late, sizeof(WAVEHDR));
    waveInAddBuffer(in, &late, sizeof(WAVEHDR));
    // No wait here: after the removal, adding a buffer must return it before the call ends. With
    // nothing left queued, the close needs no reset first.
    EXPECT_EQ(returns.Count(), 4u);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
}

// ALSA's "null" device: no sound card is needed to run the ALSA back-end.
TEST_F(WaveAudioTest, TheAlsaBackEndPlaysAndCapturesThroughALSA)
{
    setenv("PARLEX_AUDIO", "alsa", 1);
    setenv("PARLEX_ALSA_DEVICE", "null", 1);
    if (waveOutGetNumDevs() == 0)
        GTEST_SKIP() << "ALSA has no null device here";
    for (bool input : {false, true}) {
        SCOPED_TRACE(input ? "capture" : "playback");
        Returns returns;
        // One untyped handle serves both directions and is cast to the input or output type at
        // each call.
        HANDLE device = nullptr;
        const MMRESULT opened =
            input ? waveInOpen(reinterpret_cast<HWAVEIN*>(&device), 0, &kFormat,
                               reinterpret_cast<DWORD_PTR>(&Returns::Callback), reinterpret_cast<DWORD_PTR>(&returns),
                               CALLBACK_FUNCTION)
                  : waveOutOpen(reinterpret_cast<HWAVEOUT*>(&device), 0, &kFormat,
                                reinterpret_cast<DWORD_PTR>(&Returns::Callback),
                                reinterpret_cast<DWORD_PTR>(&returns), CALLBACK_FUNCTION);
        ASSERT_EQ(opened, MMSYSERR_NOERROR);
        Buffers buffers(4, 6400);
        for (WAVEHDR& h : buffers.headers) {
            if (input) {
                waveInPrepareHeader(static_cast<HWAVEIN>(device), &h, sizeof(WAVEHDR));
                waveInAddBuffer(static_cast<HWAVEIN>(device), &h, sizeof(WAVEHDR));
            } else {
                waveOutPrepareHeader(static_cast<HWAVEOUT>(device), &h, sizeof(WAVEHDR));
                waveOutWrite(static_cast<HWAVEOUT>(device), &h, sizeof(WAVEHDR));
            }
        }
        if (input)
            waveInStart(static_cast<HWAVEIN>(device));
        // Not an ASSERT, so that the reset and close below still run after a failure, before the
        // buffers they refer to are destroyed.
        EXPECT_TRUE(returns.WaitFor(4));
        if (input) {
            waveInReset(static_cast<HWAVEIN>(device));
            EXPECT_EQ(waveInClose(static_cast<HWAVEIN>(device)), MMSYSERR_NOERROR);
        } else {
            waveOutReset(static_cast<HWAVEOUT>(device));
            EXPECT_EQ(waveOutClose(static_cast<HWAVEOUT>(device)), MMSYSERR_NOERROR);
        }
    }
    unsetenv("PARLEX_ALSA_DEVICE");
}

}  // namespace
