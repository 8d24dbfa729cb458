// The product's install manifest, which the device shell installs.
#include "shared/install/ProductInstall.h"

#include "platform/deviceshell/install.h"
#include "shared/registry/ProductKeys.h"

const platform::InstallManifest& platform::DeviceInstallManifest()
{
    static const InstallManifest manifest{
        kDefaultInstallDir,
        {{kRecorderProgram, "parlex"}, {kNotifierProgram, "pxnotif"}, {kTodayItemLibrary, "pxplug.so"}},
        kRecorderShortcut,
        kRecorderProgram,
        kSettingsKey,
        kSideButtonKey,
        {"parlex", "Parlex", "Record, file and play back voice memos", "resources/program-icon.png"},
    };
    return manifest;
}
