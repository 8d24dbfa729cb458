// The product's install manifest, which the device shell installs.
#include "shared/install/ProductInstall.h"

#include <ostream>

#include "platform/deviceshell/install.h"
#include "shared/registry/ProductKeys.h"

const platform::InstallManifest& platform::DeviceInstallManifest()
{
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference.
    static const InstallManifest manifest{
        kDefaultInstallDir,
        {{kRecorderProgram, "parlex"}, {kNotifierProgram, "pxnotif"}, {kTodayItemLibrary, "pxplug.so", true}},
        kRecorderShortcut,
        kRecorderProgram,
        kSettingsKey,
        kSideButtonKey,
        {PX_APP_ID, "Parlex", "Record, file and play back voice memos", "program-icon.png"},
    };
    return manifest;
}

bool SetUpDeviceAtStart(std::ostream& err)
{
    // The manifest says what belongs on the device, and the running installation says where this
    // program was started from; the outcome is passed on unchanged.
    return platform::EnsureDeviceInstalled(platform::DeviceInstallManifest(), platform::RunningInstallation(), err);
}
