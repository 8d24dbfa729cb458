// Cutting away a recording's ends: the part kept is written beside the
// recording and takes its place only once it is whole and on the medium,
// so a trim cut off at any moment leaves the recording as it was.
#pragma once

#include <functional>
#include <string>

#include "platform/base/wintypes.h"

// Copies the frames [from, to) of the PCM file at source into a new file
// at target, in the source's own format, with the marks inside that part
// shifted to their new places, and makes it last. progress gets the share
// done (0 to 1) and answers false to cancel, which removes the target.
// True when the copy is whole; false when cancelled. Raises
// CWaveIOException 1, 2, 4 or 5 (cannot open, cannot create, no WAV, not
// PCM), or a file exception.
bool CopyFrames(const std::wstring& source, const std::wstring& target, ULONGLONG from, ULONGLONG to,
                const std::function<bool(double)>& progress = {});

// Where a trim of the recording writes its part: a hidden name beside it.
std::wstring TrimmedPartPath(const std::wstring& recordingPath);

// Keeps the frames [from, to) of the recording at path, under its name.
// Cancelled (false), the recording is as it was. The same exceptions as
// CopyFrames, and a file exception when the part cannot take its place.
// keepOriginal, when given, moves the recording as it was out of the way
// (to the Trash) once the part is whole, just before the part takes its
// name; an error it returns leaves the recording as it was, and is raised.
bool TrimWaveFile(const std::wstring& path, ULONGLONG from, ULONGLONG to, const std::function<bool(double)>& progress = {},
                  const std::function<DWORD()>& keepOriginal = {});
