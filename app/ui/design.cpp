/*
 * Shared layout and state pieces for the app's pages: width classes with matching padding, a
 * centred column of limited width, durations passed through the reduced-motion setting, and
 * loading and error placeholders. The layout and motion helpers keep no state of their own, so
 * callers pass in the current width and ask again when it changes. The error placeholder alone
 * follows later theme changes, by redrawing its icon.
 */
#include "ui/design.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/kit/icon_font.h"
#include "ui/kit/kit_theme.h"
#include "ui/kit/progress_ring.h"
#include "ui/kit/reduced_motion.h"

namespace fenmor::ui {

// Qt mirrors left and right in right-to-left layouts; AlignAbsolute turns that off, so the side
// chosen here is final. It reflects the direction at the time of the call, so a later change of
// direction needs another call. A vertical alignment already set is kept.
void alignToReadingStart(QLabel* label) {
    const Qt::Alignment vertical = label->alignment() & Qt::AlignVertical_Mask;
    const Qt::Alignment start = label->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    label->setAlignment(Qt::AlignAbsolute | start | (vertical ? vertical : Qt::AlignVCenter));
}

namespace {
constexpr int kMediumFrom = 700;
constexpr int kExpandedFrom = 1100;
constexpr int kStatePadding = 24;
constexpr int kErrorIconSize = 48;
constexpr int kErrorGap = 12;
}  // namespace

// The wider bound must be tested first, since 1100 also passes the medium test: 699 is compact,
// 700 and 1099 are medium, 1100 is expanded.
FenmorWindow fenmorWindowFor(int width) {
    if (width >= kExpandedFrom) return FenmorWindow::expanded;
    if (width >= kMediumFrom) return FenmorWindow::medium;
    return FenmorWindow::compact;
}

int FenmorLayout::pagePadding(int width) { return width >= kMediumFrom ? 24 : 16; }

// The page must not have a layout yet, as Qt refuses a second one. With a page 1000 wide, padding
// 24 and maxWidth 600, 952 remain inside, so the column takes 600 and each side 176.
void FenmorLayout::centreColumn(QWidget* page, QWidget* column, int maxWidth, int padding) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(padding, padding, padding, padding);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    // The column takes the width first; the stretches share what is left
    // beyond its maximum.
    row->addStretch(1);
    row->addWidget(column, 1000);
    row->addStretch(1);
    column->setMaximumWidth(maxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    outer->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
}

int FenmorMotion::of(int milliseconds) { return ReducedMotion::duration(milliseconds); }

std::chrono::milliseconds FenmorMotion::of(std::chrono::milliseconds duration) {
    return ReducedMotion::duration(duration);
}

FenmorLoadingState::FenmorLoadingState(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("loading-state"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kStatePadding, kStatePadding, kStatePadding, kStatePadding);
    layout->addStretch(1);
    layout->addWidget(new ProgressRing(36, 2.0, this), 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

FenmorErrorState::FenmorErrorState(const QString& message, QWidget* parent)
    : QWidget(parent), icon_(new QLabel(this)), message_(new QLabel(message, this)) {
    setObjectName(QStringLiteral("error-state"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kStatePadding, kStatePadding, kStatePadding, kStatePadding);
    layout->setSpacing(kErrorGap);
    layout->addStretch(1);
    icon_->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon_);
    message_->setObjectName(QStringLiteral("error-state-message"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    // Plain text keeps a message containing markup characters from being rendered as rich text.
    message_->setTextFormat(Qt::PlainText);
    layout->addWidget(message_);
    layout->addStretch(1);
    refreshIcon();
}

QString FenmorErrorState::message() const { return message_->text(); }

void FenmorErrorState::setMessage(const QString& message) { message_->setText(message); }

void FenmorErrorState::changeEvent(QEvent* event) {
    // The error colour belongs to the theme, which may have changed.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) refreshIcon();
    QWidget::changeEvent(event);
}

// The colour and pixel ratio are fixed in the pixmap when it is drawn, so a new theme colour needs
// a new pixmap.
void FenmorErrorState::refreshIcon() {
    icon_->setPixmap(IconFont::pixmap(QStringLiteral("error_outline"), kErrorIconSize, KitTheme::current().error,
                                      devicePixelRatioF()));
}

}  // namespace fenmor::ui
