#pragma once
// The longest stretch the UI thread works without waiting for an event, for
// the widget benchmarks: a stretch runs from the event dispatcher waking up
// to it blocking again, so it is one piece of work however many events it
// takes.

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace fenmor::bench {

// The longest stretch from `work` (what is measured, with its own wait for
// the events it leads to) through three more turns of the event loop, each
// with a paint of `window`: what the work queued and its paint count too.
template <typename Work>
double longestUiStretchMs(QWidget& window, Work work) {
    auto* dispatcher = QAbstractEventDispatcher::instance();
    double longest = 0;
    QElapsedTimer stretch;
    const auto close = [&] {
        if (stretch.isValid()) longest = std::max(longest, stretch.nsecsElapsed() / 1e6);
        stretch.invalidate();
    };
    const QMetaObject::Connection woke =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { stretch.start(); });
    const QMetaObject::Connection blocks = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, close);
    stretch.start();
    work();
    close();
    for (int i = 0; i < 3; ++i) {
        stretch.start();
        QCoreApplication::processEvents();
        window.repaint();
        close();
    }
    QObject::disconnect(woke);
    QObject::disconnect(blocks);
    return longest;
}

// The longest the UI thread kept an event waiting while `work` ran (with its
// own wait for the events it leads to), timed from outside it as a window
// manager's ping is: another thread posts an event to the UI thread every
// 2 ms, the next once the last has been handled, and the longest delay from
// posting to handling is the figure. Unlike the stretches above it counts
// what the event dispatcher does after it wakes up (timers, posted events,
// the display's events, the window's paint and flush), so it reads what a
// click on the real window sees.
template <typename Work>
double longestUiHoldMs(Work work) {
    struct Probe {
        std::atomic<bool> stop{false};
        std::atomic<bool> waiting{false};
        std::atomic<qint64> longestNs{0};
        QElapsedTimer clock;
    };
    auto probe = std::make_shared<Probe>();
    probe->clock.start();
    QObject receiver;
    std::thread poster([probe, target = &receiver] {
        while (!probe->stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (probe->waiting.exchange(true)) continue;
            const qint64 posted = probe->clock.nsecsElapsed();
            QMetaObject::invokeMethod(
                target,
                [probe, posted] {
                    const qint64 held = probe->clock.nsecsElapsed() - posted;
                    if (held > probe->longestNs) probe->longestNs = held;
                    probe->waiting = false;
                },
                Qt::QueuedConnection);
        }
    });
    work();
    // The last probe posted is answered before the figure is read.
    probe->stop = true;
    poster.join();
    while (probe->waiting) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return probe->longestNs / 1e6;
}

}  // namespace fenmor::bench
