/*
 * Opens pages, sheets and dialogs through the fixture's navigator and checks how they stack, close
 * and answer. A route gets its content and a callback when it opens; closing it by finish() hands
 * over a value, while pop(), dismiss(), Escape, the scrim or the back button give std::nullopt.
 * The navigator's depth and the host's layers are two views of the same stack, but a closed layer
 * may wait for a deferred deletion, so flush() comes before a check that the layers are gone.
 * Results are often preset to a marker value, so that an empty answer can be told from no answer.
 */
#include "ui/kit/navigator.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "ui/kit/dialog_frame.h"
#include "ui/kit/kit_fixture.h"

namespace fenmor::ui {
namespace {

using testing::KitTest;

class NavigatorTest : public KitTest {};

// The dialog is made without a parent and handed to showDialog() by the tests. The key becomes its
// object name, by which a test can recognise it as the top content.
DialogFrame* plainDialog(const char* key) {
    return new DialogFrame({.title = "Title", .cancelLabel = "Cancel", .actionLabel = "Go", .objectName = key});
}

TEST_F(NavigatorTest, RoutesStackInOrderAndPopFromTheTopWithTypedResults) {
    QStringList log;
    navigator().pushPage<QString>(new QLabel("page"), {.title = "Page"}, [&](std::optional<QString> r) {
        log << QStringLiteral("page:%1").arg(r ? *r : "none");
    });
    auto sheet = navigator().showSheet<int>(new QLabel("sheet"), {}, [&](std::optional<int> r) {
        log << QStringLiteral("sheet:%1").arg(r ? QString::number(*r) : "none");
    });
    navigator().showDialog<bool>(
        plainDialog("d"), [&](std::optional<bool> r) { log << QStringLiteral("dialog:%1").arg(r ? "value" : "none"); });
    ASSERT_EQ(navigator().depth(), 3);
    EXPECT_EQ(navigator().topContent()->objectName(), "d");

    // pop() takes the dialog, which is on top, and answers without a value. The sheet is then
    // closed through its own handle with 7, which leaves the page for the next pop().
    EXPECT_TRUE(navigator().pop());
    sheet.finish(7);
    sheet.finish(8);  // a route closes once
    sheet.dismiss();
    EXPECT_FALSE(sheet.isOpen());
    EXPECT_TRUE(navigator().pop());
    // On an empty stack pop() reports false and adds nothing to the log.
    EXPECT_FALSE(navigator().pop());
    EXPECT_EQ(log, (QStringList{"dialog:none", "sheet:7", "page:none"}));
    EXPECT_EQ(navigator().depth(), 0);
}

TEST_F(NavigatorTest, LayersStackInOpeningOrderAboveTheContent) {
    navigator().pushPage<bool>(new QLabel, {});
    navigator().showSheet<bool>(new QLabel, {});
    navigator().showDialog<bool>(plainDialog("d"));
    const QList<OverlayLayer*> layers = host().layers();
    ASSERT_EQ(layers.size(), 3);
    EXPECT_TRUE(layers[0]->isPage());
    // zOf() is an index among the central widget's children, so a larger number is drawn later and
    // lies on top. The text field has to come below the lowest layer.
    EXPECT_LT(zOf(field_), zOf(layers[0]));
    EXPECT_LT(zOf(layers[0]), zOf(layers[1]));
    EXPECT_LT(zOf(layers[1]), zOf(layers[2]));
    EXPECT_EQ(host().topModalLayer(), layers[2]);
}

TEST_F(NavigatorTest, CloseAllDismissesEveryRouteFromTheTopDown) {
    QStringList log;
    // The inner lambda copies the name, as the parameter is gone by the time the route answers,
    // and holds the log by reference.
    auto record = [&log](const char* name) {
        return [&log, name](std::optional<bool> r) { log << QString(name) + (r ? "=value" : "=none"); };
    };
    navigator().pushPage<bool>(new QLabel, {}, record("page"));
    navigator().showSheet<bool>(new QLabel, {}, record("sheet"));
    // A callback that opens a new route meanwhile: that one stays open.
    navigator().showDialog<bool>(plainDialog("d"), [&](std::optional<bool>) {
        log << "dialog=none";
        navigator().showSheet<bool>(new QLabel("later"), {});
    });
    navigator().closeAll();
    EXPECT_EQ(log, (QStringList{"dialog=none", "sheet=none", "page=none"}));
    // Three routes were open and one was added while they closed, so a depth of 1 is the late
    // sheet alone. A second closeAll() takes that one too.
    EXPECT_EQ(navigator().depth(), 1);
    navigator().closeAll();
    EXPECT_EQ(navigator().depth(), 0);
    flush();
    EXPECT_TRUE(host().layers().isEmpty());
}

TEST_F(NavigatorTest, BackButtonScrimAndEscapeCloseWithoutResult) {
    int pageResults = 0;
    // The preset text makes the later comparison with std::nullopt meaningful: it holds only if
    // the callback has run and brought no value.
    std::optional<QString> pageResult = QStringLiteral("unset");
    navigator().pushPage<QString>(new QLabel, {.title = "Details", .backTooltip = "Back"},
                                  [&](std::optional<QString> r) {
                                      ++pageResults;
                                      pageResult = r;
                                  });
    // A click anywhere on a page keeps it: a page has no scrim.
    QTest::mouseClick(host().topModalLayer(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(navigator().depth(), 1);

    std::optional<int> sheetResult = -1;
    navigator().showSheet<int>(new QLabel("body"), {}, [&](std::optional<int> r) { sheetResult = r; });
    OverlayLayer* sheetLayer = host().topModalLayer();
    // A click inside the card keeps the sheet; one on the scrim closes it.
    QTest::mouseClick(sheetLayer, Qt::LeftButton, {}, sheetLayer->card()->geometry().center());
    EXPECT_EQ(navigator().depth(), 2);
    // The corner of the layer lies outside the sheet's card, so this click lands on the scrim.
    QTest::mouseClick(sheetLayer, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(sheetResult, std::nullopt);
    EXPECT_EQ(navigator().depth(), 1);

    std::optional<int> secondSheet = -1;
    navigator().showSheet<int>(new QLabel("body"), {}, [&](std::optional<int> r) { secondSheet = r; });
    pressEscape();
    EXPECT_EQ(secondSheet, std::nullopt);
    EXPECT_EQ(navigator().depth(), 1);

    auto* back = window_->findChild<QToolButton*>("page-back");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->toolTip(), "Back");
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(pageResults, 1);
    EXPECT_EQ(pageResult, std::nullopt);
    EXPECT_EQ(navigator().depth(), 0);

    // Escape goes back from a page as its back button does, so a page pushed
    // on a narrow window (where no rail leads away) can always be left.
    std::optional<QString> escaped = QStringLiteral("unset");
    navigator().pushPage<QString>(new QLabel, {.title = "Settings"}, [&](std::optional<QString> r) { escaped = r; });
    navigator().pushPage<QString>(new QLabel, {.title = "Details"});
    pressEscape();
    EXPECT_EQ(navigator().depth(), 1);
    // The first Escape took only the upper page, so the lower one has not answered yet and still
    // holds the preset text.
    EXPECT_EQ(escaped, QStringLiteral("unset"));
    pressEscape();
    EXPECT_EQ(escaped, std::nullopt);
    EXPECT_EQ(navigator().depth(), 0);
}

TEST_F(NavigatorTest, NonDismissibleRoutesIgnoreScrimAndEscape) {
    bool closed = false;
    // The handle is kept because the sheet's dismissibility is changed later while it is open.
    auto route =
        navigator().showSheet<int>(new QLabel, {.dismissible = false}, [&](std::optional<int>) { closed = true; });
    OverlayLayer* layer = host().topModalLayer();
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));
    pressEscape();
    EXPECT_FALSE(closed);
    // Escape reaches only the topmost layer: a dismissible sheet underneath is not closed.
    route.setDismissible(true);
    // The sheet could now be closed by Escape, but the dialog above it cannot. A depth of 2 shows
    // that the key is not passed down to the next layer.
    navigator().showDialog<bool>(plainDialog("d"), {}, {.dismissible = false});
    pressEscape();
    EXPECT_FALSE(closed);
    EXPECT_EQ(navigator().depth(), 2);
}

TEST_F(NavigatorTest, FocusStaysInsideTheTopRouteAndReturnsWhenItCloses) {
    // The field must hold the focus before the dialog opens, or its return at the end would prove
    // nothing.
    ASSERT_TRUE(field_->hasFocus());
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    auto* name = new QLineEdit(form);
    column->addWidget(name);
    auto* dialog = plainDialog("d");
    dialog->setBody(form);
    navigator().showDialog<bool>(dialog);
    EXPECT_TRUE(name->hasFocus());

    // Nothing beneath the dialog can take the focus, by Tab or by hand.
    field_->setFocus();
    EXPECT_FALSE(field_->hasFocus());
    EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()));
    // Several presses in a row carry the focus past the last stop in the dialog, the place where
    // Tab would otherwise step out to the content.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()));
    }

    navigator().pop();
    EXPECT_TRUE(field_->hasFocus());
}

TEST_F(NavigatorTest, LayersFollowTheHostSize) {
    navigator().pushPage<bool>(new QLabel, {});
    navigator().showSheet<bool>(new QLabel, {.heightFraction = 0.65});
    window_->resize(1000, 700);
    QCoreApplication::processEvents();
    const QRect hostRect = central()->rect();
    for (OverlayLayer* layer : host().layers()) EXPECT_EQ(layer->geometry(), hostRect);
    const QWidget* card = host().topModalLayer()->card();
    // The fraction applies to the host's height after the resize: a host 700 pixels high gives a
    // card of 455. The layer fills the host from its origin, so the two bottoms below are in the
    // same coordinates.
    EXPECT_EQ(card->height(), qRound(hostRect.height() * 0.65));
    EXPECT_EQ(card->geometry().bottom(), hostRect.bottom());
    EXPECT_LE(card->width(), 640);
}

TEST_F(NavigatorTest, ARouteWhoseLayerIsDeletedFromOutsideStillAnswers) {
    std::optional<int> result = 1;
    int calls = 0;
    auto route = navigator().showSheet<int>(new QLabel, {}, [&](std::optional<int> r) {
        ++calls;
        result = r;
    });
    // The content's parent is the card and the card's parent is the layer. Deleting the layer at
    // once, without going through the navigator, must still give one empty answer and take the
    // route off the stack.
    delete route.content()->parentWidget()->parentWidget();  // the sheet's layer
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(navigator().depth(), 0);
}

TEST_F(NavigatorTest, EveryLayerLiesInsideTheMainWindow) {
    navigator().pushPage<bool>(new QLabel, {});
    navigator().showSheet<bool>(new QLabel, {});
    navigator().showDialog<bool>(plainDialog("d"));
    // A layer made as a window of its own would turn up in this list. Hidden top-level widgets are
    // passed over, since they may exist without being part of what is shown.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) {
            EXPECT_EQ(widget, window_.get()) << widget->metaObject()->className();
        }
    }
}

}  // namespace
}  // namespace fenmor::ui
