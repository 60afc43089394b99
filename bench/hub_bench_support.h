#pragma once
// What the hub benchmarks share: an in-memory secure store for the peer
// secrets, the phone's records of new expenses with their postings, and an
// application that times the events its UI thread handles.

#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QHash>
#include <QString>
#include <QUuid>

#include <chrono>
#include <optional>
#include <string>

#include "bench_scratch.h"
#include "core/json.h"
#include "frame_services/security/secure_store.h"

namespace fenmor::bench {

class MemoryStore final : public SecureStore {
public:
    QFuture<std::optional<QString>> read(const QString& key) override {
        const auto it = values_.constFind(key);
        return QtFuture::makeReadyFuture(it == values_.constEnd() ? std::nullopt : std::optional<QString>(*it));
    }
    QFuture<void> write(const QString& key, const QString& value) override {
        values_.insert(key, value);
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> remove(const QString& key) override {
        values_.remove(key);
        return QtFuture::makeReadyFuture();
    }

private:
    QHash<QString, QString> values_;
};

// `expenses` new expenses of the device `deviceId`, each with its posting (two
// records), numbered on from `sequence`, in the wire form of a "/sync" request.
inline Json phoneExpenses(int expenses, const QString& deviceId, const QString& wallet, const QString& category,
                          const QString& time, qint64& sequence) {
    Json list = Json::array();
    const std::string at = toStd(time);
    for (int i = 0; i < expenses; ++i) {
        const std::string entryId = toStd(QUuid::createUuid().toString(QUuid::WithoutBraces));
        const std::string postingId = toStd(QUuid::createUuid().toString(QUuid::WithoutBraces));
        const Json posting = {{"id", postingId},
                              {"entry_id", entryId},
                              {"wallet_id", toStd(wallet)},
                              {"owner_id", nullptr},
                              {"delta", -(100 + i)}};
        const Json entry = {{"id", entryId},
                            {"kind", "expense"},
                            {"amount", 100 + i},
                            {"occurred_at", at},
                            {"wallet_id", toStd(wallet)},
                            {"destination_wallet_id", nullptr},
                            {"owner_id", nullptr},
                            {"category_id", toStd(category)},
                            {"description", "coffee"},
                            {"notes", ""},
                            {"location", ""},
                            {"tags", ""},
                            {"attachment_path", nullptr},
                            {"created_at", at},
                            {"updated_at", at},
                            {"deleted_at", nullptr},
                            {"financial_role", "standard"},
                            {"destination_owner_id", nullptr}};
        const auto record = [&](const char* type, const std::string& id, const Json& payload, const Json& bundle) {
            return Json{{"sequence", ++sequence}, {"change_id", toStd(QUuid::createUuid().toString(QUuid::Id128))},
                        {"entity_type", type},    {"entity_id", id},
                        {"operation", "create"},  {"base_change_id", nullptr},
                        {"payload", payload},     {"origin_device_id", toStd(deviceId)},
                        {"created_at", at},       {"resolved_against", nullptr},
                        {"group_id", entryId},    {"bundle", bundle}};
        };
        list.push_back(record("entries", entryId, entry,
                              Json{{"postings", Json::array({posting})},
                                   {"loans", Json::array()},
                                   {"loan_repayment_links", Json::array()}}));
        list.push_back(record("postings", postingId, posting, nullptr));
    }
    return list;
}

// Waits for work handed to the sync worker, the event loop turning meanwhile as
// the application's does; rethrows its failure. (A worker's future waited for
// with waitForFinished() before its job starts would run the job on this
// thread.)
template <class T>
void waitFor(QFuture<T> future) {
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished()) loop.exec();
    future.waitForFinished();
}

// Times every event the UI thread handles from its own event loop (not the
// events handled inside another one): the longest is the longest hold, and
// those over a frame (16 ms) are counted.
class TimedApplication final : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    using Clock = std::chrono::steady_clock;

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_ > 0) return QCoreApplication::notify(receiver, event);
        ++depth_;
        const Clock::time_point start = Clock::now();
        const bool handled = QCoreApplication::notify(receiver, event);
        const Clock::duration held = Clock::now() - start;
        --depth_;
        if (held > longest_) longest_ = held;
        if (held > std::chrono::milliseconds(16)) ++overLimit_;
        return handled;
    }
    void resetLongest() {
        longest_ = Clock::duration::zero();
        overLimit_ = 0;
    }
    double longestMs() const { return std::chrono::duration<double, std::milli>(longest_).count(); }
    int overLimit() const { return overLimit_; }

    static TimedApplication& instance() { return *static_cast<TimedApplication*>(QCoreApplication::instance()); }

private:
    int depth_ = 0;
    int overLimit_ = 0;
    Clock::duration longest_ = Clock::duration::zero();
};

}  // namespace fenmor::bench
