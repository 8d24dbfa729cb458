// The notifier's resources: its icon, its window class name and the
// notification's soft-key menu.
#pragma once

#include "platform/base/wintypes.h"

namespace notifier {

inline constexpr UINT IDI_NOTIFIER = 128;
inline constexpr UINT IDS_CLASS_NAME = 129;
inline constexpr UINT IDR_NOTIFICATION_MENU = 130;

inline constexpr UINT ID_DISMISS = 32771;
inline constexpr UINT ID_SNOOZE_5_MINUTES = 32772;
inline constexpr UINT ID_SNOOZE_15_MINUTES = 32773;
inline constexpr UINT ID_SNOOZE_1_HOUR = 32774;
inline constexpr UINT ID_SNOOZE_1_DAY = 32775;
inline constexpr UINT ID_VIEW_ITEM = 32776;

inline constexpr const wchar_t* kAlarmTitle = L"Parlex Alarm";

void RegisterNotifierResources();

}  // namespace notifier
