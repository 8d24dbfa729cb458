// skingallery: every screen's template dressed with its frame, fonts and
// skin, one after another; or one screen until it is closed.
//
//   skingallery [--delay MS]       each screen for MS milliseconds (2000)
//   skingallery --screen ID        just that template (103, 105, 106, 108,
//                                  109 or 110) until it is closed
//   --playing                      the main screen as while a memo plays
//   --message                      the delete question over the screen once
//                                  it has painted
//   --quit-after-paint             end as soon as the first screen has painted
//
// Escape or closing the window ends the gallery; OK goes on to the next.
// "shown ID" is printed when a screen has first painted.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/classlib/classlib.h"
#include "recorder/resources/Resources.h"
#include "tools/skingallery/GalleryScreen.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: skingallery [--delay MS] [--screen ID] [--playing] [--message] [--quit-after-paint]\n");
    return 2;
}

bool IsScreen(long id)
{
    for (UINT each : resources::kScreenTemplates)
        if (static_cast<long>(each) == id)
            return true;
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    long delay = 2000;
    long only = 0;
    bool quitAfterPaint = false;
    bool playing = false;
    bool message = false;
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        if (std::strcmp(argv[i], "--delay") == 0 && i + 1 < argc) {
            delay = std::strtol(argv[++i], &end, 10);
            if (*end || delay < 0)
                return Usage();
        } else if (std::strcmp(argv[i], "--screen") == 0 && i + 1 < argc) {
            only = std::strtol(argv[++i], &end, 10);
            if (*end || !IsScreen(only)) {
                std::fprintf(stderr, "skingallery: no screen %s; the screens are 103 105 106 108 109 110\n", argv[i]);
                return 2;
            }
        } else if (std::strcmp(argv[i], "--playing") == 0) {
            playing = true;
        } else if (std::strcmp(argv[i], "--message") == 0) {
            message = true;
        } else if (std::strcmp(argv[i], "--quit-after-paint") == 0) {
            quitAfterPaint = true;
        } else {
            return Usage();
        }
    }

    platform::InitializeApplication(argc, argv);
    platform::SetProgramTitle(resources::kProgramTitle);
    resources::RegisterRecorderResources();

    std::vector<UINT> screens;
    if (only)
        screens.push_back(static_cast<UINT>(only));
    else
        screens.assign(std::begin(resources::kScreenTemplates), std::end(resources::kScreenTemplates));

    bool quit = false;
    for (UINT id : screens) {
        GalleryScreen screen(id, playing, [&](GalleryScreen& shown) {
            std::printf("shown %u\n", shown.TemplateId());
            std::fflush(stdout);
            if (message)
                MessageBoxW(shown.m_hWnd,
                            L"Are you sure you want to delete this recording?\n\n\u201CCall Anna back\u201D\n\n"
                            L"This operation cannot be undone.",
                            nullptr, MB_YESNO);
            if (quitAfterPaint) {
                quit = true;
                shown.EndDialog(IDCANCEL);
            } else if (!only) {
                shown.SetTimer(1, static_cast<UINT>(delay), [](HWND hwnd, UINT, UINT_PTR, DWORD) {
                    if (auto* dialog = dynamic_cast<CDialog*>(CWnd::FromHandle(hwnd)))
                        dialog->EndDialog(IDOK);
                });
            }
        });
        const INT_PTR result = screen.DoModal();
        if (result == -1) {
            std::fprintf(stderr, "skingallery: screen %u could not be shown\n", id);
            return 1;
        }
        // Escape, "Cancel" or closing the window ends the tour.
        if (quit || result == IDCANCEL)
            break;
    }
    return 0;
}
