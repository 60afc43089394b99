#include "ui/kit/pin_field.h"

#include <QEvent>
#include <QValidator>

#include "core/money.h"

namespace fenmor::ui {

namespace {

// Rewrites what is typed or pasted into ASCII digits and refuses nothing: the
// caller's check names what is wrong with a PIN.
class WesternDigitsValidator final : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& input, int&) const override {
        input = Money::westernDigits(input);
        return Acceptable;
    }
};

}  // namespace

PinField::PinField(QWidget* parent) : QLineEdit(parent) {
    setEchoMode(QLineEdit::Password);
    // The hidden characters show as "•".
    setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                        Qt::ImhNoAutoUppercase);
    setValidator(new WesternDigitsValidator(this));
    alignToReadingStart();
}

void PinField::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) alignToReadingStart();
}

// A line edit places its text by the text's own direction: digits (and the
// dots that hide them) read left to right and would go to the left in an
// Arabic page, while the placeholder goes to the right. A fixed side keeps
// them together.
void PinField::alignToReadingStart() {
    const Qt::Alignment side = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    setAlignment(side | Qt::AlignAbsolute | Qt::AlignVCenter);
}

}  // namespace fenmor::ui
