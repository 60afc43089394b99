/*
 * Runs a timer on the installed driver, or on its own QTimer when there is none; either run ends
 * in stop().
 */
#include "frame_services/ui_thread/ui_timer.h"

namespace fenmor::ui {

namespace {
UiTimerDriver* installedDriver = nullptr;
}  // namespace

UiTimer::UiTimer(QObject* parent) : QObject(parent) { connect(&timer_, &QTimer::timeout, this, &UiTimer::expire); }

UiTimer::~UiTimer() {
    if (driver_) driver_->stopped(this);
}

void UiTimer::start() {
    stop();
    if (UiTimerDriver* driver = UiTimerDriver::installed()) {
        driver_ = driver;
        driver->started(this);
        return;
    }
    timer_.setSingleShot(singleShot_);
    timer_.start(interval_);
}

void UiTimer::stop() {
    timer_.stop();
    // The pointer is cleared before the driver is told, so isActive() is already false inside
    // stopped().
    if (UiTimerDriver* driver = std::exchange(driver_, nullptr)) driver->stopped(this);
}

bool UiTimer::isActive() const { return driver_ != nullptr || timer_.isActive(); }

void UiTimer::expire() {
    // Stopping before the signal lets a slot call start() without its new run being cancelled.
    if (singleShot_) stop();
    emit timeout();
}

void UiTimerDriver::install(UiTimerDriver* driver) { installedDriver = driver; }

UiTimerDriver* UiTimerDriver::installed() { return installedDriver; }

}  // namespace fenmor::ui
