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

}  // namespace fenmor::bench
