#pragma once

#include "ui/Completion.h"

#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

class QStackedLayout;
class Screen;

// The screens the application can move to. Each is made by a factory registered at start-up, so a
// screen can open another without knowing its class.
enum class Route { Splash, Setup, Login, Sale, Reports, Settings };

void registerRoute(Route route, std::function<Screen *()> factory);
// Throws PosError when nothing is registered for the route.
Screen *createScreen(Route route);

// The stack of screens inside the window; only the top one is visible.
class Navigator : public QWidget
{
    Q_OBJECT

public:
    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    // The top screen is discarded and `next` takes its place; there is no way back to it.
    void replace(Screen *next);
    void replace(Route route) { replace(createScreen(route)); }

    // `next` goes on top; completes with what pop() is given, or an invalid value when the
    // screen leaves the stack another way.
    QCoro::Task<QVariant> push(Screen *next);
    QCoro::Task<QVariant> push(Route route) { return push(createScreen(route)); }

    // Takes the top screen off, back to the one below, if there is one below.
    void pop(QVariant result = {});

    // Every screen is discarded and `only` is left alone on the stack.
    void resetTo(Screen *only);
    void resetTo(Route route) { resetTo(createScreen(route)); }

    Screen *current() const;
    int depth() const { return int(m_stack.size()); }

signals:
    void currentChanged(Screen *screen);

private:
    struct Entry
    {
        QPointer<Screen> screen;
        std::shared_ptr<Completion> result;
    };

    void add(Screen *screen, std::shared_ptr<Completion> result);
    void discard(Entry entry, QVariant result);
    void showTop();

    QStackedLayout *m_layout;
    QList<Entry> m_stack;
};
