// The folders a walk down a folder tree stands in: where it started, every
// real folder above that, and each folder it went into since. A folder
// reached again through a link (a loop such as "up -> ..", "self -> .", or
// a link to "/") is on the trail, so the walk lists it but does not go in.
#pragma once

#include <string>
#include <vector>

#include "platform/files/files.h"

class FolderTrail {
public:
    // The trail of a walk that starts in the folder (a device path).
    explicit FolderTrail(const std::wstring& start);

    // Goes into a folder below the current one, unless it is already on the
    // trail (or names no folder): then false, and the trail is unchanged.
    bool Enter(const std::wstring& path);
    // Back out of the folder entered last.
    void Leave();

    // Enter on construction, Leave on destruction when it went in.
    class Step {
    public:
        Step(FolderTrail& trail, const std::wstring& path) : m_trail(trail), m_entered(trail.Enter(path)) {}
        ~Step()
        {
            if (m_entered)
                m_trail.Leave();
        }
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;
        explicit operator bool() const { return m_entered; }

    private:
        FolderTrail& m_trail;
        bool m_entered;
    };

private:
    std::vector<platform::FolderId> m_folders;
};
