// The yardstick for start-up: a bare Qt Widgets window of the device
// screen's size that prints "shown" once it has painted, then ends (with
// --stay it keeps running, for its memory to be read). With --walk FOLDER
// the window is a bare QTreeWidget filled, before it shows, with the name,
// a length and the path of every .wav file of the folder whose 44 bytes of
// header can be read: the bare walk a recordings list is measured against.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Says "shown" once, after the first paint, and ends unless --stay.
void AnnounceFirstPaint(bool& shown)
{
    if (shown)
        return;
    shown = true;
    QTimer::singleShot(0, [] {
        std::printf("shown\n");
        std::fflush(stdout);
        if (!QApplication::arguments().contains(QStringLiteral("--stay")))
            QApplication::quit();
    });
}

class Window : public QWidget {
protected:
    bool event(QEvent* e) override
    {
        const bool handled = QWidget::event(e);
        if (e->type() == QEvent::Paint)
            AnnounceFirstPaint(m_shown);
        return handled;
    }

private:
    bool m_shown = false;
};

// Tree views paint on their viewport; the first paint is the viewport's.
class TreeWindow : public QTreeWidget {
protected:
    bool viewportEvent(QEvent* e) override
    {
        const bool handled = QTreeWidget::viewportEvent(e);
        if (e->type() == QEvent::Paint)
            AnnounceFirstPaint(m_shown);
        return handled;
    }

private:
    bool m_shown = false;
};

void Walk(const std::string& folder, QList<QTreeWidgetItem*>& items)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = readdir(dir)) {
        const std::size_t length = std::strlen(entry->d_name);
        if (length < 4 || std::strcmp(entry->d_name + length - 4, ".wav") != 0)
            continue;
        const std::string path = folder + "/" + entry->d_name;
        char header[44];
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && read(fd, header, sizeof header) == sizeof header)
            items.append(new QTreeWidgetItem(
                QStringList{QString::fromUtf8(entry->d_name), QStringLiteral("00:01"), QString::fromStdString(path)}));
        if (fd >= 0)
            close(fd);
    }
    closedir(dir);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--walk")); at >= 0 && at + 1 < args.size()) {
        TreeWindow tree;
        tree.setColumnCount(3);
        tree.setFixedSize(240, 320);
        QList<QTreeWidgetItem*> items;
        Walk(args[at + 1].toStdString(), items);
        tree.addTopLevelItems(items);
        tree.sortItems(0, Qt::AscendingOrder);
        tree.show();
        return app.exec();
    }
    Window window;
    window.setFixedSize(240, 320);
    window.show();
    return app.exec();
}
