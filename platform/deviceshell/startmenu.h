// The device's Start menu for the programs without a screen of their own:
// the Windows key (keybd_event) sent by such a program opens the menu of
// the shortcuts in "\Windows\Start Menu\Programs" (OpenStartMenu) where
// the pointer is. The device shell answers the key on the session bus, as
// org.handheld.DeviceShell.
#pragma once

namespace platform {

// Owns the device shell's bus name and answers the Windows key; false when
// another device shell owns it or no bus runs. Needs the GUI application.
bool OfferStartMenu();

}  // namespace platform
