// A smaller copy of a recording to send: the PCM WAV file encoded as Ogg
// Opus (the format mail programs, players and browsers read), with the
// memo's name as its title. The encoder is this interface's alone; callers
// never see it.
#pragma once

#include <functional>
#include <string>

#include "platform/base/wintypes.h"

inline constexpr DWORD kDefaultOpusBitrate = 24000;  // clear speech, about 180 KB a minute

enum class ExportOutcome {
    done,
    cannotRead,     // the input cannot be opened or read
    notPcm,         // no WAV file, or not PCM of 8, 16, 24 or 32 bits in one or two channels
    empty,          // the recording holds no sample: there is nothing to encode
    outputExists,   // a file stands where the copy would go: it is never replaced
    cannotWrite,    // the copy cannot be made or written (it is removed again)
    cancelled,      // progress said stop (the copy is removed)
};

struct ExportResult {
    ExportOutcome outcome = ExportOutcome::done;
    std::wstring message;  // one line saying what went wrong; empty when done
};

// Encodes wavPath into a new file at opusPath at bitsPerSecond. progress,
// when given, is told the share done (0 to 1) now and then and may return
// false to stop. The copy is written under a hidden name beside opusPath
// and takes that name only when whole, so what is on disk at opusPath
// afterwards is a whole copy or nothing, even after a crash or a kill.
ExportResult ExportAsOpus(const std::wstring& wavPath, const std::wstring& opusPath, DWORD bitsPerSecond,
                          const std::wstring& title, const std::function<bool(double)>& progress = {});
