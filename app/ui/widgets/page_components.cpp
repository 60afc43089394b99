/*
 * Supplies the parts that pages and sheets are assembled from: text clamped to a number of lines,
 * a centred content box, headings, scroll areas and sections that can be rebuilt in place. The
 * builders for scrolling pages and sheets nest their widgets so that Qt's parent chain owns them,
 * and hand back the column for the caller to fill. ClampedLabel keeps its line breaks and size
 * hint, so a change of text, font or direction has to drop both before the geometry is asked for
 * again. A rebuilt section can leave its predecessor on a visible page until the new one is shown.
 */
#include "ui/widgets/page_components.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/kit/focus_marks.h"
#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"

namespace fenmor {

// The step is at 700: a width of 699 gives 16 and 700 gives 24. PageBody passes the window's width
// here, not its own.
int pagePaddingFor(int windowWidth) { return windowWidth >= 700 ? 24 : 16; }

// ---- ClampedLabel ----

ClampedLabel::ClampedLabel(const QString& text, int maxLines, QWidget* parent)
    : QWidget(parent), text_(text), maxLines_(qMax(1, maxLines)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QSizePolicy policy = sizePolicy();
    // Layouts ask heightForWidth() only of widgets whose policy carries this flag, and
    // setSizePolicy above has just set a policy without it.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text);
}

void ClampedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // The cached lines and hint have to go before updateGeometry(), which makes the layout ask for
    // them again.
    forgetLayout();
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ClampedLabel::forgetLayout() {
    // No width being laid out equals -1, and a default QSize is invalid, so linesFor() and
    // sizeHint() both work their results out afresh.
    linesWidth_ = -1;
    lines_.clear();
    hint_ = QSize();
}

void ClampedLabel::setColor(const QColor& color) {
    // The colour affects neither line breaks nor size, so the cached layout stays; the paint key
    // contains the colour and picks up the change.
    color_ = color;
    update();
}

QColor ClampedLabel::color() const { return color_.isValid() ? color_ : palette().color(QPalette::WindowText); }

// Breaks the text with QTextLayout until it is used up or the last allowed line is reached. The
// result for one width is kept, as the layout's height question and the painting that follows
// usually share it.
QStringList ClampedLabel::linesFor(int width) const {
    if (width == linesWidth_) return lines_;
    QStringList lines;
    // Returns without storing anything, so the cache keeps the lines of the last real width.
    if (text_.isEmpty() || width <= 0) return lines;
    const QFontMetrics metrics(font());
    QTextLayout layout(text_, font());
    QTextOption option;
    // Words are kept whole where possible, but one longer than the line is split rather than
    // running out of the label.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The line has no length until its width is set, so this comes before textLength() is
        // read.
        line.setLineWidth(width);
        // With two lines allowed this holds at the second, when one line is stored. simplified()
        // turns line breaks in the remainder into spaces, since it is drawn as a single line;
        // elidedText adds the ellipsis only if that remainder is too wide.
        if (lines.size() == maxLines_ - 1) {
            // The last line allowed takes the rest of the text, cut to fit.
            const QString rest = text_.mid(line.textStart()).simplified();
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // Drops the space at which the line was broken, which would otherwise shift right-aligned
        // text.
        lines << text_.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    linesWidth_ = width;
    lines_ = lines;
    return lines;
}

QSize ClampedLabel::sizeHint() const {
    // Kept apart from the lines: working out the hint lays the text out at the hint's width and so
    // replaces the lines cached for the real one.
    if (hint_.isValid()) return hint_;
    const QFontMetrics metrics(font());
    // A 600 pixel text asks for 480 and for the height of the lines it needs there, a 100 pixel
    // one for 101 and a single line.
    const int width = qMin(metrics.horizontalAdvance(text_) + 1, 480);
    hint_ = QSize(width, heightForWidth(width));
    return hint_;
}

QSize ClampedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(QStringLiteral("…")) * 3, metrics.height()};
}

int ClampedLabel::heightForWidth(int width) const {
    const QFontMetrics metrics(font());
    // An empty label still counts as one line, so filling it later does not make the page jump.
    const int lines = qMax<qsizetype>(1, linesFor(width).size());
    return lines * metrics.lineSpacing();
}

void ClampedLabel::paintEvent(QPaintEvent*) {
    const QStringList lines = linesFor(width());
    if (lines.isEmpty()) return;
    const QColor pen = color();
    // The lines are joined with their breaks, so the same text wrapped differently gets a
    // different key and is drawn again.
    const QByteArray key = ui::PaintedOnce::textKey(lines.join(QChar::LineFeed), pen, font(), layoutDirection());
    const QPixmap& text = face_.picture(key, size(), devicePixelRatioF(), [&](QPainter& painter) {
        painter.setLayoutDirection(layoutDirection());
        painter.setPen(pen);
        painter.setFont(font());
        const QFontMetrics metrics(font());
        const int alignment = int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter));
        int y = 0;
        for (const QString& line : lines) {
            painter.drawText(QRect(0, y, width(), metrics.lineSpacing()), alignment, line);
            y += metrics.lineSpacing();
        }
    });
    QPainter(this).drawPixmap(0, 0, text);
}

void ClampedLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new font changes the measured widths, and the direction is an input of the line breaking;
    // both make the stored lines and hint stale.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) {
        forgetLayout();
        updateGeometry();
        update();
    }
}

// ---- PageBody ----

PageBody::PageBody(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
    setObjectName(QStringLiteral("page-body"));
    if (content_) content_->setParent(this);
}

QSize PageBody::sizeHint() const {
    const int padding = 2 * pagePaddingFor(window()->width());
    const QSize inner = content_ ? content_->sizeHint() : QSize();
    // The cap applies to the whole box, padding included: the content's wish is cut to
    // kMaxContentWidth less both paddings, and then the paddings are added back.
    return {qMin(inner.width(), kMaxContentWidth - padding) + padding, inner.height()};
}

QSize PageBody::minimumSizeHint() const {
    const int padding = 2 * pagePaddingFor(window()->width());
    const QSize inner = content_ ? content_->minimumSizeHint() : QSize();
    return {inner.width() + padding, inner.height()};
}

void PageBody::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// Does by hand what a layout would do, as this widget has none: a changed hint of the content
// arrives as a LayoutRequest, is passed on to the parent and leads to a new placement.
bool PageBody::event(QEvent* event) {
    // The padding follows the window, which may change width without this
    // widget changing its own (a page narrower than the window).
    if (event->type() == QEvent::LayoutRequest) updateGeometry();
    if (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest) place();
    return QWidget::event(event);
}

void PageBody::place() {
    if (!content_) return;
    const int padding = pagePaddingFor(window()->width());
    // For a body 200 pixels wider than kMaxContentWidth and a padding of 24, the content starts at
    // 100 + 24 = 124 and is kMaxContentWidth - 48 wide. A narrower body leaves no side space
    // beyond the padding, and qMax stops the width from going negative.
    const int box = qMin(width(), kMaxContentWidth);
    const int left = (width() - box) / 2 + padding;
    content_->setGeometry(left, 0, qMax(0, box - 2 * padding), height());
}

// ---- SectionHeading ----

SectionHeading::SectionHeading(const SectionHeadingOptions& options, QWidget* parent) : QWidget(parent) {
    if (!options.objectName.isEmpty()) setObjectName(options.objectName);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(8);
    title_ = new QLabel(options.title, this);
    title_->setObjectName(QStringLiteral("section-heading-title"));
    QFont font = title_->font();
    font.setPixelSize(16);
    font.setWeight(QFont::Bold);
    title_->setFont(font);
    // The title takes the spare width, which pushes the buttons to the far end of the row.
    title_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(title_, 1);
    if (!options.actionLabel.isEmpty()) {
        action_ = new QPushButton(options.actionLabel, this);
        action_->setObjectName(QStringLiteral("section-heading-action"));
        action_->setFlat(true);
        action_->setProperty("fenmorButton", QStringLiteral("text"));
        action_->setCursor(Qt::PointingHandCursor);
        // Calling an empty std::function throws, so a button without a callback stays unconnected.
        // The lambda holds its own copy because the options may be gone by the time of a click.
        if (options.onAction)
            connect(action_, &QPushButton::clicked, this, [callback = options.onAction] { callback(); });
        row->addWidget(action_);
    }
    if (!options.iconName.isEmpty()) {
        icon_ = new QToolButton(this);
        icon_->setObjectName(options.iconKey.isEmpty() ? QStringLiteral("section-heading-icon") : options.iconKey);
        icon_->setAutoRaise(true);
        icon_->setIcon(ui::IconFont::icon(options.iconName));
        icon_->setIconSize(QSize(24, 24));
        icon_->setMinimumSize(40, 40);
        icon_->setToolTip(options.iconTooltip);
        // The button shows no text, so the tooltip also serves as its name for screen readers.
        icon_->setAccessibleName(options.iconTooltip);
        if (options.onIcon) connect(icon_, &QToolButton::clicked, this, [callback = options.onIcon] { callback(); });
        row->addWidget(icon_);
    }
}

// ---- EmptyState ----

EmptyState::EmptyState(const QString& message, const QString& iconName, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("empty-state"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 32, 24, 32);
    column->setSpacing(12);
    // Together with the stretch at the end this centres the icon and message vertically.
    column->addStretch(1);
    const ui::KitTheme& theme = ui::KitTheme::current();
    const QColor outline = theme.outline.isValid() ? theme.outline : palette().color(QPalette::WindowText);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("empty-state-icon"));
    icon->setPixmap(ui::IconFont::pixmap(iconName, 48, outline, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    message_ = new QLabel(message, this);
    message_->setObjectName(QStringLiteral("empty-state-message"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    column->addWidget(message_);
    column->addStretch(1);
}

QScrollArea* verticalScrollArea(QWidget* parent, const QString& objectName) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(objectName);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width instead of keeping its own, which is what lets text
    // wrap while the horizontal bar is off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes through the controls inside, which the area scrolls into
    // view; the area itself would be a stop that shows nothing.
    scroll->setFocusPolicy(Qt::NoFocus);
    return scroll;
}

// Builds page, scroll area, PageBody, content and column, each inside the one before. The scroll
// area takes ownership of the PageBody and that of the content, so deleting the page removes them
// all. The caller adds its widgets to the returned column.
QVBoxLayout* scrollingPageColumn(QWidget* page, const QString& scrollName, int topMargin) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = verticalScrollArea(page, scrollName);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, topMargin, 0, 0);
    column->setSpacing(0);
    scroll->setWidget(new PageBody(content));
    outer->addWidget(scroll);
    return column;
}

namespace {

// Takes a rebuilt part off the page.
void retire(QWidget* part) {
    if (!part) return;
    part->hide();
    // Hidden at once but deleted from the event loop, so a rebuild started by a control inside the
    // part does not destroy that control while its handler runs.
    part->deleteLater();
}

// Retires the part a rebuild replaced once its successor is shown.
class HandOver final : public QObject {
public:
    // Being a child of the successor, this object goes with it if the successor is deleted before
    // it is shown; the leaving part then stays.
    HandOver(QWidget* successor, QWidget* leaving) : QObject(successor), leaving_(leaving) {
        successor->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Shown by itself, or with the page around it.
        if (event->type() == QEvent::ShowToParent || event->type() == QEvent::Show) {
            retire(leaving_);
            // Both show events can arrive for one showing. With the pointer cleared, the second
            // finds nothing to retire.
            leaving_ = nullptr;
            deleteLater();
        }
        // The filter just watches; the successor still gets its event.
        return false;
    }

private:
    QPointer<QWidget> leaving_;
};

}  // namespace

// Replaces the section and returns the empty layout to fill. Unless the old part is to be deleted
// at once, repeated rebuilds are covered: with A on screen, a first call makes B and lets A leave;
// a second call before B shows drops B, keeps A, and C takes over from A.
QVBoxLayout* RebuiltSection::renew(QVBoxLayout* column, const QString& objectName, int stretch, int index) {
    if (old_ == Old::deletedNow) {
        // The old part is gone before the new one is made, so nothing may still be running inside
        // it. On the first call there is none, and deleting null does nothing.
        delete widget_;
    } else {
        if (widget_ && widget_->isHidden()) {
            // Never shown: the part before it is still on the page, and stays
            // until the part made now shows.
            widget_->deleteLater();
        } else if (widget_) {
            // A part still waiting to leave is retired first, since leaving_ holds one part and
            // would lose track of it.
            retire(leaving_);
            leaving_ = widget_;
        }
        // A page not on screen shows no gap.
        if (!column->parentWidget() || !column->parentWidget()->isVisible()) retire(leaving_);
    }
    auto* section = new QWidget(column->parentWidget());
    section->setObjectName(objectName);
    if (leaving_) new HandOver(section, leaving_);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A part that is leaving still sits in the column, so index counts it as well. A negative
    // index appends.
    column->insertWidget(index, section, stretch);
    widget_ = section;
    return layout;
}

void paintRowTint(QPainter* painter, const QRect& row, const QStyleOptionViewItem& option) {
    // Focus outranks hover: a row with both gets the 10% tint, not 16%. A row that has focus while
    // focus marks are not shown can still get the hover tint.
    const bool focused = (option.state & QStyle::State_HasFocus) && ui::FocusMarks::shown(option.widget);
    if (!focused && !(option.state & QStyle::State_MouseOver)) return;
    QColor tint = ui::KitTheme::current().onSurface;
    tint.setAlphaF(focused ? 0.10f : 0.06f);
    painter->fillRect(row, tint);
}

void clearLayoutLater(QLayout* layout) {
    // takeAt passes ownership of the item to the caller, so it is deleted here at once; its widget
    // follows from the event loop, hidden until then. The loop ends when the layout is empty and
    // takeAt gives null.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

void setPixelFont(QWidget* widget, int pixels, bool bold) {
    QFont font = widget->font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    widget->setFont(font);
}

QLabel* sheetTitle(const QString& text, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    title->setObjectName(QStringLiteral("sheet-title"));
    title->setWordWrap(true);
    title->setMargin(16);
    setPixelFont(title, 22, true);
    return title;
}

QLabel* mutedLabel(const QString& text, QWidget* parent, const QString& objectName) {
    auto* label = new QLabel(text, parent);
    if (!objectName.isEmpty()) label->setObjectName(objectName);
    // A changed copy of the label's palette, so the other colour roles stay as they were. QLabel
    // paints its text in WindowText.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ui::KitTheme::current().onSurfaceVariant);
    label->setPalette(palette);
    return label;
}

QLabel* errorLabel(QWidget* parent, const QString& objectName) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    // Without this QLabel guesses the format, and a message with angle brackets could be read as
    // markup and lose part of its text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    // Before a theme is applied (a test's bare window) the line is still red.
    const QColor error = ui::KitTheme::current().error;
    palette.setColor(QPalette::WindowText, error.isValid() ? error : QColor(0xBA, 0x1A, 0x1A));
    label->setPalette(palette);
    return label;
}

QVBoxLayout* sheetColumn(const QString& objectName, const QMargins& margins, int spacing) {
    // The sheet has no parent yet, so it belongs to the caller, who reaches it through the
    // column's parentWidget().
    auto* sheet = new QWidget;
    sheet->setObjectName(objectName);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    return column;
}

QScrollArea* scrollingBody(QWidget* body, const QString& scrollName, ScrollBackground background, QWidget* parent) {
    QScrollArea* scroll = verticalScrollArea(parent, scrollName);
    // The scroll area becomes the owner of the body.
    scroll->setWidget(body);
    if (background == ScrollBackground::none) {
        // setWidget made the body paint the window's background.
        scroll->viewport()->setAutoFillBackground(false);
        body->setAutoFillBackground(false);
    }
    return scroll;
}

ScrollingColumn scrollingColumn(const QString& scrollName, const QMargins& margins, int spacing,
                                ScrollBackground background) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    // The margins belong to the column inside the body, so they scroll along with the content
    // instead of framing the scroll area.
    return {scrollingBody(body, scrollName, background), body, column};
}

ScrollingSheet scrollingSheetColumn(const QString& objectName, const QString& scrollName, const QMargins& margins,
                                    int spacing, ScrollBackground background) {
    auto* sheet = new QWidget;
    sheet->setObjectName(objectName);
    auto* outer = new QVBoxLayout(sheet);
    // No margins here, so the scroll area reaches the sheet's edges; the given margins go to the
    // inner column.
    outer->setContentsMargins(0, 0, 0, 0);
    const ScrollingColumn scrolling = scrollingColumn(scrollName, margins, spacing, background);
    // Makes the sheet the parent of the scroll area, so deleting the sheet frees everything
    // returned below.
    outer->addWidget(scrolling.scroll);
    return {sheet, scrolling.scroll, scrolling.body, scrolling.column};
}

}  // namespace fenmor
