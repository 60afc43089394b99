/*
 * Builds the two-tab page on which home cards and report charts are reordered and hidden, and
 * cards are coloured. A gesture does not edit the rows: it reads the stored settings through
 * layout(), computes a new text with the functions of the settings model, and hands that to the
 * ledger's writer. The page follows the same settings, and build() draws both tabs from their
 * current values. A drag stays inside one RowColumn, which reports the row and the gap it was
 * dropped into; the colour chooser is a sheet that answers with a colour text or the default
 * marker.
 */
#include "ui/settings/display_settings_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <functional>

#include "frame_services/diagnostics/crash_reporter.h"
#include "frame_services/ui_thread/when_done.h"
#include "l10n/app_localizations.h"
#include "repositories/finance_repository.h"
#include "ui/kit/action_sheet.h"
#include "ui/kit/focus_marks.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/navigator.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/still_shown.h"
#include "ui/kit/toggle_switch.h"
#include "ui/providers/app_providers.h"
#include "ui/widgets/drag_order.h"
#include "ui/widgets/finance_style.h"
#include "ui/widgets/page_components.h"
#include "ui/widgets/setting_write_feedback.h"

namespace fenmor {

namespace {

// Looked up at each call and not kept, so a text comes from the localization active at that
// moment.
const AppLocalizations& texts() { return AppLocalizations::active(); }

// The data under this type is the dragged row's index as decimal text; RowColumn both writes and
// reads it.
const QString kRowMime = QStringLiteral("application/x-fenmor-layout-row");
constexpr int kRowGap = 4;
// Both radii are half the side of a fixed square widget: 9 gives an 18-pixel dot, 22 a 44-pixel
// swatch.
constexpr int kDotRadius = 9;
constexpr int kSwatchRadius = 22;

// The handle at the start of a row: only it starts a drag.
class DragHandle : public QLabel {
public:
    explicit DragHandle(QWidget* parent) : QLabel(parent) {
        setObjectName(QStringLiteral("layout-drag-handle"));
        setFixedSize(32, 32);
        setAlignment(Qt::AlignCenter);
        setCursor(Qt::OpenHandCursor);
        setPixmap(ui::IconFont::pixmap(QStringLiteral("drag_indicator"), 24, ui::KitTheme::current().onSurfaceVariant,
                                       devicePixelRatioF()));
        setToolTip(texts().layoutDragToMove());
    }
    // Set by RowColumn::addRow; a handle without it takes the mouse but starts nothing.
    std::function<void()> onDrag;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            pressAt_ = event->position().toPoint();
            pressed_ = true;
        }
        // A plain QLabel would let the press through to the row, which is a button and would count
        // it as a click. Accepting it keeps a grab of the handle from opening the colour chooser
        // or working the switch.
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        event->accept();
        if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
        // A small tremble during a click is not a drag. The distance is the sum of both axes: a
        // move of (6, 5) counts 11, which starts a drag at a threshold of 10 but not at 12.
        if ((event->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
        // Cleared before the call because the drag runs its own event loop, and the release that
        // ends it may not come to this widget. Left set, the flag could start a second drag from
        // the same press.
        pressed_ = false;
        if (onDrag) onDrag();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        pressed_ = false;
        event->accept();
    }

private:
    QPoint pressAt_;
    bool pressed_ = false;
};

// The rows of one tab, stacked; a row dragged by its handle is dropped into
// a gap between rows, which is reported as the row's place and the gap.
class RowColumn : public QWidget {
public:
    explicit RowColumn(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {
        column_->setContentsMargins(0, 0, 0, 0);
        column_->setSpacing(kRowGap);
        setAcceptDrops(true);
    }

    // Rows must be added in the order of the stored list: a row's index in rows_ is what a drop
    // reports, and it is used as the index into that list.
    void addRow(QWidget* row, DragHandle* handle) {
        column_->addWidget(row);
        rows_.append(row);
        handle->onDrag = [this, row] { startDrag(row); };
    }
    const QList<QWidget*>& rows() const { return rows_; }
    // The card at `from` was dropped into the gap `slot`.
    std::function<void(int from, int slot)> onDropped;

    // The gap a height falls into, from 0 (above the first row) to the number of rows (below the
    // last). Each row is split at its middle: with two 60-pixel rows 4 pixels apart, the middles
    // are at 29 and 93, so y 10 gives 0, y 50 gives 1 and y 100 gives 2.
    int slotAt(int y) const {
        for (int i = 0; i < rows_.size(); ++i) {
            if (y < rows_.at(i)->geometry().center().y()) return i;
        }
        return int(rows_.size());
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        // The payload is an index into this column's own rows, so a drag from the other tab's
        // column or from another program is not accepted.
        if (event->source() == this && event->mimeData()->hasFormat(kRowMime)) event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (event->source() != this || !event->mimeData()->hasFormat(kRowMime)) return;
        event->acceptProposedAction();
        const int slot = slotAt(event->position().toPoint().y());
        // Move events come far more often than the gap changes; the marker is repainted only when
        // it has to jump.
        if (slot != dropSlot_) {
            dropSlot_ = slot;
            update();
        }
    }
    void dragLeaveEvent(QDragLeaveEvent*) override {
        dropSlot_ = -1;
        update();
    }
    void dropEvent(QDropEvent* event) override {
        // The marker goes first, before the checks, so that a drop which is then turned down does
        // not leave it on the page.
        dropSlot_ = -1;
        update();
        if (event->source() != this || !event->mimeData()->hasFormat(kRowMime)) return;
        bool ok = false;
        const int from = event->mimeData()->data(kRowMime).toInt(&ok);
        // Text that is not a number, or an index outside the rows, ends the drop without a report.
        if (!ok || from < 0 || from >= rows_.size()) return;
        event->acceptProposedAction();
        const int slot = slotAt(event->position().toPoint().y());
        // The gaps directly above and below the dragged row both leave it where it is: row 2
        // dropped into gap 2 or 3 is no move. The reported gap is counted with the row still in
        // place, so the receiver has to convert it.
        if (slot != from && slot != from + 1 && onDropped) onDropped(from, slot);
    }
    void paintEvent(QPaintEvent*) override {
        if (dropSlot_ < 0 || rows_.isEmpty()) return;
        // The marker's centre is the middle of the gap. The gap after the last row has no row
        // below it to measure from, so it is taken from that row's bottom edge.
        const int y = dropSlot_ >= rows_.size() ? rows_.last()->geometry().bottom() + kRowGap / 2
                                                : rows_.at(dropSlot_)->geometry().top() - kRowGap / 2;
        QPainter painter(this);
        // Above the first row the centre lies at -2, outside the widget; the line is held at 0 so
        // that it stays visible.
        painter.fillRect(QRect(8, qMax(0, y - 1), width() - 16, 3), ui::KitTheme::current().primary);
    }

private:
    // Runs until the drop or its cancellation, since exec blocks in a nested event loop. The
    // returned action is not needed: dropEvent has reported the move by then.
    void startDrag(QWidget* row) {
        const int from = int(rows_.indexOf(row));
        if (from < 0) return;
        auto* mime = new QMimeData;
        mime->setData(kRowMime, QByteArray::number(from));
        // This column becomes the source of the drag, which is what the drag handlers compare
        // with. The drag takes ownership of the mime data.
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        drag->setPixmap(row->grab());
        // The pointer's place within the row, so the picture hangs from the spot where the row was
        // grabbed.
        drag->setHotSpot(row->mapFromGlobal(QCursor::pos()));
        drag->exec(Qt::MoveAction);
    }

    QVBoxLayout* column_;
    QList<QWidget*> rows_;
    // The gap being marked, from 0 to the number of rows; -1 when no drag is over the column.
    int dropSlot_ = -1;
};

// A small filled circle in a card's colour.
class ColorDot : public QWidget {
public:
    ColorDot(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {
        setObjectName(QStringLiteral("layout-color-dot"));
        setFixedSize(2 * kDotRadius, 2 * kDotRadius);
    }
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawEllipse(rect());
    }

private:
    QColor color_;
};

// A row of either tab: a button (the card rows open the colour chooser) that
// paints the theme's card surface.
class LayoutRow : public QAbstractButton {
public:
    LayoutRow(const QString& key, QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("layout-row-") + key);
        setProperty("key", key);
        setMinimumHeight(60);
        row_ = new QHBoxLayout(this);
        row_->setContentsMargins(8, 8, 16, 8);
        row_->setSpacing(12);
    }
    QHBoxLayout* row() const { return row_; }
    // The height follows the row's content but never falls below 60: content of 48 pixels gives
    // 60, content of 72 stays 72.
    QSize sizeHint() const override { return row_->sizeHint().expandedTo(QSize(0, 60)); }
    QSize minimumSizeHint() const override { return row_->minimumSize().expandedTo(QSize(0, 60)); }

protected:
    void paintEvent(QPaintEvent*) override {
        // The hand cursor decides whether a row reacts to hovering. build() sets it on card rows
        // and leaves it off chart rows.
        paintCard(this, underMouse() && isEnabled() && cursor().shape() == Qt::PointingHandCursor, isDown(),
                  ui::FocusMarks::shown(this));
    }

private:
    QHBoxLayout* row_;
};

// One palette colour in the chooser; the current one carries a white check.
class Swatch : public QAbstractButton {
public:
    // The colour text is kept twice: colour_ is painted, and the "color" property is what the
    // chooser reads to form its answer. The "marked" property is read back when painting.
    Swatch(const QString& colour, bool marked, QWidget* parent) : QAbstractButton(parent), colour_(colour) {
        setObjectName(QStringLiteral("card-color-swatch"));
        setProperty("color", colour);
        setProperty("marked", marked);
        setAccessibleName(colour);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(2 * kSwatchRadius, 2 * kSwatchRadius);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(financeColor(colour_));
        painter.drawEllipse(rect());
        if (property("marked").toBool()) {
            const QPixmap check = ui::IconFont::pixmap(QStringLiteral("check"), 24, Qt::white, devicePixelRatioF());
            // Centring needs the size in logical pixels. At a pixel ratio of 2 a 24-pixel check
            // may hold 48 real ones, and only 24 gives the right left edge, (44 - 24) / 2 = 10.
            const QSize size = check.deviceIndependentSize().toSize();
            painter.drawPixmap((width() - size.width()) / 2, (height() - size.height()) / 2, check);
        }
        if (ui::FocusMarks::shown(this)) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
            painter.setBrush(Qt::NoBrush);
            // A pen 2 pixels wide lies half outside its outline; drawing 1 pixel further in keeps
            // the whole ring inside the widget.
            painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }

private:
    QString colour_;
};

// Swatches that wrap onto more lines on a narrow sheet, 10 pixels apart.
class SwatchWrap : public QWidget {
public:
    explicit SwatchWrap(QWidget* parent) : QWidget(parent) {}
    // Only registers the swatch. It gets its place at the next resize, so swatches are added
    // before the wrap is laid out.
    void add(QWidget* swatch) {
        swatch->setParent(this);
        swatches_.append(swatch);
    }
    bool hasHeightForWidth() const override { return true; }
    // Measuring and placing share one walk, so the height promised to the layout matches the lines
    // that resizeEvent produces.
    int heightForWidth(int width) const override { return place(width, false); }
    // The width of all swatches on one line: three need 3 * 44 + 2 * 10 = 152 pixels.
    QSize sizeHint() const override {
        const int n = int(swatches_.size());
        return QSize(n * 2 * kSwatchRadius + qMax(0, n - 1) * kGap, 2 * kSwatchRadius);
    }
    // One swatch wide, which lets a narrow sheet squeeze the wrap down to a single column.
    QSize minimumSizeHint() const override { return QSize(2 * kSwatchRadius, 2 * kSwatchRadius); }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    static constexpr int kGap = 10;
    // Returns the height used at `width`, and sets the geometries only when `move` is true. At
    // width 150 the first two swatches stand at x 0 and 54; the third would end at 152, so it
    // starts a second line at y 54 and the height is 98. With no swatches the result is still one
    // line, 44.
    int place(int width, bool move) const {
        const int size = 2 * kSwatchRadius;
        int x = 0;
        int y = 0;
        for (QWidget* swatch : swatches_) {
            // The first swatch of a line never wraps, even when it is wider than the line;
            // otherwise a very narrow width would leave an empty line above it.
            if (x > 0 && x + size > width) {
                x = 0;
                y += size + kGap;
            }
            if (move) {
                // The walk always counts from the reading side, and right-to-left layouts mirror
                // the result: x 54 at width 150 becomes 52.
                const int left = layoutDirection() == Qt::RightToLeft ? width - x - size : x;
                swatch->setGeometry(left, y, size, size);
            }
            x += size + kGap;
        }
        return y + size;
    }
    QList<QWidget*> swatches_;
};

// Buttons side by side that wrap onto more lines on narrow widths.
class ButtonWrap : public QWidget {
public:
    explicit ButtonWrap(QWidget* parent) : QWidget(parent) {}
    void add(QWidget* button) {
        button->setParent(this);
        buttons_.append(button);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override {
        int width = 0;
        int height = 0;
        for (QWidget* b : buttons_) {
            width += b->sizeHint().width() + kGap;
            height = qMax(height, b->sizeHint().height());
        }
        return QSize(width, height);
    }
    // A minimum width of 0 keeps the buttons from setting how narrow the page can get; they wrap
    // instead.
    QSize minimumSizeHint() const override {
        return QSize(0, buttons_.isEmpty() ? 0 : buttons_[0]->sizeHint().height());
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    static constexpr int kGap = 12;
    // The same walk as for the swatches, but with buttons of different sizes, so `line` holds the
    // tallest height of the current line. Buttons 150 and 120 wide and 36 high fit on one line at
    // width 300, since 162 + 120 = 282; at 260 the second moves to y 48 and the height is 84.
    int place(int width, bool move) const {
        int x = 0;
        int y = 0;
        int line = 0;
        for (QWidget* button : buttons_) {
            const QSize size = button->sizeHint();
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += line + kGap;
                line = 0;
            }
            if (move) {
                const int left = layoutDirection() == Qt::RightToLeft ? width - x - size.width() : x;
                // A button wider than the whole line is narrowed to the available width.
                button->setGeometry(left, y, qMin(size.width(), width), size.height());
            }
            x += size.width() + kGap;
            line = qMax(line, size.height());
        }
        return y + line;
    }
    QList<QWidget*> buttons_;
};

// When the provider holds no data the answer is nullopt, the same value readHomeLayout takes for a
// setting that is not stored.
std::optional<QString> storedValue(AppProviders& providers, const QString& key) {
    if (const auto* data = providers.setting(key).value().data()) return *data;
    return std::nullopt;
}

}  // namespace

DisplaySettingsScreen::DisplaySettingsScreen(const AppServices& services, QWidget* parent)
    : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("display-settings-screen"));
    providers_ = AppProviders::findOrOwn(this, services_, ownProviders_);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    tabs_ = new QTabBar(this);
    tabs_->setObjectName(QStringLiteral("layout-tabs"));
    tabs_->setExpanding(true);
    tabs_->setDrawBase(true);
    // The arrow keys switch tabs once Tab reached the bar; a click leaves no focus mark.
    tabs_->setFocusPolicy(Qt::TabFocus);
    // A tab's index is also its page's index in the stack: cards 0, charts 1. The pages below, and
    // the titles in changeEvent, have to keep this order.
    tabs_->addTab(texts().layoutCardsTab());
    tabs_->addTab(texts().layoutChartsTab());
    outer->addWidget(tabs_);
    stack_ = new QStackedWidget(this);
    auto* cardsPage = new QWidget(stack_);
    cardsPage->setObjectName(QStringLiteral("layout-cards-tab"));
    cardsColumn_ = scrollingPageColumn(cardsPage, QStringLiteral("layout-cards-scroll"), 12);
    stack_->addWidget(cardsPage);
    auto* chartsPage = new QWidget(stack_);
    chartsPage->setObjectName(QStringLiteral("layout-charts-tab"));
    chartsColumn_ = scrollingPageColumn(chartsPage, QStringLiteral("layout-charts-scroll"), 12);
    stack_->addWidget(chartsPage);
    outer->addWidget(stack_, 1);
    // The first tab and the first page have both become current by now, so connecting this late
    // misses no change.
    connect(tabs_, &QTabBar::currentChanged, stack_, &QStackedWidget::setCurrentIndex);

    QList<ProviderBase*> followed;
    // These are the five settings layout() reads. One read there but not followed here could
    // change without the page noticing.
    for (const QString& key : {layout_keys::cardOrder, layout_keys::hiddenCards, layout_keys::cardColors,
                               layout_keys::chartOrder, layout_keys::hiddenCharts}) {
        followed.append(&providers_->setting(key));
    }
    rebuilds_.follow(followed);
    // Comes last because building fills cardsColumn_ and chartsColumn_, which must exist by then.
    rebuilds_.now();
}

DisplaySettingsScreen::~DisplaySettingsScreen() = default;

QString DisplaySettingsScreen::pageTitle(const AppLocalizations& t) { return t.layoutTitle(); }

// Read anew at each call, so a gesture starts from the settings as they stand now and not from
// what the rows were built with.
HomeLayout DisplaySettingsScreen::layout() const {
    AppProviders& p = *providers_;
    return readHomeLayout({.cardOrder = storedValue(p, layout_keys::cardOrder),
                           .hiddenCards = storedValue(p, layout_keys::hiddenCards),
                           .cardColors = storedValue(p, layout_keys::cardColors),
                           .chartOrder = storedValue(p, layout_keys::chartOrder),
                           .hiddenCharts = storedValue(p, layout_keys::hiddenCharts)});
}

int DisplaySettingsScreen::currentTab() const { return tabs_->currentIndex(); }

void DisplaySettingsScreen::setCurrentTab(int index) { tabs_->setCurrentIndex(index); }

void DisplaySettingsScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The tab bar is made once in the constructor and build() does not touch it, so its titles
    // have to be renewed here.
    if (event->type() == QEvent::LanguageChange) {
        tabs_->setTabText(0, texts().layoutCardsTab());
        tabs_->setTabText(1, texts().layoutChartsTab());
    }
}

void DisplaySettingsScreen::write(const QString& key, const QString& value) {
    UiLedger repository = providers_->findRepository();
    // Without a repository the gesture is dropped silently, and the stored value stays as it is.
    if (!repository) return;
    // Nobody waits for it: a failed write leaves the stored value, which the
    // page keeps showing, and says that it was not saved. Through the writer
    // thread, which commits off this one.
    ui::whenWritten(this, repository.write([key, value](FinanceRepository& ledger) { ledger.setSetting(key, value); }),
                    [this](QFuture<void> written) { reportWrite(written); });
}

void DisplaySettingsScreen::reportWrite(QFuture<void> written) {
    try {
        // QFuture rethrows here what the write threw, which is why a plain wait stands in a try
        // block. A successful write passes through without a message.
        written.waitForFinished();
    } catch (...) {
        captureUnhandled(DiagnosticEventCode::uncaughtAsyncError);
        // The exception can only be fetched while the handler is running, so it is passed on from
        // inside the catch.
        showSettingNotSaved(this, std::current_exception());
    }
}

// `to` is counted with the card already taken out. A move that changes nothing yields no text, and
// then nothing is written.
void DisplaySettingsScreen::moveCard(int from, int to) {
    if (const auto stored = orderAfterMove(layout().cardOrder, from, to)) write(layout_keys::cardOrder, *stored);
}

// Only this key changes in the stored set; other keys, unknown ones included, are written back as
// they were read.
void DisplaySettingsScreen::switchCard(const QString& key, bool shown) {
    if (const auto stored = hiddenAfterSwitch(layout().hiddenCards, key, shown)) {
        write(layout_keys::hiddenCards, *stored);
    }
}

void DisplaySettingsScreen::moveChart(int from, int to) {
    if (const auto stored = orderAfterMove(layout().chartOrder, from, to)) write(layout_keys::chartOrder, *stored);
}

void DisplaySettingsScreen::switchChart(const QString& key, bool shown) {
    if (const auto stored = hiddenAfterSwitch(layout().hiddenCharts, key, shown)) {
        write(layout_keys::hiddenCharts, *stored);
    }
}

// Restores the order and visibility of the home cards. Card colours and the chart settings are
// left alone. Both values go out in one job, so a failure is reported once, and they are written
// even when the layout is already the default.
void DisplaySettingsScreen::resetHomeLayout() {
    UiLedger repository = providers_->findRepository();
    if (!repository) return;
    // In this order, the second only after the first is stored.
    ui::whenWritten(this, repository.write([](FinanceRepository& ledger) {
        ledger.setSetting(layout_keys::cardOrder, DisplayPreferences::encode(DisplayPreferences::dashboardCardKeys()));
        ledger.setSetting(layout_keys::hiddenCards, QStringLiteral("[]"));
    }),
                    [this](QFuture<void> written) { reportWrite(written); });
}

// An empty JSON object: no card has an entry, so all of them fall back to the default colour.
void DisplaySettingsScreen::resetCardColors() { write(layout_keys::cardColors, QStringLiteral("{}")); }

void DisplaySettingsScreen::chooseCardColor(const QString& card) {
    ui::OverlayHost* host = ui::OverlayHost::of(this);
    // A sheet needs an overlay host to appear on; without one the click does nothing.
    if (!host) return;
    const AppLocalizations& t = texts();
    const HomeLayout shownLayout = layout();
    // Stays empty for a card in the default colour, and then no swatch is marked.
    const std::optional<QString> current = shownLayout.colorOf(card);

    QVBoxLayout* column = sheetColumn(QStringLiteral("card-color-chooser"), QMargins(24, 8, 24, 24), 12);
    QWidget* sheet = column->parentWidget();
    auto* title = new QLabel(t.layoutCardColor(), sheet);
    title->setObjectName(QStringLiteral("sheet-title"));
    setPixelFont(title, 22, false);
    column->addWidget(title);
    auto* reset = new ui::ActionRow({.code = kDefaultCardColor,
                                     .label = t.layoutDefaultColor(),
                                     .iconName = QStringLiteral("format_color_reset"),
                                     .objectName = QStringLiteral("card-color-default")},
                                    sheet);
    column->addWidget(reset);
    auto* wrap = new SwatchWrap(sheet);
    wrap->setObjectName(QStringLiteral("card-color-swatches"));
    QList<Swatch*> swatches;
    for (const QString& colour : stylePalette()) {
        // The comparison is by exact text, so a stored colour that is not in the palette leaves
        // all swatches unmarked.
        auto* swatch = new Swatch(colour, current && *current == colour, wrap);
        wrap->add(swatch);
        swatches.append(swatch);
    }
    column->addWidget(wrap);

    // The answer comes after this function has returned, when the page may be gone. The guard is
    // tested before `this` is used.
    const ui::StillShown shown(this);
    // Copied into the callback, because the local layout no longer exists when the sheet answers.
    const DisplayPreferences::ColorEntries colours = shownLayout.cardColors;
    auto route = host->navigator().showSheet<QString>(sheet, {.objectName = QStringLiteral("card-color-sheet")},
                                                      [this, shown, card, colours](std::optional<QString> choice) {
                                                          // Dismissed: nothing changes.
                                                          if (!choice || !shown) return;
                                                          write(layout_keys::cardColors,
                                                                colorsAfterChoice(colours, card, *choice));
                                                      });
    // Connected only now because finishing needs the route that showSheet returned. The reset row
    // and the swatches answer through the same callback; the default marker makes
    // colorsAfterChoice erase the card's entry. With the sheet as context, the connections end
    // with it.
    connect(reset, &QAbstractButton::clicked, sheet, [route] { route.finish(kDefaultCardColor); });
    for (Swatch* swatch : swatches) {
        connect(swatch, &QAbstractButton::clicked, sheet,
                [route, colour = swatch->property("color").toString()] { route.finish(colour); });
    }
}

// Draws both tabs from a single reading of the settings, so the rows, switches and dots of one
// build agree with each other.
void DisplaySettingsScreen::build() {
    const AppLocalizations& t = texts();
    const HomeLayout shown = layout();

    // ---- cards ----
    QVBoxLayout* cardsList = cards_.renew(cardsColumn_, QStringLiteral("layout-cards"), 1);
    QWidget* cards = cardsList->parentWidget();
    cardsList->setContentsMargins(0, 0, 0, 24);
    cardsList->setSpacing(16);
    auto* cardRows = new RowColumn(cards);
    cardRows->setObjectName(QStringLiteral("layout-card-rows"));
    // The order lists hidden cards too: each keeps its row with the switch off, which is how it
    // can be shown again.
    for (const QString& key : shown.cardOrder) {
        const std::optional<QString> colour = shown.colorOf(key);
        auto* row = new LayoutRow(key, cardRows);
        row->setCursor(Qt::PointingHandCursor);
        row->setAccessibleName(cardName(t, key));
        auto* handle = new DragHandle(row);
        row->row()->addWidget(handle, 0, Qt::AlignVCenter);
        auto* words = new QVBoxLayout;
        words->setSpacing(2);
        auto* name = new QLabel(cardName(t, key), row);
        name->setObjectName(QStringLiteral("layout-row-name"));
        setPixelFont(name, 15, true);
        words->addWidget(name);
        words->addWidget(
            mutedLabel(colour ? t.layoutCardColor() : t.layoutDefaultColor(), row, QStringLiteral("layout-row-color")));
        row->row()->addLayout(words, 1);
        if (colour) row->row()->addWidget(new ColorDot(financeColor(*colour), row), 0, Qt::AlignVCenter);
        auto* toggle = new ui::ToggleSwitch(row);
        toggle->setObjectName(QStringLiteral("layout-row-switch"));
        toggle->setAccessibleName(cardName(t, key));
        toggle->setChecked(!shown.hiddenCards.contains(key));
        // Connected to clicked, which setChecked does not emit, so drawing the stored state does
        // not write it back.
        connect(toggle, &QAbstractButton::clicked, this, [this, key](bool on) { switchCard(key, on); });
        row->row()->addWidget(toggle, 0, Qt::AlignVCenter);
        // A press on the switch is taken by the switch itself; only the rest of the row opens the
        // chooser.
        connect(row, &QAbstractButton::clicked, this, [this, key] { chooseCardColor(key); });
        cardRows->addRow(row, handle);
    }
    // The drop counts gaps with the row still in place, moveCard counts without it. Row 1 dropped
    // into gap 3 therefore goes to place 2, while an upward move keeps its number.
    cardRows->onDropped = [this](int from, int slot) { moveCard(from, placeAfterRemoval(from, slot)); };
    cardsList->addWidget(cardRows);
    auto* buttons = new ButtonWrap(cards);
    auto* resetLayout =
        new QPushButton(ui::IconFont::icon(QStringLiteral("restart_alt")), t.layoutResetHome(), buttons);
    resetLayout->setObjectName(QStringLiteral("layout-reset-home"));
    resetLayout->setProperty("fenmorButton", QStringLiteral("outlined"));
    connect(resetLayout, &QPushButton::clicked, this, &DisplaySettingsScreen::resetHomeLayout);
    buttons->add(resetLayout);
    auto* resetColours =
        new QPushButton(ui::IconFont::icon(QStringLiteral("format_color_reset")), t.layoutResetColors(), buttons);
    resetColours->setObjectName(QStringLiteral("layout-reset-colors"));
    resetColours->setProperty("fenmorButton", QStringLiteral("outlined"));
    connect(resetColours, &QPushButton::clicked, this, &DisplaySettingsScreen::resetCardColors);
    buttons->add(resetColours);
    cardsList->addWidget(buttons);
    // Takes up the spare height, so the rows stay at the top of a tall window.
    cardsList->addStretch(1);

    // ---- charts ----
    QVBoxLayout* chartsList = charts_.renew(chartsColumn_, QStringLiteral("layout-charts"), 1);
    QWidget* charts = chartsList->parentWidget();
    chartsList->setContentsMargins(0, 0, 0, 24);
    auto* chartRows = new RowColumn(charts);
    chartRows->setObjectName(QStringLiteral("layout-chart-rows"));
    for (const QString& key : shown.chartOrder) {
        auto* row = new LayoutRow(key, chartRows);
        // The switch inside is the keyboard stop; a focusable row would be a second stop for the
        // same action.
        row->setFocusPolicy(Qt::NoFocus);
        row->setAccessibleName(chartName(t, key));
        auto* handle = new DragHandle(row);
        row->row()->addWidget(handle, 0, Qt::AlignVCenter);
        auto* name = new QLabel(chartName(t, key), row);
        name->setObjectName(QStringLiteral("layout-row-name"));
        setPixelFont(name, 15, true);
        row->row()->addWidget(name, 1);
        auto* toggle = new ui::ToggleSwitch(row);
        toggle->setObjectName(QStringLiteral("layout-row-switch"));
        toggle->setAccessibleName(chartName(t, key));
        toggle->setChecked(!shown.hiddenCharts.contains(key));
        // A click on the switch and a click on the row both end here, since click() emits clicked
        // as a mouse press would, with the new state.
        connect(toggle, &QAbstractButton::clicked, this, [this, key](bool on) { switchChart(key, on); });
        row->row()->addWidget(toggle, 0, Qt::AlignVCenter);
        // The whole row works the switch, as a switch row does.
        connect(row, &QAbstractButton::clicked, toggle, &QAbstractButton::click);
        chartRows->addRow(row, handle);
    }
    // The same conversion from gap to place as for the cards.
    chartRows->onDropped = [this](int from, int slot) { moveChart(from, placeAfterRemoval(from, slot)); };
    chartsList->addWidget(chartRows);
    chartsList->addStretch(1);
}

}  // namespace fenmor
