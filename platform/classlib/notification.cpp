// The shell's notifications, on the desktop's notification service
// (org.freedesktop.Notifications), or on a bubble window of the class
// library's own where no service answers. They live with the class library
// because the icon and the soft-key menu are its resources and the bubble is
// one of its widgets.

#include "platform/classlib/notification.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QScreen>
#include <QTime>
#include <QVBoxLayout>

#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include "platform/classlib/internal.h"

namespace {

using platform::MenuItem;

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// A service started on demand by the bus may take a moment to answer.
constexpr int kServiceWaitMs = 5000;
constexpr int kCloseWaitMs = 1000;

// Where a notification's answer goes.
struct Sink {
    HWND window;
    LPARAM lParam;
};

void Choose(const Sink& sink, UINT command)
{
    if (sink.window)
        PostMessageW(sink.window, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), 0), 0);
}

void Dismissed(const Sink& sink)
{
    if (!sink.window)
        return;
    NMSHN info{{sink.window, 0, SHNN_DISMISS}, sink.lParam, 0};
    SendMessageW(sink.window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
}

// The commands of a soft-key menu in menu order, separators and grayed
// items left out.
void CollectCommands(const std::vector<MenuItem>& items, std::vector<const MenuItem*>& into)
{
    for (const MenuItem& item : items) {
        if (!item.popup.empty())
            CollectCommands(item.popup, into);
        else if (!item.text.empty() && item.command != 0 && !item.grayed)
            into.push_back(&item);
    }
}

const std::vector<MenuItem>& MenuItemsOf(const SHNOTIFICATIONDATA& data)
{
    static const std::vector<MenuItem> none;
    const auto* menu = static_cast<const platform::MenuResource*>(data.skm.hMenu);
    return (data.grfFlags & SHNF_HASMENU) && menu ? menu->items : none;
}

QImage IconImage(HICON icon)
{
    const auto* bitmap = icon ? platform::classlib::BitmapOf(icon) : nullptr;
    return bitmap ? bitmap->image : QImage();
}

// The service's answers, by the ids it gave the notifications.
class ServiceAnswers : public QObject {
    Q_OBJECT

public:
    static ServiceAnswers& Instance()
    {
        static ServiceAnswers* answers = [] {
            auto* made = new ServiceAnswers(QCoreApplication::instance());
            QDBusConnection bus = QDBusConnection::sessionBus();
            bus.connect(QString(), kPath, kService, QStringLiteral("ActionInvoked"), made,
                        SLOT(ActionInvoked(uint, QString)));
            bus.connect(QString(), kPath, kService, QStringLiteral("NotificationClosed"), made,
                        SLOT(NotificationClosed(uint, uint)));
            // A service that ends (or is replaced) takes its notifications
            // down with it, without a word on the bus.
            auto* watcher = new QDBusServiceWatcher(kService, bus, QDBusServiceWatcher::WatchForUnregistration, made);
            QObject::connect(watcher, &QDBusServiceWatcher::serviceUnregistered, made, &ServiceAnswers::ServiceGone);
            return made;
        }();
        return *answers;
    }

    void Shown(uint id, const Sink& sink) { m_shown[id] = sink; }

public slots:
    void ActionInvoked(uint id, const QString& key)
    {
        const auto it = m_shown.find(id);
        bool number = false;
        const uint command = key.toUInt(&number);
        if (it == m_shown.end() || !number)
            return;
        const Sink sink = it->second;
        m_shown.erase(it);
        // Answered, the notification goes, as a bubble goes once a key is
        // chosen (some services keep it up after an action otherwise).
        QDBusMessage close = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("CloseNotification"));
        close << id;
        QDBusConnection::sessionBus().call(close, QDBus::Block, kCloseWaitMs);
        Choose(sink, command);
    }
    void NotificationClosed(uint id, uint /*reason*/)
    {
        // Closed after a choice: already forgotten. Else it went unanswered.
        const auto it = m_shown.find(id);
        if (it == m_shown.end())
            return;
        const Sink sink = it->second;
        m_shown.erase(it);
        Dismissed(sink);
    }
    void ServiceGone()
    {
        for (const auto& [id, sink] : std::exchange(m_shown, {}))
            Dismissed(sink);
    }

private:
    using QObject::QObject;
    std::map<uint, Sink> m_shown;
};

QDBusMessage Ask(QDBusConnection& bus, const QString& method)
{
    return bus.call(QDBusMessage::createMethodCall(kService, kPath, kService, method), QDBus::Block, kServiceWaitMs);
}

// Whether the service reads the body as markup, so that the text must be
// escaped to show as written. dunst reads markup without saying so.
bool ServiceReadsMarkup(QDBusConnection& bus)
{
    const QDBusMessage capabilities = Ask(bus, QStringLiteral("GetCapabilities"));
    if (capabilities.type() == QDBusMessage::ReplyMessage && !capabilities.arguments().isEmpty() &&
        capabilities.arguments().first().toStringList().contains(QStringLiteral("body-markup")))
        return true;
    const QDBusMessage server = Ask(bus, QStringLiteral("GetServerInformation"));
    return server.type() == QDBusMessage::ReplyMessage && !server.arguments().isEmpty() &&
           server.arguments().first().toString() == QLatin1String("dunst");
}

// The image-data hint: width, height, row stride, alpha, bits per sample,
// channels, RGBA bytes.
QVariant ImageHint(const QImage& icon)
{
    const QImage rgba = icon.convertToFormat(QImage::Format_RGBA8888);
    QDBusArgument image;
    image.beginStructure();
    image << rgba.width() << rgba.height() << static_cast<int>(rgba.bytesPerLine()) << true << 8 << 4
          << QByteArray(reinterpret_cast<const char*>(rgba.constBits()), static_cast<int>(rgba.sizeInBytes()));
    image.endStructure();
    return QVariant::fromValue(image);
}

bool ShowOnService(const SHNOTIFICATIONDATA& data, const QString& title, const QString& text, const Sink& sink)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    ServiceAnswers& answers = ServiceAnswers::Instance();  // listening before the notification shows
    const bool markup = ServiceReadsMarkup(bus);
    QStringList actions;
    std::vector<const MenuItem*> commands;
    CollectCommands(MenuItemsOf(data), commands);
    for (const MenuItem* item : commands)
        actions << QString::number(item->command) << QString::fromStdWString(item->text);
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(data.grfFlags & SHNF_CRITICAL ? 2 : 1)));
    if (const QImage icon = IconImage(data.hicon); !icon.isNull())
        hints.insert(QStringLiteral("image-data"), ImageHint(icon));
    const int expires = data.csDuration == static_cast<DWORD>(-1) ? 0 : static_cast<int>(data.csDuration) * 1000;
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    notify << QString::fromStdWString(platform::ProgramTitle()) << 0u << QString() << title
           << (markup ? text.toHtmlEscaped() : text) << actions << hints << expires;
    const QDBusMessage reply = bus.call(notify, QDBus::Block, kServiceWaitMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    answers.Shown(reply.arguments().first().toUInt(), sink);
    return true;
}

// The bubble of the class library's own: the icon, the title and time, the
// text, and the soft-key bar. A key's choice or the window's closing is the
// answer; either way it is given once and the bubble goes.
class Bubble : public QWidget {
public:
    Bubble(const Sink& sink, const QString& title, const QString& time, const QString& text, const QImage& icon,
           const std::vector<MenuItem>& keys)
        : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint), m_sink(sink)
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(title);
        setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);

        auto* head = new QWidget(this);
        head->setStyleSheet(QStringLiteral("background: #1b3a66; color: white;"));
        auto* headRow = new QHBoxLayout(head);
        headRow->setContentsMargins(6, 4, 6, 4);
        if (!icon.isNull()) {
            auto* picture = new QLabel(head);
            picture->setPixmap(QPixmap::fromImage(icon.scaled(24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
            headRow->addWidget(picture);
        }
        auto* titleLabel = new QLabel(title, head);
        QFont bold = titleLabel->font();
        bold.setBold(true);
        titleLabel->setFont(bold);
        headRow->addWidget(titleLabel, 1);
        headRow->addWidget(new QLabel(time, head));
        layout->addWidget(head);

        auto* body = new QLabel(text, this);
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        body->setContentsMargins(8, 8, 8, 8);
        body->setMinimumHeight(48);
        layout->addWidget(body, 1);

        auto* bar = new QWidget(this);
        bar->setStyleSheet(QStringLiteral("background: #1b3a66; color: white; QPushButton { border: none; padding: 4px 10px; }"));
        auto* barRow = new QHBoxLayout(bar);
        barRow->setContentsMargins(2, 0, 2, 0);
        bool first = true;
        QList<QPushButton*> softKeys;
        for (const MenuItem& key : keys) {
            if (key.text.empty())
                continue;
            if (!first)
                barRow->addStretch(1);
            first = false;
            auto* button = new QPushButton(QString::fromStdWString(key.text), bar);
            button->setFlat(true);
            if (key.popup.empty()) {
                const UINT command = key.command;
                QObject::connect(button, &QPushButton::clicked, this, [this, command] { Answer(command); });
            } else {
                auto* popup = new QMenu(button);
                AddItems(*popup, key.popup);
                button->setMenu(popup);
            }
            barRow->addWidget(button);
            softKeys.append(button);
        }
        // F1 and F2 press the left and right keys, as on the device screen.
        for (int i = 0; i < softKeys.size(); ++i) {
            const QString name = platform::classlib::SoftKeyShortcut(i, static_cast<int>(softKeys.size()));
            if (name.isEmpty())
                continue;
            QPushButton* button = softKeys[i];
            auto* shortcut = new QShortcut(QKeySequence(name), this);
            QObject::connect(shortcut, &QShortcut::activated, button, [button] {
                if (button->menu())
                    button->showMenu();
                else
                    button->click();
            });
            button->setToolTip(name);
            button->setAccessibleDescription(name);
        }
        layout->addWidget(bar);
        setFixedWidth(260);
    }

    void Place()
    {
        adjustSize();
        if (QGuiApplication::platformName() == QLatin1String("wayland")) {
            // A Wayland client cannot place its own windows.
            std::fprintf(stderr, "%s: on Wayland the desktop places the notification's window (under X11 it stands "
                                 "in the screen's top-right corner)\n",
                         program_invocation_short_name);
        } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.right() - width() - 16, area.top() + 16);
        }
        show();
        raise();
        activateWindow();
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (!m_answered) {
            m_answered = true;
            Dismissed(m_sink);
        }
        QWidget::closeEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape)
            close();
        else
            QWidget::keyPressEvent(event);
    }

private:
    void AddItems(QMenu& menu, const std::vector<MenuItem>& items)
    {
        for (const MenuItem& item : items) {
            if (!item.popup.empty()) {
                AddItems(*menu.addMenu(QString::fromStdWString(item.text)), item.popup);
            } else if (item.text.empty()) {
                menu.addSeparator();
            } else {
                QAction* action = menu.addAction(QString::fromStdWString(item.text));
                action->setEnabled(!item.grayed);
                const UINT command = item.command;
                QObject::connect(action, &QAction::triggered, this, [this, command] { Answer(command); });
            }
        }
    }
    void Answer(UINT command)
    {
        if (m_answered)
            return;
        m_answered = true;
        Choose(m_sink, command);
        close();
    }

    Sink m_sink;
    bool m_answered = false;
};

bool ShowBubble(const SHNOTIFICATIONDATA& data, const QString& title, const QString& time, const QString& text,
                const Sink& sink)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !QGuiApplication::primaryScreen() ||
        platform::RunsWithoutDisplay())
        return false;
    auto* bubble = new Bubble(sink, title, time, text, IconImage(data.hicon), MenuItemsOf(data));
    bubble->Place();
    return true;
}

}  // namespace

HRESULT SHNotificationAdd(SHNOTIFICATIONDATA* pndAdd)
{
    if (!pndAdd || !QCoreApplication::instance())
        return E_FAIL;
    const SHNOTIFICATIONDATA& data = *pndAdd;
    const Sink sink{data.hwndSink, data.lParam};
    const QString title = QString::fromStdWString(data.pszTitle ? data.pszTitle : L"");
    // Hours and minutes, in the user's own way of writing them.
    QString timeFormat = QLocale().timeFormat(QLocale::ShortFormat);
    timeFormat.remove(QStringLiteral(":ss"));
    const QString time = data.grfFlags & SHNF_TITLETIME ? QTime::currentTime().toString(timeFormat) : QString();
    QString text = QString::fromStdWString(data.pszHTML ? data.pszHTML : L"");
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);  // a last line's end shows as an empty line
    const QString titled = time.isEmpty() ? title : title + QStringLiteral("  ") + time;
    if (ShowOnService(data, titled, text, sink) || ShowBubble(data, title, time, text, sink))
        return S_OK;
    return E_FAIL;
}

#include "notification.moc"
