#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <chrono>

#include "platform/windows/windows.h"
#include "recorder/skin/Scaling.h"
#include "tests/support/ScreenSupport.h"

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

TEST(ScalingTest, CornerTapsAlternateAndATapElsewhereStartsOver)
{
    platform::EnsureEventLoop();
    FakeDeviceShell shell;
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    bus.registerVirtualObject(QString::fromLatin1(platform::kDeviceShellBusPath), &shell);
    ASSERT_TRUE(bus.registerService(QString::fromLatin1(platform::kDeviceShellBusName)));

    const ScreenKind main = ScreenKind::Main;
    // A tap that opens the menu sends one Windows key over the bus; each is
    // waited for, and a stray one shows at the next wait or at the end.
    int sent = 0;
    const auto tap = [&](int x, int y, bool opens) {
        EXPECT_EQ(HandleStartMenuCorner(main, x, y), opens) << x << "," << y;
        sent += opens ? 1 : 0;
        EXPECT_TRUE(parlex_test::PumpUntil([&] { return shell.windowsKeys >= sent; }));
        EXPECT_EQ(shell.windowsKeys, sent) << x << "," << y;
    };
    tap(28, 28, true);
    tap(0, 0, false);   // the second tap
    tap(10, 5, true);   // the third
    tap(29, 0, false);  // elsewhere
    tap(0, 0, true);    // starts over
    tap(0, 29, false);
    parlex_test::PumpFor(std::chrono::milliseconds(100));  // no stray key after the last
    EXPECT_EQ(shell.windowsKeys, sent);
    // Each screen keeps its own sequence.
    EXPECT_TRUE(HandleStartMenuCorner(ScreenKind::Record, 1, 1));
    EXPECT_TRUE(HandleStartMenuCorner(main, 1, 1));
    EXPECT_FALSE(HandleStartMenuCorner(ScreenKind::Record, 1, 1));
}

}  // namespace
