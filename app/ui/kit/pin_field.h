#pragma once
// The field a PIN is typed into, wherever one is asked for: its characters
// hidden as "•", a numeric keyboard, no suggestions, and Arabic-Indic or
// Eastern Arabic-Indic digits taken as the digits 0-9 the moment they are
// typed, so that a PIN typed on an Arabic keyboard is the same PIN and the
// rule it is checked against stays "ASCII digits". The hidden characters,
// the cursor and any placeholder stand together at the reading start of the
// field's own direction (the right in a right-to-left page).

#include <QLineEdit>

namespace fenmor::ui {

class PinField : public QLineEdit {
    Q_OBJECT
public:
    explicit PinField(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void alignToReadingStart();
};

}  // namespace fenmor::ui
