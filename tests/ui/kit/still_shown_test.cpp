/*
 * Checks a guard that tells late callbacks whether their widget is still on show. It turns false
 * when the widget is deleted, and already when the route holding it closes, though the widget
 * lives on until the deferred deletion. bind() wraps a callback so that it runs only while the
 * guard holds.
 */
#include "ui/kit/still_shown.h"

#include <QLabel>

#include "ui/kit/dialog_frame.h"
#include "ui/kit/kit_fixture.h"

namespace fenmor::ui {
namespace {

using testing::KitTest;

class StillShownTest : public KitTest {};

TEST_F(StillShownTest, TurnsFalseWhenTheWidgetGoes) {
    auto* widget = new QLabel(central());
    const StillShown guard(widget);
    EXPECT_TRUE(guard);
    delete widget;
    EXPECT_FALSE(guard);
    // A guard made without a widget counts as not shown.
    EXPECT_FALSE(StillShown());
}

TEST_F(StillShownTest, APageIsGoneAsSoonAsItsRouteClosesBeforeItIsDeleted) {
    auto* page = new QLabel("page");
    auto route = navigator().pushPage<bool>(page, {});
    const StillShown guard(page);
    // The label is only a child of the page and has no route of its own, so its guard must follow
    // the page around it.
    auto* inner = new QLabel(page);
    const StillShown innerGuard(inner);
    EXPECT_TRUE(guard);
    route.dismiss();
    EXPECT_FALSE(guard);  // the widget still exists until the deferred deletion
    EXPECT_FALSE(innerGuard);
    flush();
    EXPECT_FALSE(guard);
}

TEST_F(StillShownTest, AResultArrivingAfterThePageHasGoneIsDropped) {
    auto* page = new QLabel("page");
    navigator().pushPage<bool>(page, {});
    int handled = 0;
    auto* dialog = new DialogFrame({.title = "Delete?", .cancelLabel = "Cancel", .actionLabel = "Delete"});
    auto route =
        navigator().showDialog<bool>(dialog, StillShown(page).bind([&handled](std::optional<bool>) { ++handled; }));
    // The page closes while its dialog is still waiting (the lock closes every route).
    navigator().closeAll();
    // closeAll() takes the dialog before the page beneath it, yet the dialog's answer must already
    // find the page gone.
    EXPECT_EQ(handled, 0);

    // With the page still shown the same callback runs.
    auto* second = new QLabel("second");
    navigator().pushPage<bool>(second, {});
    auto other = navigator().showDialog<bool>(
        new DialogFrame({.title = "Delete?", .cancelLabel = "Cancel", .actionLabel = "Delete"}),
        StillShown(second).bind([&handled](std::optional<bool> ok) { handled += ok.value_or(false) ? 10 : 1; }));
    other.finish(true);
    // The callback adds 10 for true and 1 for false or no value, so 10 means one run with the
    // right result.
    EXPECT_EQ(handled, 10);
}

}  // namespace
}  // namespace fenmor::ui
