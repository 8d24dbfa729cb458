// The device's Start menu: the Windows key (keybd_event, as the skin's
// corner sends it) opens a menu of the shortcuts in
// "\Windows\Start Menu\Programs" where the pointer is; the one chosen is
// started. The device shell answers the key on the session bus, as
// org.handheld.DeviceShell.
#pragma once

namespace platform {

// Owns the device shell's bus name and answers the Windows key; false when
// another device shell owns it or no bus runs. Needs the GUI application.
bool OfferStartMenu();

}  // namespace platform
