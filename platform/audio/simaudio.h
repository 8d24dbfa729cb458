// The simulated audio device (PARLEX_AUDIO=sim), for tests, demonstrations
// and machines without sound.
//
// - Input captures from the WAV file PARLEX_SIM_INPUT, looped and converted
//   to the format opened (bytes are copied as they are when the formats
//   match); without it, a 440 Hz tone. A PARLEX_SIM_INPUT that cannot be
//   read makes opening the input fail, with a line on stderr. The source runs on while capture is
//   stopped, as a speaker goes on talking.
// - Output appends every byte it plays (stretched, at rates above 1) to the
//   raw file PARLEX_SIM_OUTPUT, and each playback rate set to
//   PARLEX_SIM_OUTPUT.rate, one line each.
// - Time runs at PARLEX_SIM_CLOCK times real time (default 1).
// - Faults: PARLEX_SIM_XRUN_AT=S loses 100 ms of input (an overrun,
//   recovered and counted) S seconds into a capture; PARLEX_SIM_REMOVE_AT=S
//   removes the device S seconds into capture or playback. The calls below
//   inject the same faults at once, into every open simulated device.
#pragma once

#include <cstdint>

namespace platform {

void SimAudioInjectXrun();
void SimAudioInjectRemoval();
// Every open simulated device refuses each buffer given from now on
// (waveInAddBuffer and waveOutWrite fail), as a misbehaving driver does.
void SimAudioInjectRefusal();

// What the devices (of any kind) have done since the last reset: bytes
// captured into buffers, bytes captured with no buffer to take them (lost),
// bytes played, and overruns or underruns recovered.
struct AudioCounters {
    std::uint64_t capturedBytes;
    std::uint64_t droppedBytes;
    std::uint64_t playedBytes;
    std::uint64_t xruns;
};
AudioCounters GetAudioCounters();
void ResetAudioCounters();

}  // namespace platform
