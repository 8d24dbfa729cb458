/*
 * Runs dunst as a child process set up by files in the given folder, and learns what it showed by
 * reading a log back. A rule's script appends each notification to "shown", which Shown() and
 * WaitShown() parse afresh on each call; the menu command looks up the text that Choose() leaves
 * in "want". The scripts must be written and executable before dunst can call them.
 */
#include "tests/support/NotificationServer.h"

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <vector>

namespace parlex_test {

namespace {

// Splits at the NUL that ends each record, so a body with line breaks stays whole. Text after the
// last NUL is left out: "a|b\0c|" gives just "a|b". A missing file gives no records.
std::vector<std::string> Records(const std::string& file)
{
    std::vector<std::string> records;
    const std::string all = ReadFile(file);
    for (std::size_t start = 0, end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
        records.push_back(all.substr(start, end - start));
    return records;
}

}  // namespace

NotificationServer::NotificationServer(const std::string& folder) : m_folder(folder)
{
    WriteFile(m_folder + "/pick", "#!/bin/sh\ngrep -m1 -F \"$(cat '" + m_folder + "/want')\"\n");
    WriteFile(m_folder + "/record", "#!/bin/sh\nprintf '%s|%s\\0' \"$2\" \"$3\" >> '" + m_folder + "/shown'\n");
    chmod((m_folder + "/pick").c_str(), 0755);
    chmod((m_folder + "/record").c_str(), 0755);
    WriteFile(m_folder + "/dunstrc", "[global]\n    dmenu = " + m_folder + "/pick\n[record]\n    summary = \"*\"\n    script = " +
                                         m_folder + "/record\n");
    // With exec, dunst replaces the shell and keeps its process id, so the destructor's SIGTERM
    // reaches dunst itself.
    m_dunst = std::make_unique<Child>(
        std::vector<std::string>{"sh", "-c", "exec dunst -conf '" + m_folder + "/dunstrc' >'" + m_folder + "/dunst.log' 2>&1"});
    m_running = WaitUntil([] {
        int code = 0;
        // Asked without starting a service on demand where the bus would.
        RunShell("dbus-send --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                 "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null | grep -q true",
                 &code);
        return code == 0;
    });
}

NotificationServer::~NotificationServer()
{
    m_dunst->Kill(SIGTERM);
    m_dunst->Wait();
}

int NotificationServer::Shown() const { return static_cast<int>(Records(m_folder + "/shown").size()); }

std::string NotificationServer::WaitShown(int n) const
{
    std::vector<std::string> records;
    if (!WaitUntil([&] { return static_cast<int>((records = Records(m_folder + "/shown")).size()) >= n; },
                   std::chrono::seconds(20)))
        return {};
    std::string shown = records[static_cast<std::size_t>(n - 1)];
    // The ampersand comes last: "&amp;lt;" must end as "&lt;", not as "<".
    for (const auto& [entity, character] : {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"}, std::pair{"&amp;", "&"}})
        for (std::size_t at; (at = shown.find(entity)) != std::string::npos;)
            shown.replace(at, std::strlen(entity), character);
    return shown;
}

void NotificationServer::Choose(const std::string& choice) const
{
    WriteFile(m_folder + "/want", choice);
    RunShell("dunstctl context");
}

}  // namespace parlex_test
