#pragma once
// The one channel through which a view asks the main frame for a guided tour.

#include <QObject>
#include <QString>
#include <optional>

namespace fenmor {

class AppProviders;

// Views call start(); the main frame's tour engine listens to tourRequested.
// The request counter tells a new request from one already handled: a
// listener keeps the last counter it acted on, since the same section may be
// requested twice and a listener connected late still sees the latest request.
// The counter last taken up is kept beside it (see handledCount).
class TutorialController : public QObject {
    Q_OBJECT

public:
    explicit TutorialController(QObject* parent = nullptr) : QObject(parent) {}

    // The controller of a providers' scope: the start-up's, or, when it gave
    // none, one the scope owns from the first ask on. The tour finds its
    // channel through the scope, so the providers need not know the tour.
    static TutorialController& of(AppProviders& providers);

    // The number of requests so far; 0 before the first.
    int requestCount() const noexcept { return requestCount_; }
    // The section of the latest request, none before the first.
    const std::optional<QString>& section() const noexcept { return section_; }

    // Asks for the tour of `section`; every call is a new request.
    void start(const QString& section);

    // The counter of the latest request a main frame took up. It is kept
    // here, shared by every frame of the run, so that a request is taken up
    // at most once: a new frame (after unlocking) does not replay a tour.
    int handledCount() const noexcept { return handledCount_; }
    void markHandled(int requestCount) noexcept { handledCount_ = requestCount; }

signals:
    // Emitted synchronously by every start().
    void tourRequested(int requestCount, const QString& section);

private:
    int requestCount_ = 0;
    int handledCount_ = 0;
    std::optional<QString> section_;
};

}  // namespace fenmor
