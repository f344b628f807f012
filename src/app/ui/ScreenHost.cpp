#include "app/ui/ScreenHost.h"

#include "app/ui/QorvForm.h"

#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>
#include <typeinfo>
#include <utility>

namespace qorv {
namespace {

QList<QPointer<QWidget>> g_screens; // in creation order, as the form list
QPointer<QWidget> g_current;
// The screen each screen was opened from: its X goes back there.
QHash<QWidget*, QPointer<QWidget>> g_openedFrom;
QList<std::pair<QPointer<QWidget>, std::function<QString()>>> g_guards;
QList<std::pair<QPointer<QWidget>, std::function<bool()>>> g_endGuards;
QList<std::pair<QPointer<QWidget>, SessionEndRoad>> g_sessionEndRoads;

void prune()
{
    g_screens.removeIf([](const QPointer<QWidget>& p) { return p.isNull(); });
    for (auto it = g_openedFrom.begin(); it != g_openedFrom.end();) {
        if (!g_screens.contains(it.key()))
            it = g_openedFrom.erase(it);
        else
            ++it;
    }
}

// Notes that `screen` is opened from the current screen, when it is
// another one.
void noteOpenedFrom(QWidget* screen)
{
    if (g_current && g_current != screen)
        g_openedFrom.insert(screen, g_current);
}

// False when the current screen refuses to close (an edit it cannot save):
// it stays the current screen.
bool closeCurrent()
{
    if (QWidget* w = g_current.data()) {
        bool closed = true;
        try {
            closed = w->close();
        } catch (...) {
        }
        if (!closed)
            return false;
    }
    g_current = nullptr;
    return true;
}

QLayout* hostLayout(QWidget* host)
{
    if (!host->layout()) {
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    return host->layout();
}

} // namespace

QWidget* screenHostOf(QWidget* parent)
{
    if (!parent)
        return nullptr;
    if (auto* host = parent->findChild<QWidget*>(QStringLiteral("ScreenHost")))
        return host;
    return parent;
}

QWidget* currentScreen()
{
    return g_current.data();
}

QList<QWidget*> openScreens()
{
    prune();
    QList<QWidget*> out;
    for (const auto& p : g_screens)
        out.append(p.data());
    return out;
}

namespace {

// A screen shown without a control of its own focused takes the focus
// itself: keys typed before the user picks a control reach no control
// (Qt would give the window's first control, the exit, a space typed next).
void focusShownScreen(QWidget* screen)
{
    QWidget* focus = screen->window()->focusWidget();
    if (focus && focus->isVisible() && (focus == screen || screen->isAncestorOf(focus)))
        return;
    screen->setFocus(Qt::OtherFocusReason);
}

} // namespace

QWidget* ShowEmbeddedForm(std::optional<std::type_index> cls, const ScreenFactory& make, QWidget* parent, int tag)
{
    prune();
    if (!cls) {
        closeCurrent();
        return nullptr;
    }
    for (auto it = g_screens.crbegin(); it != g_screens.crend(); ++it) {
        QWidget* w = it->data();
        if (std::type_index(typeid(*w)) != *cls)
            continue;
        noteOpenedFrom(w);
        if (g_current && g_current != w && !closeCurrent())
            return nullptr;
        g_current = w;
        setWidgetTag(w, tag);
        w->show();
        focusShownScreen(w);
        return w;
    }

    const QPointer<QWidget> from = g_current;
    if (!closeCurrent())
        return nullptr;
    QWidget* w = make();
    g_screens.append(w);
    if (from && from != w)
        g_openedFrom.insert(w, from);
    g_current = w;
    setWidgetTag(w, tag);
    // One move into the host with the screen's flags: a change of flags and
    // then of parent would set the screen and all it holds up twice.
    constexpr Qt::WindowFlags embedded = Qt::Widget | Qt::FramelessWindowHint;
    if (QWidget* host = screenHostOf(parent)) {
        host->setUpdatesEnabled(false);
        w->setParent(host, embedded);
        hostLayout(host)->addWidget(w);
        w->show();
        host->setUpdatesEnabled(true);
    } else {
        w->setWindowFlags(embedded);
        w->show();
    }
    focusShownScreen(w);
    return w;
}

void CloseFormsOfClass(std::type_index cls)
{
    prune();
    QPointer<QWidget> back;
    const QList<QPointer<QWidget>> screens = g_screens;
    for (auto it = screens.crbegin(); it != screens.crend(); ++it) {
        QWidget* w = it->data();
        if (!w || std::type_index(typeid(*w)) != cls)
            continue;
        if (g_current == w) {
            g_current = nullptr;
            back = g_openedFrom.value(w);
        }
        g_openedFrom.remove(w);
        g_screens.removeAll(*it);
        w->close();
        w->deleteLater();
    }
    // The screen it was opened from comes back as it was left (the
    // category's start screen or menu with its category, the patient
    // list), rather than the first screen of the program.
    if (back && !g_current && g_screens.contains(back) && std::type_index(typeid(*back.data())) != cls) {
        g_current = back;
        back->show();
        focusShownScreen(back);
    }
}

void guardNavigation(QWidget* screen, std::function<QString()> refusal)
{
    if (screen && refusal)
        g_guards.append({screen, std::move(refusal)});
}

QString navigationRefusal()
{
    g_guards.removeIf([](const auto& g) { return g.first.isNull(); });
    const auto guards = g_guards;
    for (const auto& [screen, refusal] : guards) {
        if (!screen)
            continue;
        const QString why = refusal();
        if (!why.isEmpty())
            return why;
    }
    return {};
}

void guardProgramEnd(QWidget* screen, std::function<bool()> mayEnd)
{
    if (screen && mayEnd)
        g_endGuards.append({screen, std::move(mayEnd)});
}

bool screensAllowProgramEnd()
{
    g_endGuards.removeIf([](const auto& g) { return g.first.isNull(); });
    const auto guards = g_endGuards;
    for (const auto& [screen, mayEnd] : guards) {
        if (screen && !mayEnd())
            return false;
    }
    prune();
    return closeCurrent();
}

void guardSessionEnd(QWidget* screen, SessionEndRoad leave)
{
    if (screen && leave)
        g_sessionEndRoads.append({screen, std::move(leave)});
}

bool screensLeaveAtSessionEnd(std::function<void()> allReady)
{
    g_sessionEndRoads.removeIf([](const auto& g) { return g.first.isNull(); });
    struct Waiting {
        int left = 0;
        bool started = false;
        std::function<void()> done;
    };
    auto waiting = std::make_shared<Waiting>();
    waiting->done = std::move(allReady);
    const auto roads = g_sessionEndRoads;
    for (const auto& [screen, leave] : roads) {
        if (!screen)
            continue;
        ++waiting->left;
        auto told = std::make_shared<bool>(false);
        const std::function<void()> ready = [waiting, told] {
            if (*told)
                return;
            *told = true;
            if (--waiting->left == 0 && waiting->started && waiting->done)
                std::exchange(waiting->done, nullptr)();
        };
        // A screen freed on its way out may go too.
        QObject::connect(screen.data(), &QObject::destroyed, ready);
        if (leave(ready))
            ready();
    }
    waiting->started = true;
    return waiting->left == 0;
}

} // namespace qorv
