/*
 * Keeps a stack of screens in a stacked layout whose current widget is the top entry. Each change
 * ends in showTop, which shows the top screen, focuses it on the next event-loop turn and emits
 * currentChanged. A screen that leaves is marked discarded, has its result resolved if it was
 * pushed, and is deleted later. Routes map to factories in a process-wide table.
 */
#include "ui/Navigator.h"

#include "core/Error.h"
#include "ui/Screen.h"

#include <QHash>
#include <QStackedLayout>
#include <QTimer>

namespace {
QHash<int, std::function<Screen *()>> &routes()
{
    static QHash<int, std::function<Screen *()>> table;
    return table;
}
} // namespace

void registerRoute(Route route, std::function<Screen *()> factory)
{
    routes().insert(int(route), std::move(factory));
}

Screen *createScreen(Route route)
{
    const auto factory = routes().value(int(route));
    if (!factory) {
        throw PosError(QStringLiteral("no screen is registered for route %1").arg(int(route)));
    }
    return factory();
}

Navigator::Navigator(QWidget *parent) : QWidget(parent), m_layout(new QStackedLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
}

Navigator::~Navigator()
{
    // Screens go with the widget tree; only their states must learn that they are gone.
    for (const Entry &entry : std::as_const(m_stack)) {
        if (entry.screen) {
            entry.screen->markDiscarded();
        }
    }
}

Screen *Navigator::current() const
{
    return m_stack.isEmpty() ? nullptr : m_stack.constLast().screen.data();
}

void Navigator::replace(Screen *next)
{
    if (!m_stack.isEmpty()) {
        discard(m_stack.takeLast(), QVariant());
    }
    add(next, nullptr);
}

QCoro::Task<QVariant> Navigator::push(Screen *next)
{
    // The entry and this coroutine share the Completion, so it outlives whichever finishes first.
    // Its queued resolve resumes the caller only after discard has returned.
    auto result = std::make_shared<Completion>();
    add(next, result);
    auto waiting = result->wait();
    const QVariant value = co_await std::move(waiting);
    co_return value;
}

void Navigator::pop(QVariant result)
{
    // The bottom screen is never popped.
    if (m_stack.size() < 2) {
        return;
    }
    discard(m_stack.takeLast(), std::move(result));
    showTop();
}

void Navigator::resetTo(Screen *only)
{
    while (!m_stack.isEmpty()) {
        discard(m_stack.takeLast(), QVariant());
    }
    add(only, nullptr);
}

void Navigator::add(Screen *screen, std::shared_ptr<Completion> result)
{
    m_stack.append(Entry{screen, std::move(result)});
    m_layout->addWidget(screen);
    showTop();
}

void Navigator::discard(Entry entry, QVariant result)
{
    // A screen added by replace or resetTo has no Completion.
    if (entry.result) {
        entry.result->resolve(std::move(result));
    }
    if (Screen *screen = entry.screen) {
        screen->markDiscarded();
        m_layout->removeWidget(screen);
        screen->hide();
        // Later, because the call that discards it may come from one of its own buttons.
        screen->deleteLater();
    }
}

void Navigator::showTop()
{
    Screen *top = current();
    if (!top) {
        return;
    }
    m_layout->setCurrentWidget(top);
    // Tied to top, so the call is dropped if the screen is deleted first. The check covers a
    // screen that was discarded but not yet deleted.
    QTimer::singleShot(0, top, [top] {
        if (!top->isDiscarded()) {
            top->focusInitial();
        }
    });
    emit currentChanged(top);
}
