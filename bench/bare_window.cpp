// The yardstick for start-up: a bare Qt Widgets window of the device
// screen's size that prints "shown" once it has painted, then ends (with
// --stay it keeps running, for its memory to be read).
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class Window : public QWidget {
protected:
    bool event(QEvent* e) override
    {
        const bool handled = QWidget::event(e);
        if (e->type() == QEvent::Paint && !m_shown) {
            m_shown = true;
            QTimer::singleShot(0, [] {
                std::printf("shown\n");
                std::fflush(stdout);
                if (!QApplication::arguments().contains(QStringLiteral("--stay")))
                    QApplication::quit();
            });
        }
        return handled;
    }

private:
    bool m_shown = false;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Window window;
    window.setFixedSize(240, 320);
    window.show();
    return app.exec();
}
