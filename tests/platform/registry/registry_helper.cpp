// A second (and third) process for the registry tests.
//   registry_helper write PREFIX COUNT   writes COUNT DWORD values named
//       PREFIX-i into the keys HKCU\Stress\K0..K4, printing "ack i" after
//       each write returned success; exits 1 at the first failure.
//   registry_helper probe                 tries a create, a write and a
//       read, printing each call's result.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/text.h"
#include "platform/registry/registry.h"

namespace {

int Write(const std::string& prefix, int count)
{
    for (int i = 0; i < count; ++i) {
        const std::wstring key = L"Stress\\K" + std::to_wstring(i % 5);
        const std::wstring name = platform::FromUtf8(prefix) + L"-" + std::to_wstring(i);
        HKEY h = nullptr;
        DWORD disposition;
        LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, &disposition);
        if (rc == ERROR_SUCCESS) {
            const DWORD value = static_cast<DWORD>(i);
            rc = RegSetValueExW(h, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
            RegCloseKey(h);
        }
        if (rc != ERROR_SUCCESS) {
            std::printf("fail %d %d\n", i, static_cast<int>(rc));
            return 1;
        }
        std::printf("ack %d\n", i);
        std::fflush(stdout);
    }
    return 0;
}

int Probe()
{
    HKEY h = nullptr;
    DWORD disposition;
    std::printf("create %d\n", static_cast<int>(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software", 0, nullptr, 0,
                                                                KEY_WRITE, nullptr, &h, &disposition)));
    const DWORD value = 1;
    std::printf("set %d\n", static_cast<int>(RegSetValueExW(HKEY_CURRENT_USER, L"X", 0, REG_DWORD,
                                                            reinterpret_cast<const BYTE*>(&value), 4)));
    DWORD size = 4, got = 0;
    std::printf("query %d\n", static_cast<int>(RegQueryValueExW(HKEY_CURRENT_USER, L"X", nullptr, nullptr,
                                                                reinterpret_cast<BYTE*>(&got), &size)));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "write" && argc == 4)
        return Write(argv[2], std::atoi(argv[3]));
    if (command == "probe")
        return Probe();
    std::fprintf(stderr, "usage: registry_helper write PREFIX COUNT | probe\n");
    return 2;
}
