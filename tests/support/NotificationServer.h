// A notification service of the test's own: dunst, on the test's session bus
// and X server. Its context menu is answered by a script that picks the
// first line naming the choice given; each notification it shows is kept,
// in order, as "summary|body".
#pragma once

#include <memory>
#include <string>

#include "tests/support/TestSupport.h"

namespace parlex_test {

class NotificationServer {
public:
    // Starts dunst with its files in the folder; Running() says whether it
    // answers.
    explicit NotificationServer(const std::string& folder);
    ~NotificationServer();
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;
    bool Running() const { return m_running; }

    // The notifications shown so far.
    int Shown() const;
    // The n-th notification shown (from 1), once there is one; the body as
    // written (dunst gets it escaped, as markup). Empty after 20 s without.
    std::string WaitShown(int n) const;
    // The choice made in the context menu of the notifications on show.
    void Choose(const std::string& choice) const;

private:
    std::string m_folder;
    std::unique_ptr<Child> m_dunst;
    bool m_running = false;
};

}  // namespace parlex_test
