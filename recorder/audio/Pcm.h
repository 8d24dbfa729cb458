// Integer PCM as WAV files hold it (8 bits unsigned; 16, 24 or 32 bits
// signed, little-endian): which formats those are, a frame's size and a
// second's, a sample as a fraction of full scale, the peak of many and its
// dBFS.
#pragma once

#include <cstddef>

#include "platform/base/wintypes.h"
#include "recorder/audio/WaveHeader.h"

// Whether the header's samples are integer PCM of 8, 16, 24 or 32 bits, in
// one channel or more.
bool IsIntegerPcm(const CWaveHeader& header);
// The bytes of one frame (a sample of each channel).
std::size_t FrameBytes(const CWaveHeader& header);
// The bytes of a second of sound.
DWORD BytesPerSecond(const CWaveHeader& header);

// One sample of that many bits, as a float of full scale 1.
float SampleAt(const BYTE* at, WORD bitsPerSample);

// The largest sample magnitude of whole samples, as a fraction of full
// scale: a 16-bit sample of -32768 is 1. 0 for other sample sizes.
float PcmPeak(const BYTE* data, std::size_t bytes, WORD bitsPerSample);

// 20 log10 of a peak; minus infinity for 0.
double PeakToDbfs(float peak);
