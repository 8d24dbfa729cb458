// Messages between programs, over the D-Bus session bus.
//
// The names are the device's, shared by every program on it. Every program
// with a top-level window owns the name org.handheld.Windows.P<pid> and
// answers at /org/handheld/Windows:
//   Deliver(s name, u number, t wParam, x lParam)  a broadcast: a registered
//       message by name (number 0), any other by number
//   Activate() -> b                                  bring the main window forward
//   HotKey(u modifiers, u key) -> b                  a press of a hot key it owns
// A program instance owns org.handheld.Instance.P<hash of its path>; a hot
// key is owned through org.handheld.HotKey.M<modifiers>K<key>; the device
// shell, when it runs, owns org.handheld.DeviceShell.

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <unistd.h>

#include "platform/base/mutex.h"
#include "platform/base/text.h"
#include "platform/windows/internal.h"

namespace platform::windows {

namespace {

const QString kPeerPrefix = QStringLiteral(PX_DEVICE_BUS_NAME ".Windows.P");
const QString kPath = QStringLiteral(PX_DEVICE_BUS_PATH "/Windows");
const QString kInterface = QStringLiteral(PX_DEVICE_BUS_NAME ".Windows");

QDBusConnection Bus() { return QDBusConnection::sessionBus(); }

bool Connected()
{
    EnsureEventLoop();
    if (Bus().isConnected())
        return true;
    static bool said = false;
    if (!said) {
        said = true;
        std::fprintf(stderr, "%s: no D-Bus session bus; messages stay within this program\n",
                     program_invocation_short_name);
    }
    return false;
}

QString OwnName() { return kPeerPrefix + QString::number(getpid()); }

struct HotKey {
    HWND hwnd;
    int id;
    UINT modifiers;
    UINT key;
};

platform::Mutex g_hotKeysMutex;
std::vector<HotKey> g_hotKeys PX_GUARDED_BY(g_hotKeysMutex);

QString HotKeyName(UINT modifiers, UINT key)
{
    return QStringLiteral(PX_DEVICE_BUS_NAME ".HotKey.M%1K%2").arg(modifiers).arg(key);
}

// A press of a hot key this process holds: WM_HOTKEY to its window.
bool PressHere(UINT modifiers, UINT key)
{
    platform::MutexLock lock(g_hotKeysMutex);
    for (const HotKey& hotKey : g_hotKeys) {
        if (hotKey.modifiers == modifiers && hotKey.key == key) {
            PostMessageW(hotKey.hwnd, WM_HOTKEY, static_cast<WPARAM>(hotKey.id),
                         MAKELPARAM(static_cast<WORD>(modifiers), static_cast<WORD>(key)));
            return true;
        }
    }
    return false;
}

// Answers the other programs. Lives on the main thread, so its calls arrive
// in whichever message loop that thread runs.
class Receiver : public QDBusVirtualObject {
public:
    QString introspect(const QString& path) const override
    {
        if (path != kPath)
            return {};
        return QStringLiteral(
            "<interface name=\"" PX_DEVICE_BUS_NAME ".Windows\">"
            "<method name=\"Deliver\"><arg name=\"name\" type=\"s\" direction=\"in\"/>"
            "<arg name=\"number\" type=\"u\" direction=\"in\"/><arg name=\"wParam\" type=\"t\" direction=\"in\"/>"
            "<arg name=\"lParam\" type=\"x\" direction=\"in\"/></method>"
            "<method name=\"Activate\"><arg type=\"b\" direction=\"out\"/></method>"
            "<method name=\"HotKey\"><arg name=\"modifiers\" type=\"u\" direction=\"in\"/>"
            "<arg name=\"key\" type=\"u\" direction=\"in\"/><arg type=\"b\" direction=\"out\"/></method>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != kInterface)
            return false;
        if (!FromSameUser(message.service())) {
            connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("another user")));
            return true;
        }
        const QList<QVariant> args = message.arguments();
        if (message.member() == QLatin1String("Deliver") && args.size() == 4) {
            // A name this program never registered reaches none of its
            // windows, so it is not kept: what peers send costs no memory.
            const std::wstring name = args[0].toString().toStdWString();
            const UINT number = name.empty() ? args[1].toUInt() : RegisteredMessageId(name);
            if (number != 0)
                DeliverLocally(number, static_cast<WPARAM>(args[2].toULongLong()),
                               static_cast<LPARAM>(args[3].toLongLong()));
            connection.send(message.createReply());
            return true;
        }
        if (message.member() == QLatin1String("Activate")) {
            const HWND main = MainWindow();
            if (main)
                SetForegroundWindow(main);
            connection.send(message.createReply(QVariant(main != nullptr)));
            return true;
        }
        if (message.member() == QLatin1String("HotKey") && args.size() == 2) {
            connection.send(message.createReply(QVariant(PressHere(args[0].toUInt(), args[1].toUInt()))));
            return true;
        }
        return false;
    }

private:
    // The session bus is the user's own; each caller is checked all the
    // same, once.
    bool FromSameUser(const QString& sender)
    {
        const auto known = m_senders.find(sender);
        if (known != m_senders.end())
            return known->second;
        const QDBusReply<uint> uid = Bus().interface()->serviceUid(sender);
        const bool same = uid.isValid() && uid.value() == getuid();
        m_senders[sender] = same;
        return same;
    }

    std::map<QString, bool> m_senders;
};

std::once_flag g_joined;
Receiver* g_receiver = nullptr;  // lives as long as the process

}  // namespace

void JoinSession()
{
    std::call_once(g_joined, [] {
        if (!Connected())
            return;
        g_receiver = new Receiver;
        g_receiver->moveToThread(QCoreApplication::instance()->thread());
        Bus().registerVirtualObject(kPath, g_receiver);
        Bus().interface()->registerService(OwnName(), QDBusConnectionInterface::DontQueueService,
                                           QDBusConnectionInterface::DontAllowReplacement);
    });
}

void BroadcastToOtherPrograms(UINT message, WPARAM wParam, LPARAM lParam, bool wait)
{
    if (!Connected())
        return;
    // A registered message goes by its name, for each program has its own id.
    const std::wstring name = message >= 0xC000 ? RegisteredMessageName(message) : std::wstring();
    if (message >= 0xC000 && name.empty())
        return;
    const QDBusReply<QStringList> names = Bus().interface()->registeredServiceNames();
    if (!names.isValid())
        return;
    const QString own = OwnName();
    std::vector<QDBusPendingCall> calls;
    for (const QString& peer : names.value()) {
        if (!peer.startsWith(kPeerPrefix) || peer == own)
            continue;
        QDBusMessage call = QDBusMessage::createMethodCall(peer, kPath, kInterface, QStringLiteral("Deliver"));
        call << QString::fromStdWString(name) << static_cast<uint>(name.empty() ? message : 0)
             << static_cast<qulonglong>(wParam) << static_cast<qlonglong>(lParam);
        if (!wait) {
            call.setAutoStartService(false);
            Bus().asyncCall(call, kBroadcastWaitMs);
            continue;
        }
        calls.push_back(Bus().asyncCall(call, kBroadcastWaitMs));
    }
    // All calls are under way at once, so waiting for each in turn costs no
    // more than the slowest: at most kBroadcastWaitMs.
    for (QDBusPendingCall& call : calls)
        call.waitForFinished();
}

bool RegisterSessionHotKey(UINT modifiers, UINT key)
{
    if (!Connected())
        return true;
    JoinSession();
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        Bus().interface()->registerService(HotKeyName(modifiers, key), QDBusConnectionInterface::DontQueueService,
                                           QDBusConnectionInterface::DontAllowReplacement);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

void ReleaseSessionHotKey(UINT modifiers, UINT key)
{
    if (Bus().isConnected())
        Bus().interface()->unregisterService(HotKeyName(modifiers, key));
}

void ForgetHotKeys(HWND hwnd)
{
    std::vector<HotKey> gone;
    {
        platform::MutexLock lock(g_hotKeysMutex);
        for (const HotKey& hotKey : g_hotKeys)
            if (hotKey.hwnd == hwnd)
                gone.push_back(hotKey);
        std::erase_if(g_hotKeys, [hwnd](const HotKey& h) { return h.hwnd == hwnd; });
    }
    for (const HotKey& hotKey : gone)
        ReleaseSessionHotKey(hotKey.modifiers, hotKey.key);
}

}  // namespace platform::windows

using namespace platform::windows;

BOOL RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk)
{
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    {
        platform::MutexLock lock(g_hotKeysMutex);
        for (const HotKey& hotKey : g_hotKeys) {
            if ((hotKey.modifiers == fsModifiers && hotKey.key == vk) || (hotKey.hwnd == hWnd && hotKey.id == id)) {
                SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED);
                return FALSE;
            }
        }
    }
    if (!RegisterSessionHotKey(fsModifiers, vk)) {
        SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED);
        return FALSE;
    }
    platform::MutexLock lock(g_hotKeysMutex);
    g_hotKeys.push_back({hWnd, id, fsModifiers, vk});
    return TRUE;
}

BOOL UnregisterHotKey(HWND hWnd, int id)
{
    HotKey gone{};
    {
        platform::MutexLock lock(g_hotKeysMutex);
        const auto it = std::find_if(g_hotKeys.begin(), g_hotKeys.end(),
                                     [&](const HotKey& h) { return h.hwnd == hWnd && h.id == id; });
        if (it == g_hotKeys.end()) {
            SetLastError(ERROR_HOTKEY_NOT_REGISTERED);
            return FALSE;
        }
        gone = *it;
        g_hotKeys.erase(it);
    }
    ReleaseSessionHotKey(gone.modifiers, gone.key);
    return TRUE;
}

bool platform::PressHotKey(UINT modifiers, UINT key)
{
    if (PressHere(modifiers, key))
        return true;
    if (!Connected())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(HotKeyName(modifiers, key), kPath, kInterface, QStringLiteral("HotKey"));
    call << modifiers << key;
    call.setAutoStartService(false);
    const QDBusMessage reply = Bus().call(call, QDBus::Block, kBroadcastWaitMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() && reply.arguments().first().toBool();
}

namespace {
std::function<void()> g_windowsKeyHandler;
}  // namespace

void platform::SetWindowsKeyHandler(std::function<void()> handler) { g_windowsKeyHandler = std::move(handler); }

void keybd_event(BYTE bVk, BYTE /*bScan*/, DWORD dwFlags, std::uintptr_t /*dwExtraInfo*/)
{
    // The Windows key opens the Start menu when it is let go.
    if (bVk != VK_LWIN || !(dwFlags & KEYEVENTF_KEYUP))
        return;
    if (g_windowsKeyHandler) {
        g_windowsKeyHandler();
        return;
    }
    if (!Connected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(platform::kDeviceShellBusName),
                                                       QString::fromLatin1(platform::kDeviceShellBusPath),
                                                       QString::fromLatin1(platform::kDeviceShellBusName),
                                                       QStringLiteral("WindowsKey"));
    call.setAutoStartService(false);
    Bus().asyncCall(call, kBroadcastWaitMs);
}

void SystemIdleTimerReset()
{
    // The screens call this every 100 ms; the desktop's idle timeouts are
    // minutes, so one call every few seconds keeps it awake.
    static std::chrono::steady_clock::time_point last;
    const auto now = std::chrono::steady_clock::now();
    if (last.time_since_epoch().count() != 0 && now - last < std::chrono::seconds(5))
        return;
    last = now;
    platform::EnsureEventLoop();
    if (!Bus().isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                                       QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                       QStringLiteral("org.freedesktop.ScreenSaver"),
                                                       QStringLiteral("SimulateUserActivity"));
    call.setAutoStartService(false);
    Bus().asyncCall(call, kBroadcastWaitMs);  // where nobody answers, nothing waits for it
}

namespace platform {

bool SessionBusConnected()
{
    EnsureEventLoop();
    return windows::Bus().isConnected();
}

bool ClaimSingleInstance()
{
    if (!windows::Connected())
        return true;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const QByteArray path = n > 0 ? QByteArray(self, static_cast<int>(n)) : QByteArray(program_invocation_short_name);
    const QString name = QStringLiteral(PX_DEVICE_BUS_NAME ".Instance.P") +
                         QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha1).toHex());
    windows::JoinSession();
    // Up to 40 tries a quarter of a second apart: the first instance may
    // not have its window yet, or may be ending.
    for (int attempt = 0; attempt < 40; ++attempt) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claimed =
            windows::Bus().interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
        if (claimed.isValid() && claimed.value() == QDBusConnectionInterface::ServiceRegistered)
            return true;
        const QDBusMessage activate = windows::Bus().call(
            QDBusMessage::createMethodCall(name, windows::kPath, windows::kInterface, QStringLiteral("Activate")),
            QDBus::Block, kBroadcastWaitMs);
        if (activate.type() == QDBusMessage::ReplyMessage && !activate.arguments().isEmpty() &&
            activate.arguments().first().toBool())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return true;  // no window turned up: this start goes on as a second instance
}

}  // namespace platform
