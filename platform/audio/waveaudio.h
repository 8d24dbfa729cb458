// Waveform audio: the handheld's waveIn/waveOut calls on Linux.
//
// Contract
// - One input device and one output device (id 0; WAVE_MAPPER means the
//   same), chosen by PARLEX_AUDIO when a device is counted or opened:
//   "alsa" (default) the ALSA device PARLEX_ALSA_DEVICE (default "default",
//   which on desktops reaches PipeWire or PulseAudio); "none" no device at
//   all; "sim" the simulated device of simaudio.h.
// - The caller gives buffers (prepared WAVEHDRs); the device fills (input)
//   or plays (output) them strictly in the order given and hands each one
//   back exactly once, with WHDR_DONE set, and one callback (MM_WIM_DATA or
//   MM_WOM_DONE) per buffer, zero-length buffers included. Callbacks run on
//   the device's own thread and must not call into this API.
// - Input: waveInStart begins filling; waveInStop hands back the buffer being
//   filled with the bytes it holds (dwBytesRecorded) and keeps the rest;
//   waveInReset hands back every buffer. Audio that arrives while no buffer
//   is given is lost, as on real hardware.
// - Output: playing begins with the first buffer; waveOutPause holds it and
//   keeps every buffer, waveOutRestart continues, waveOutReset hands back
//   every buffer. Rates from 1 to 4 (16.16 fixed point) are played with the
//   pitch kept for 8- and 16-bit PCM; other rates or formats are refused.
// - waveXxxReset returns only after every buffer has been handed back.
//   waveXxxClose fails with WAVERR_STILLPLAYING while buffers are given.
// - A device that fails for good (unplugged) hands back every buffer; an
//   overrun or underrun is recovered and counted, and reported once on
//   stderr.
#pragma once

#include <cstdint>

#include "platform/base/wintypes.h"

using MMRESULT = UINT;
using DWORD_PTR = std::uintptr_t;
using LPSTR = char*;

struct HWAVEIN__;
struct HWAVEOUT__;
using HWAVEIN = HWAVEIN__*;
using HWAVEOUT = HWAVEOUT__*;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

constexpr UINT WAVE_MAPPER = static_cast<UINT>(-1);
constexpr WORD WAVE_FORMAT_PCM = 1;

constexpr DWORD CALLBACK_NULL = 0x00000;
constexpr DWORD CALLBACK_FUNCTION = 0x30000;

constexpr UINT MM_WOM_OPEN = 0x3BB;
constexpr UINT MM_WOM_CLOSE = 0x3BC;
constexpr UINT MM_WOM_DONE = 0x3BD;
constexpr UINT MM_WIM_OPEN = 0x3BE;
constexpr UINT MM_WIM_CLOSE = 0x3BF;
constexpr UINT MM_WIM_DATA = 0x3C0;

constexpr DWORD WHDR_DONE = 0x01;
constexpr DWORD WHDR_PREPARED = 0x02;
constexpr DWORD WHDR_INQUEUE = 0x10;

struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};

struct WAVEHDR {
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR* lpNext;
    DWORD_PTR reserved;
};

// The callback given as dwCallback with CALLBACK_FUNCTION. hDevice is the
// HWAVEIN or HWAVEOUT; for MM_WIM_DATA and MM_WOM_DONE dwParam1 is the
// WAVEHDR handed back.
using WAVECALLBACK = void (*)(HANDLE hDevice, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                              DWORD_PTR dwParam2);

UINT waveInGetNumDevs();
MMRESULT waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                    DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveInStart(HWAVEIN hwi);
MMRESULT waveInStop(HWAVEIN hwi);
MMRESULT waveInReset(HWAVEIN hwi);
MMRESULT waveInClose(HWAVEIN hwi);

UINT waveOutGetNumDevs();
MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveOutPause(HWAVEOUT hwo);
MMRESULT waveOutRestart(HWAVEOUT hwo);
MMRESULT waveOutReset(HWAVEOUT hwo);
MMRESULT waveOutClose(HWAVEOUT hwo);
MMRESULT waveOutGetPlaybackRate(HWAVEOUT hwo, LPDWORD pdwRate);
MMRESULT waveOutSetPlaybackRate(HWAVEOUT hwo, DWORD dwRate);
