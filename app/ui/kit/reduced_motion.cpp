/*
 * Answers whether motion is reduced by asking three sources in turn, the first with an opinion
 * winning, and turns durations into 0 on that answer. Nothing is cached, so a changed override
 * counts from the next question on.
 */
#include "ui/kit/reduced_motion.h"

#include <QApplication>
#include <QStyle>

namespace fenmor::ui {

namespace {

std::optional<bool>& overrideValue() {
    static std::optional<bool> value;
    return value;
}

// Unset, or any text other than "1" or "0" once trimmed, counts as no opinion and leaves the
// answer to the platform.
std::optional<bool> environmentValue() {
    const QByteArray text = qgetenv("FENMOR_REDUCED_MOTION").trimmed();
    if (text == "1") return true;
    if (text == "0") return false;
    return std::nullopt;
}

bool platformReduces() {
    // The cast fails without a QApplication, as in a program with no widgets; there is no style to
    // ask then, and motion counts as not reduced.
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application) return false;
    const QStyle* style = QApplication::style();
    if (!style) return false;
    return style->styleHint(QStyle::SH_Widget_Animate) == 0 ||
           style->styleHint(QStyle::SH_Widget_Animation_Duration) <= 0;
}

}  // namespace

bool ReducedMotion::isReduced() {
    // Tests whether an override is set, not its value: an override of false ends the search here
    // too.
    if (overrideValue()) return *overrideValue();
    if (const auto env = environmentValue()) return *env;
    return platformReduces();
}

void ReducedMotion::setOverride(std::optional<bool> reduced) { overrideValue() = reduced; }

int ReducedMotion::duration(int milliseconds) { return isReduced() ? 0 : milliseconds; }

std::chrono::milliseconds ReducedMotion::duration(std::chrono::milliseconds value) {
    return isReduced() ? std::chrono::milliseconds(0) : value;
}

}  // namespace fenmor::ui
