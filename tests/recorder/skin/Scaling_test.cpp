#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <chrono>
#include <thread>

#include "platform/windows/windows.h"
#include "recorder/skin/Scaling.h"

namespace {

TEST(ScalingTest, ScalesAndRoundsHalvesAwayFromZero)
{
    struct Case {
        int line;
        LONG v, dpi, expected;
    };
    const Case cases[] = {
        {__LINE__, 101, 96, 101}, {__LINE__, 101, 192, 202}, {__LINE__, 101, 131, 138},
        {__LINE__, -5, 131, -7},  {__LINE__, 0, 131, 0},     {__LINE__, 0, 192, 0},
        {__LINE__, 1, 144, 2},    {__LINE__, -1, 144, -2},   {__LINE__, 204, 96, 204},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaleForDpi(c.v, c.dpi, 96), c.expected) << "line " << c.line;
}

TEST(ScalingTest, TheResolutionIsReadOnceFromTheScreen)
{
    EXPECT_EQ(LogPixelsX(), 96);
    EXPECT_EQ(LogPixelsY(), 96);
    EXPECT_EQ(ScreenDeviceCaps(88), 96);
}

// The device shell's Start menu, as far as the corner can tell: it counts
// the Windows key.
class FakeDeviceShell : public QDBusVirtualObject {
public:
    int windowsKeys = 0;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() == QLatin1String("WindowsKey"))
            ++windowsKeys;
        connection.send(message.createReply());
        return true;
    }
};

int CountAfter(FakeDeviceShell& shell, const std::function<void()>& taps)
{
    const int before = shell.windowsKeys;
    taps();
    // The presses travel over the bus; give them time to arrive.
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    return shell.windowsKeys - before;
}

TEST(ScalingTest, CornerTapsAlternateAndATapElsewhereStartsOver)
{
    platform::EnsureEventLoop();
    FakeDeviceShell shell;
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    bus.registerVirtualObject(QString::fromLatin1(platform::kDeviceShellBusPath), &shell);
    ASSERT_TRUE(bus.registerService(QString::fromLatin1(platform::kDeviceShellBusName)));

    const ScreenKind main = ScreenKind::Main;
    EXPECT_EQ(CountAfter(shell, [&] { EXPECT_TRUE(HandleStartMenuCorner(main, 28, 28)); }), 1);
    EXPECT_EQ(CountAfter(shell, [&] { EXPECT_FALSE(HandleStartMenuCorner(main, 0, 0)); }), 0);   // the second tap
    EXPECT_EQ(CountAfter(shell, [&] { EXPECT_TRUE(HandleStartMenuCorner(main, 10, 5)); }), 1);   // the third
    EXPECT_EQ(CountAfter(shell, [&] { EXPECT_FALSE(HandleStartMenuCorner(main, 29, 0)); }), 0);  // elsewhere
    EXPECT_EQ(CountAfter(shell, [&] { EXPECT_TRUE(HandleStartMenuCorner(main, 0, 0)); }), 1);    // starts over
    EXPECT_EQ(CountAfter(shell, [&] { EXPECT_FALSE(HandleStartMenuCorner(main, 0, 29)); }), 0);
    // Each screen keeps its own sequence.
    EXPECT_TRUE(HandleStartMenuCorner(ScreenKind::Record, 1, 1));
    EXPECT_TRUE(HandleStartMenuCorner(main, 1, 1));
    EXPECT_FALSE(HandleStartMenuCorner(ScreenKind::Record, 1, 1));
}

}  // namespace
