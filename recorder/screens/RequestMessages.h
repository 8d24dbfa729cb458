// The two messages the other programs send a running recorder: start or
// stop a recording, and play an alarm's recording. Start-up registers them
// before the main screen exists; the main screen compares with these ids.
#pragma once

#include "platform/base/wintypes.h"

inline constexpr const wchar_t* kRecordMessageName = L"ParlexRecord";
inline constexpr const wchar_t* kPlayMessageName = L"ParlexPlay";

inline UINT g_recordMessage = 0;
inline UINT g_playMessage = 0;
