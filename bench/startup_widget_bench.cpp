// From the start of a new process to a quiet home page on the generated
// ledger of 100,000 entries (limit 600 ms): the start-up view opens the
// services as the application does, the main frame shows the home page, and
// the start-up's notification refresh has run (its read on a worker, its
// passes back on the UI thread), after which nothing is left to do. Each sample is a process of its own, timed from the
// moment this benchmark starts it (the program's loading and Qt's start included) to the home page painted with the
// event loop idle.
//
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DFENMOR_BENCH=ON
//   cmake --build build-rel --target bench_startup_widget_bench
//   QT_QPA_PLATFORM=offscreen build-rel/bench/bench_startup_widget_bench
//
// Beside it, each of the frame's pages on its first visit after such a start:
// the tap on its place in the rail until the page is painted with its first
// rows (limit 100 ms; the reports page paints its loading state first and
// computes on a worker). Cold, the page is the first of its kind the process
// builds; warm, the same process built and showed it once before in another
// frame, so only the page's own work is left.
//
// The child opens the ledger folder in place (the first start writes the
// onboarding marker, as the application's first start on an old ledger does);
// the file is in the system's cache, as after a recent run.

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <string>

#include "bench_ledger.h"
#include "ui/app_shell.h"
#include "ui/bootstrap.h"
#include "ui/home/dashboard_screen.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/reduced_motion.h"
#include "ui/reports/reports_screen.h"
#include "ui_stretch.h"

namespace {

using namespace fenmor;

qint64 monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

QTemporaryDir& benchFolder() {
    static QTemporaryDir* folder = [] {
        auto* made = new QTemporaryDir;
        bench::prepareBenchLedger(*made, bench::LedgerShape{});
        return made;
    }();
    return *folder;
}

void BM_Startup_ToQuietHomePage_Cold(benchmark::State& state) {
    const QString folder = benchFolder().path();
    for (auto _ : state) {
        const std::optional<double> ms =
            bench::runColdSample(QStringLiteral("startup"), folder, {QString::number(monotonicNanoseconds())});
        if (!ms) {
            state.SkipWithError("the start-up's process failed");
            break;
        }
        state.SetIterationTime(*ms / 1000.0);
    }
    state.counters["limit_ms"] = 600;
    state.SetLabel("start to a quiet home page");
}
BENCHMARK(BM_Startup_ToQuietHomePage_Cold)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(fenmor::bench::iterations(5));

const char* pageLabel(int page) {
    static const char* labels[] = {"home", "transactions", "wallets", "people", "reports", "settings"};
    return labels[page];
}

void firstVisit(benchmark::State& state, bool warm) {
    const int page = int(state.range(0));
    bench::runColdSamples(state, QStringLiteral("page"), benchFolder().path(),
                          {QString::number(monotonicNanoseconds()), QString::number(page),
                           warm ? QStringLiteral("warm") : QStringLiteral("cold")});
    state.counters["limit_ms"] = 100;
    state.SetLabel(std::string("first visit after start: ") + pageLabel(page));
}

// Home is the page the start shows, so it has no visit of its own here.
void BM_Page_FirstVisitPainted(benchmark::State& state) { firstVisit(state, true); }
BENCHMARK(BM_Page_FirstVisitPainted)
    ->DenseRange(1, 5)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(fenmor::bench::iterations(3));

void BM_Page_FirstVisitPainted_Cold(benchmark::State& state) { firstVisit(state, false); }
BENCHMARK(BM_Page_FirstVisitPainted_Cold)
    ->DenseRange(1, 5)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(fenmor::bench::iterations(5));

// With every page built and kept by the frame (each visited once, then the
// home page shown again), ten saves made as a user makes them: the home
// page's Expense tile, an amount typed, Return. From the Return until the
// entry is written, no page is computing or waiting to be built, the
// notification refresh has run and the window has been quiet for 100 ms:
// the longest the UI thread kept an event waiting (limit 16 ms, one frame),
// timed from another thread as a window manager's ping is
// (ui_stretch.h), with the window's paints and what the notification
// refresh does on the UI thread. Each sample is the worst of ten saves in a new process.
// Under an X display (QT_QPA_PLATFORM=xcb with DISPLAY, e.g. under Xvfb) the
// figure includes the window's flush to the display, as a click on the real
// window sees it. With FENMOR_BENCH_SLOW_SYNC_MS=200 (slow_disk.h) every sync
// of the disk takes 200 ms more: a sync on the UI thread shows.
void BM_AllPagesAlive_LongestHoldPerSave(benchmark::State& state) {
    bench::runColdSamples(state, QStringLiteral("save-hold"), benchFolder().path(),
                          {QString::number(monotonicNanoseconds())});
    state.counters["limit_ms"] = 16;
    state.SetLabel("every page alive: longest UI-thread hold per save, painted");
}
BENCHMARK(BM_AllPagesAlive_LongestHoldPerSave)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(fenmor::bench::iterations(3));

// Runs the event loop until `done` holds (false: 30 s passed first).
template <typename Done>
bool processEventsUntil(Done done) {
    QElapsedTimer waited;
    waited.start();
    QTimer tick;
    tick.start(5);  // wakes the loop to look again
    while (!done()) {
        if (waited.elapsed() > 30000) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The event loop for `ms` more, with whatever timers fire meanwhile.
void processEventsFor(int ms) {
    QElapsedTimer waited;
    waited.start();
    processEventsUntil([&] { return waited.elapsed() >= ms; });
}

// The worst stretch of ten saves, with every page of `frame` alive.
double longestHoldPerSave(AppShell& frame, QWidget& window, FenmorBootstrap& bootstrap,
                          const FinanceRepository& repository) {
    // Nothing left to do: no report computing, no page waiting to be built,
    // no notification refresh waiting or under way.
    const auto quiet = [&] {
        for (const ReportsScreen* page : frame.findChildren<ReportsScreen*>()) {
            if (page->isComputing()) return false;
        }
        return !bootstrap.isNotificationWorkPending();
    };
    // Each page visited as a user visits it: shown until what it computes is
    // in and painted, so that it is built and laid out while it shows (a page
    // left before its report came built it behind home, and laid it out in
    // the window's next paint, the first save's).
    for (std::size_t page = 1; page < kShellPages.size(); ++page) {
        frame.selectPage(kShellPages[page]);
        if (!processEventsUntil(quiet)) return -1;
        processEventsFor(50);
        window.repaint();
    }
    frame.selectPage(ShellPage::home);
    if (!processEventsUntil(quiet)) return -1;
    processEventsFor(300);
    double longest = 0;
    bench::SlowDisk::resetCounts();
    for (int save = 0; save < 10; ++save) {
        auto* expense = frame.findChild<QAbstractButton*>(QStringLiteral("home-add-expense"));
        if (!expense) return -1;
        expense->click();
        QPointer<QLineEdit> amount;
        const bool opened = processEventsUntil([&] {
            for (QLineEdit* field : window.findChildren<QLineEdit*>(QStringLiteral("entry-amount"))) {
                if (field->isVisible()) amount = field;
            }
            return !amount.isNull();
        });
        if (!opened) return -1;
        amount->setFocus(Qt::OtherFocusReason);
        for (const QChar typed : QStringLiteral("1%1.5").arg(save)) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(typed));
            QCoreApplication::sendEvent(amount.data(), &press);
        }
        // The sheet's own opening is over before the Return, as a typing hand's is.
        processEventsFor(400);
        const int before = repository.revision();
        const double hold = bench::longestUiHoldMs([&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(amount.data(), &press);
            QCoreApplication::sendEvent(amount.data(), &release);
            if (!processEventsUntil(
                    [&] { return repository.revision() > before && (!amount || !amount->isVisible()); }))
                return;
            if (!processEventsUntil(quiet)) return;
            processEventsFor(100);
        });
        if (repository.revision() <= before) return -1;
        longest = std::max(longest, hold);
    }
    if (bench::SlowDisk::installed()) {
        std::fprintf(stderr, "syncs over ten saves: %d on the UI thread, %d in all\n",
                     bench::SlowDisk::syncsOnMainThread(), bench::SlowDisk::syncs());
    }
    return longest;
}

// The child: the application's start over the ledger folder, in a window as
// the host gives it; the figure runs from the parent's start of the process
// to the quiet home page, or from the tap to the page painted.
int coldStart(const QString& scenario, const QStringList& arguments) {
    const qint64 started = arguments.value(0).toLongLong();
    ui::installUiFont();
    ui::IconFont::ensureLoaded();
    QTemporaryDir support;
    QWidget window;
    // The saves' window is the application's first window (host/main.cpp).
    window.resize(1280, scenario == QStringLiteral("save-hold") ? 720 : 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    BootstrapOptions options;
    options.folders = {qEnvironmentVariable("FENMOR_BENCH_LEDGER"), support.path()};
    options.window = &window;
    std::optional<AppServices> frameServices;
    options.app.mainFrame = [&frameServices](const AppServices& services, QWidget* parent) -> QWidget* {
        frameServices = services;
        return new AppShell(services, parent);
    };
    auto* bootstrap = new FenmorBootstrap(std::move(options), &window);
    layout->addWidget(bootstrap);
    window.show();
    // Quiet: the home page shown and no notification work left, neither a
    // refresh waiting for its timer nor the first refresh's read under way.
    const auto quiet = [&] {
        if (bootstrap->phase() == FenmorBootstrap::Phase::failed) return true;
        if (bootstrap->phase() != FenmorBootstrap::Phase::running) return false;
        auto* home = bootstrap->findChild<DashboardScreen*>();
        return home && home->isVisible() && !bootstrap->isNotificationWorkPending();
    };
    while (!quiet()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    window.repaint();
    if (bootstrap->phase() != FenmorBootstrap::Phase::running) {
        std::fprintf(stderr, "start-up failed: %s\n", qPrintable(bootstrap->failureText()));
        return 1;
    }
    if (bench::SlowDisk::installed() && scenario == QStringLiteral("startup")) {
        std::fprintf(stderr, "syncs during the start: %d on the UI thread, %d in all\n",
                     bench::SlowDisk::syncsOnMainThread(), bench::SlowDisk::syncs());
    }
    if (scenario == QStringLiteral("save-hold")) {
        auto* frame = bootstrap->findChild<AppShell*>();
        if (!frame || !frameServices || !frameServices->repository) return 1;
        const double longest = longestHoldPerSave(*frame, window, *bootstrap, *frameServices->repository);
        if (longest < 0) {
            std::fprintf(stderr, "a save through the entry sheet did not complete\n");
            return 1;
        }
        bench::reportColdSample(longest);
        return 0;
    }
    if (scenario != QStringLiteral("page")) {
        bench::reportColdSample((monotonicNanoseconds() - started) / 1e6);
        return 0;
    }
    auto* frame = bootstrap->findChild<AppShell*>();
    if (!frame || !frameServices) return 1;
    const int page = arguments.value(1).toInt();
    if (arguments.value(2) == QStringLiteral("warm")) {
        // The page built and shown once in this frame; the visit timed is in
        // a second frame over the same services.
        frame->selectPage(shellPageAt(page));
        QCoreApplication::processEvents();
        window.repaint();
        frame->selectPage(ShellPage::home);
        QCoreApplication::processEvents();
        auto* second = new AppShell(*frameServices, frame->parentWidget());
        second->setGeometry(frame->geometry());
        frame->hide();
        second->show();
        QCoreApplication::processEvents();
        window.repaint();
        frame = second;
    }
    QElapsedTimer timer;
    timer.start();
    frame->selectPage(shellPageAt(page));
    QCoreApplication::processEvents();
    window.repaint();
    bench::reportColdSample(timer.nsecsElapsed() / 1e6);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    return bench::benchmarkMain(argc, argv, coldStart);
}
