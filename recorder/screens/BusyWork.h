// The main screen's work that takes as long as a memo is big, run beside
// the screen in the progress box (which shows how far it is once it takes a
// while, offers Cancel, and holds other programs' requests meanwhile).
#pragma once

#include <optional>
#include <string>

#include "platform/base/wintypes.h"
#include "recorder/storage/Outbox.h"

// A move to another storage (a copy, then the original removed); as
// MoveFileW, with ERROR_REQUEST_ABORTED when cancelled before the copy
// was whole (the memo then stays where it was).
BOOL MoveFileBesideTheScreen(const std::wstring& from, const std::wstring& to);

// The smaller copy of the memo to send (outbox::MakeCopyToSend); none when
// cancelled (nothing is left of it then).
std::optional<outbox::CopyToSend> MakeCopyToSendBesideTheScreen(const std::wstring& wavPath, const std::wstring& name);
