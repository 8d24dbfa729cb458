/*
 * Puts the window class name and the notification's menu into the platform's resource tables, from
 * which NotifierMain loads them by id; main therefore calls this first.
 */
#include "notifier/NotifierResources.h"

#include <mutex>

#include "platform/classlib/resources.h"

namespace notifier {

void RegisterNotifierResources()
{
    // Static, so repeated or concurrent calls share it and register once.
    static std::once_flag once;
    std::call_once(once, [] {
        platform::RegisterString(IDS_CLASS_NAME, L"PXNOTIF");
        // OnCommand switches on these ids; a choice without a case there leaves the notifier
        // running.
        platform::RegisterMenu({IDR_NOTIFICATION_MENU,
                                {{L"Dismiss", ID_DISMISS},
                                 {L"Menu",
                                  0,
                                  {{L"Snooze 5 minutes", ID_SNOOZE_5_MINUTES},
                                   {L"Snooze 15 minutes", ID_SNOOZE_15_MINUTES},
                                   {L"Snooze 1 hour", ID_SNOOZE_1_HOUR},
                                   {L"Snooze 1 day", ID_SNOOZE_1_DAY},
                                   {L"", 0},
                                   {L"View Item...", ID_VIEW_ITEM}}}}});
    });
}

}  // namespace notifier
