#pragma once
// Says "shown" on standard output once the first window has been painted:
// the paint of a window paints its children in the same pass, and the note
// goes out after that pass. The start-up benchmark and its floor share it.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace qorv::bench {

class FirstPaint final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_done && event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->isWindow()) {
            m_done = true;
            QTimer::singleShot(0, qApp, [] {
                std::fputs("shown\n", stdout);
                std::fflush(stdout);
            });
        }
        return false;
    }
    bool done() const { return m_done; }

private:
    bool m_done = false;
};

} // namespace qorv::bench
