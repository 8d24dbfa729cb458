// The program's memory as the host sees it.
#pragma once

namespace platform {

// Hands back to the host the memory the program has freed but still holds
// (after a long list was built from a walk's rows, say), so the program's
// resident size is what it uses.
void ReleaseUnusedMemory();

}  // namespace platform
