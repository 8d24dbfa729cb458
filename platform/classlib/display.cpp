// The device screen: its size and resolution, the dialog font and its base
// units, device contexts for the frame's questions, and message boxes.

#include <QAccessible>
#include <QApplication>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QProgressDialog>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <limits>
#include <thread>
#include <cstdlib>
#include <fcntl.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/base/text.h"
#include "platform/classlib/classlib.h"
#include "platform/classlib/internal.h"

namespace platform::classlib {

namespace {

// Closing the screen's window ends the program: every loop hears WM_QUIT.
class ScreenWindow : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        PostQuitMessage(0);
    }
};

QPointer<QWidget> g_screenWidget;
bool g_withoutDisplay = false;  // the application runs on Qt's offscreen platform

// The screen's own device context: it answers questions, it draws nothing.
DeviceContext g_screenContext;

}  // namespace

namespace {

// The dialog font at a size in pixels.
QFont DialogFontOfSize(int pixels)
{
    QFont font(QStringLiteral("DejaVu Sans Condensed"));
    font.setPixelSize(pixels);
    // A shade tighter, so texts sized for the handheld's narrower face fit
    // their controls; the base units stay 6 x 13 at 96 dpi.
    font.setLetterSpacing(QFont::PercentageSpacing, 97);
    font.setHintingPreference(DeviceHinting());
    return font;
}

// 8 points at 96 dpi.
constexpr int kDialogFontPixelsAt96 = 11;

}  // namespace

int MulDiv(int number, int numerator, int denominator)
{
    const long long product = static_cast<long long>(number) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

// At any resolution the 96-dpi font scaled, so that a screen at 192 dpi is
// the 96-dpi one at twice the size (8 points at 192 dpi would round to 21).
QFont DialogFont() { return DialogFontOfSize(MulDiv(kDialogFontPixelsAt96, TheScreen().dpi, 96)); }

QWidget* ScreenWidget()
{
    if (!g_screenWidget) {
        g_screenWidget = new ScreenWindow;
        SetAccessibleRoleOf(g_screenWidget, QAccessible::Window);
        g_screenWidget->setWindowTitle(QString::fromStdWString(platform::ProgramTitle()));
        g_screenWidget->setFixedSize(TheScreen().width, TheScreen().height);
        g_screenWidget->setAutoFillBackground(true);
        g_screenWidget->show();
        // The Start menu opens over the screen, as a popup of it.
        platform::SetWindowsKeyHandler([] { platform::OpenStartMenu(g_screenWidget); });
    }
    return g_screenWidget;
}

}  // namespace platform::classlib

using namespace platform::classlib;

int GetSystemMetrics(int nIndex)
{
    switch (nIndex) {
    case SM_CXSCREEN: return TheScreen().width;
    case SM_CYSCREEN: return TheScreen().height;
    default: return 0;
    }
}

HDC GetDC(HWND hWnd)
{
    if (!hWnd)
        return &g_screenContext;
    return PaintingContextOf(hWnd);
}

int ReleaseDC(HWND /*hWnd*/, HDC hDC) { return hDC ? 1 : 0; }

HDC BeginPaint(HWND hWnd, PAINTSTRUCT* lpPaint)
{
    HDC dc = PaintingContextOf(hWnd);
    if (lpPaint)
        *lpPaint = PAINTSTRUCT{dc, FALSE, RECT{0, 0, 0, 0}};
    return dc;
}

BOOL EndPaint(HWND /*hWnd*/, const PAINTSTRUCT* /*lpPaint*/) { return TRUE; }

int GetDeviceCaps(HDC hdc, int index)
{
    if (!hdc)
        return 0;
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return TheScreen().dpi;
    default: return 0;
    }
}

BOOL MapDialogRect(HWND /*hDlg*/, RECT* lpRect)
{
    if (!lpRect)
        return FALSE;
    const platform::DialogBaseUnits units = platform::GetDialogBaseUnits();
    lpRect->left = MulDiv(lpRect->left, units.cx, 4);
    lpRect->right = MulDiv(lpRect->right, units.cx, 4);
    lpRect->top = MulDiv(lpRect->top, units.cy, 8);
    lpRect->bottom = MulDiv(lpRect->bottom, units.cy, 8);
    return TRUE;
}

namespace {
platform::MessageBoxHook g_messageBoxHook;

// A box over the device screen stands in its middle.
void CentreOnScreen(QWidget& box, const QWidget& screen)
{
    const QRect area(screen.mapToGlobal(QPoint(0, 0)), screen.size());
    box.move(area.left() + (area.width() - box.frameGeometry().width()) / 2,
             area.top() + std::max(0, (area.height() - box.frameGeometry().height()) / 2));
}

// A path breaks after its separators when it is wider than a line.
QString BreakableAtSeparators(QString text)
{
    for (const QChar separator : {QChar(u'\\'), QChar(u'/')})
        text.replace(separator, QString(separator) + QChar(0x200B));
    return text;
}

// A message box that fits the device screen: its text wraps to the
// screen's width, and it stands inside the screen.
class DeviceMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    // The box lays itself out for the desktop when shown and whenever its
    // layout asks again; each time it is fitted to the screen afterwards.
    bool event(QEvent* event) override
    {
        const bool handled = QMessageBox::event(event);
        if ((event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest) && !m_fitting) {
            m_fitting = true;
            FitToScreen();
            m_fitting = false;
        }
        return handled;
    }

private:
    void FitToScreen()
    {
        QWidget* screen = parentWidget();
        if (!screen || !isVisible())
            return;
        const int widest = screen->width() - (frameGeometry().width() - width());
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        // The box wraps its text by the desktop's measures, in pixels; on
        // the screen it wraps it only where a line would not fit, so that
        // on a larger screen it is the smaller one's box at a larger size.
        const int unwrapped = label ? label->fontMetrics().boundingRect(QRect(), 0, label->text()).width() +
                                          (width() - label->width())
                                    : width();
        if (width() > widest || (label && label->wordWrap() && unwrapped > widest)) {
            if (label)
                label->setWordWrap(true);
            setMinimumSize(0, 0);
            setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            layout()->activate();
            const int high = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(widest) : sizeHint().height();
            setFixedSize(widest, high);
        }
        CentreOnScreen(*this, *screen);
    }

    bool m_fitting = false;
};
}  // namespace

platform::MessageBoxHook platform::SetMessageBoxHook(MessageBoxHook hook)
{
    std::swap(hook, g_messageBoxHook);
    return hook;
}

int MessageBoxW(HWND /*hWnd*/, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType)
{
    if (g_messageBoxHook)
        return g_messageBoxHook(lpText ? lpText : L"", lpCaption ? lpCaption : platform::ProgramTitle(), uType);
    if (g_withoutDisplay) {
        // Nobody would see the box or could answer it: it is said, and
        // answered as closing it would.
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name,
                     platform::ToUtf8(lpText ? lpText : L"").c_str());
        return (uType & 0xF) == MB_YESNO ? IDNO : IDOK;
    }
    // A program without a device screen shows its boxes on their own.
    DeviceMessageBox box(g_screenWidget ? g_screenWidget.data() : nullptr);
    box.setWindowTitle(QString::fromStdWString(lpCaption ? lpCaption : platform::ProgramTitle().c_str()));
    box.setText(BreakableAtSeparators(QString::fromStdWString(lpText ? lpText : L"")));
    switch (uType & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    const bool yesNo = (uType & 0xF) == MB_YESNO;
    box.setStandardButtons(yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok);
    // The box runs the program's own message loop, so timers and messages
    // of the screens beneath go on while it waits.
    bool done = false;
    QObject::connect(&box, &QMessageBox::finished, [&done] {
        done = true;
        PostMessageW(nullptr, WM_NULL, 0, 0);
    });
    box.open();
    MSG msg;
    while (!done) {
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (!done)
        return yesNo ? IDNO : IDOK;
    const auto clicked = box.standardButton(box.clickedButton());
    return yesNo ? (clicked == QMessageBox::Yes ? IDYES : IDNO) : IDOK;
}

namespace {

// Keeps keys and taps from every window but the progress box while a task
// runs.
class InputHeld : public QObject {
public:
    explicit InputHeld(const QWidget& box) : m_box(box) { qApp->installEventFilter(this); }
    ~InputHeld() override { qApp->removeEventFilter(this); }
    InputHeld(const InputHeld&) = delete;
    InputHeld& operator=(const InputHeld&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd: return !PartOfTheBox(watched);
        default: return false;
        }
    }

private:
    bool PartOfTheBox(QObject* watched) const
    {
        if (watched->isWidgetType())
            return static_cast<QWidget*>(watched)->window() == &m_box;
        return watched->isWindowType() && watched == m_box.windowHandle();
    }

    const QWidget& m_box;
};

}  // namespace

bool platform::RunWithProgressBox(const std::wstring& text,
                                  const std::function<void(const std::atomic<bool>& cancelled)>& work,
                                  const std::function<int()>& progress, DWORD delayMs)
{
    const BroadcastsHeld requestsWait;
    QProgressDialog box(QString::fromStdWString(text), QStringLiteral("Cancel"), 0, 100,
                        g_screenWidget ? g_screenWidget.data() : nullptr);
    const InputHeld held(box);
    box.setWindowTitle(QString::fromStdWString(platform::ProgramTitle()));
    box.setAutoClose(false);
    box.setAutoReset(false);
    // Shown by its own timer, not by Qt's guess from the first values.
    box.setMinimumDuration(std::numeric_limits<int>::max());
    box.hide();
    // Five sixths of the device screen wide, at any resolution.
    if (g_screenWidget)
        box.setFixedWidth(g_screenWidget->width() * 5 / 6);
    std::atomic<bool> cancelled{false};
    QObject::connect(&box, &QProgressDialog::canceled, [&] { cancelled = true; });
    // Escape on the box, however it comes, rejects it: that cancels too.
    QObject::connect(&box, &QDialog::rejected, [&] { cancelled = true; });
    const auto showProgress = [&] { box.setValue(std::clamp(progress(), 0, 99)); };
    QTimer ticker;
    ticker.setInterval(100);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (box.isVisible())
            showProgress();
    });
    ticker.start();
    QTimer::singleShot(static_cast<int>(delayMs), &box, [&] {
        if (cancelled)
            return;
        box.show();
        if (g_screenWidget)
            CentreOnScreen(box, *g_screenWidget);
        // The keys go to the box, the one window that takes them now:
        // Escape (or Space on its Cancel) cancels without a pointer.
        box.activateWindow();
        showProgress();
    });

    // The loop waits for messages; the worker's last act wakes it with one,
    // posted from this thread.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work(cancelled);
        done = true;
        QMetaObject::invokeMethod(&box, [] { PostMessageW(nullptr, WM_NULL, 0, 0); }, Qt::QueuedConnection);
    });
    MSG msg;
    while (!done.load()) {
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
            // The program ends: the work is cut short, as by Cancel.
            cancelled = true;
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    worker.join();
    // A dialog ended meanwhile posted its wake-up into this loop: the loop
    // under this one looks again.
    PostMessageW(nullptr, WM_NULL, 0, 0);
    return !cancelled.load();
}

namespace platform {

namespace {

// Until the program names itself, the name it was started by.
std::wstring g_programTitle = platform::FromUtf8(program_invocation_short_name);

int ReportByMessageBox(const std::wstring& message, UINT type)
{
    return MessageBoxW(nullptr, message.c_str(), g_programTitle.c_str(), type == MB_OK ? MB_OK | MB_ICONERROR : type);
}

}  // namespace

void SetProgramTitle(const std::wstring& title)
{
    g_programTitle = title;
    if (classlib::g_screenWidget)
        classlib::g_screenWidget->setWindowTitle(QString::fromStdWString(title));
}

const std::wstring& ProgramTitle() { return g_programTitle; }

bool RunsWithoutDisplay() { return classlib::g_withoutDisplay; }

namespace {

// The application's style, with what it measures in a fixed number of
// pixels at any resolution measured in the 96-dpi screen's pixels instead.
class DeviceStyle final : public QProxyStyle {
public:
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override
    {
        QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
        const int dpi = classlib::TheScreen().dpi;
        // A text's line is the 96-dpi font's, scaled: a large size's line
        // comes out a pixel short of that.
        const int lineShort = option ? std::max(0, Line() - option->fontMetrics.height()) : 0;
        if (type == CT_MenuItem) {
            // A menu item is its text's height and 8 pixels, a separator 2.
            const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            const bool separator = item && item->menuItemType == QStyleOptionMenuItem::Separator;
            const int fixed = separator ? 2 : 8;
            size.rheight() += classlib::MulDiv(fixed, dpi, 96) - fixed + (separator ? 0 : lineShort);
        } else if (type == CT_ComboBox) {
            // A choice box has 30 pixels for its arrow and 4 more in height.
            size += QSize(classlib::MulDiv(30, dpi, 96) - 30, classlib::MulDiv(4, dpi, 96) - 4 + lineShort);
        } else if (type == CT_PushButton) {
            // A button with text is at least 80 pixels wide.
            const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            if (button && !button->text.isEmpty())
                size.setWidth(std::max(size.width(), classlib::MulDiv(80, dpi, 96)));
        } else if (type == CT_ToolButton) {
            // A tool button's padding around its text or picture.
            size = contents + (size - contents) * dpi / 96;
        }
        return size;
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        const int base = QProxyStyle::pixelMetric(metric, option, widget);
        switch (metric) {
        case PM_FocusFrameHMargin:
        case PM_FocusFrameVMargin:
            // The room around a focus frame is 2 pixels at any dpi, and a
            // pixel more wherever a cell's text or a calendar's cell is
            // sized from it: that sum is what scales.
            return classlib::MulDiv(base + 1, classlib::TheScreen().dpi, 96) - 1;
        default: return base;
        }
    }

private:
    // The height of a line of the 96-dpi font, scaled: measured when first
    // needed, so that a program that draws nothing loads no fonts.
    int Line() const
    {
        if (m_line < 0)
            m_line = classlib::MulDiv(QFontMetrics(classlib::DialogFontOfSize(classlib::kDialogFontPixelsAt96)).height(),
                                      classlib::TheScreen().dpi, 96);
        return m_line;
    }

    mutable int m_line = -1;
};

}  // namespace

void InitializeWindowlessApplication(int& argc, char** argv)
{
    if (!QCoreApplication::instance()) {
        // Without a display, what needs none (a notification on the
        // desktop's service, a box said on stderr) still works.
        classlib::g_withoutDisplay = !classlib::DesktopSessionReachable();
        if (classlib::g_withoutDisplay)
            classlib::MakeApplicationWithoutDisplay(argc, argv);
        else
            classlib::MakeUnscaledApplication(argc, argv);
    }
    classlib::InstallAccessibility();
    QApplication::setStyle(new DeviceStyle);
    QApplication::setFont(classlib::DialogFont());
    // The handheld's windows are white, as its dialogs and menus are.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, Qt::white);
    // A selected row or item: white on a blue dark enough to read it
    // (6.5:1; the style's own gave 3.5:1).
    palette.setColor(QPalette::Highlight, QColor(0x1d, 0x5f, 0xa6));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    QApplication::setPalette(palette);
    platform::SetErrorReporter(&ReportByMessageBox);
}

void InitializeApplication(int& argc, char** argv)
{
    // A screen needs a display: without one the program says so and ends.
    if (!QCoreApplication::instance())
        classlib::MakeUnscaledApplication(argc, argv);
    InitializeWindowlessApplication(argc, argv);
    classlib::ScreenWidget();
}

DialogBaseUnits GetDialogBaseUnits()
{
    // Those of the 96-dpi font, scaled: dialogs keep their proportions.
    const QFontMetrics metrics(classlib::DialogFontOfSize(classlib::kDialogFontPixelsAt96));
    const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int dpi = classlib::TheScreen().dpi;
    return {classlib::MulDiv((width / 26 + 1) / 2, dpi, 96), classlib::MulDiv(metrics.height(), dpi, 96)};
}

QWidget* DeviceScreen() { return classlib::ScreenWidget(); }

namespace {

// Waits for the first paint of a window (any window on the device screen
// when none is named), then runs its task once the paint pass is over.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget* window, std::function<void()> then) : m_window(window), m_then(std::move(then)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !m_then)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        const bool ours = m_window ? widget && (widget == m_window || m_window->isAncestorOf(widget))
                                   : widget && widget != classlib::ScreenWidget() &&
                                         widget->window() == classlib::ScreenWidget();
        if (ours) {
            QObject* context = m_window ? static_cast<QObject*>(m_window.data()) : QCoreApplication::instance();
            QTimer::singleShot(0, context, std::move(m_then));
            m_then = nullptr;
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    std::function<void()> m_then;
};

}  // namespace

void CallAfterFirstScreenPaint(std::function<void()> then)
{
    QApplication::instance()->installEventFilter(new FirstPaint(nullptr, std::move(then)));
}

void CallAfterFirstPaint(HWND hwnd, std::function<void()> then)
{
    QWidget* window = classlib::WidgetOf(hwnd);
    if (!window)
        return;
    // Owned by the window: a window closed before it painted takes the task with it.
    auto* filter = new FirstPaint(window, std::move(then));
    filter->setParent(window);
    QApplication::instance()->installEventFilter(filter);
}

namespace {

int g_signalPipe[2] = {-1, -1};
bool g_signalsHeld = false;

sigset_t TerminationSignals()
{
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&held, signal);
    return held;
}

void OnTerminationSignal(int)
{
    const char byte = 1;
    const ssize_t written = write(g_signalPipe[1], &byte, 1);
    (void)written;  // a full pipe already holds a request to end
}

}  // namespace

void HoldTerminationSignals()
{
    const sigset_t held = TerminationSignals();
    g_signalsHeld = pthread_sigmask(SIG_BLOCK, &held, nullptr) == 0;
}

void EndOnTerminationSignals()
{
    if (g_signalPipe[0] >= 0)
        return;
    // The loop reads the request and ends as a closed window ends it, so
    // every screen unwinds through its own code.
    const auto end = [](int fd) {
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, [fd] {
            char bytes[sizeof(signalfd_siginfo)];
            while (read(fd, bytes, sizeof bytes) > 0) {
            }
            PostQuitMessage(0);
        });
    };
    if (g_signalsHeld) {
        // Held since the start, in every thread: the kernel keeps a request
        // until it is read here, however early it came.
        const sigset_t held = TerminationSignals();
        g_signalPipe[0] = signalfd(-1, &held, SFD_CLOEXEC | SFD_NONBLOCK);
        if (g_signalPipe[0] >= 0)
            end(g_signalPipe[0]);
        return;
    }
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // The signal only writes a byte.
    end(g_signalPipe[0]);
    struct sigaction action {};
    action.sa_handler = &OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

}  // namespace platform
