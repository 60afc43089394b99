#pragma once
// The design constants every screen shares: window width classes, page
// padding, animation durations that respect reduced motion, and the
// full-page loading and error views.

#include <QWidget>
#include <chrono>

class QLabel;

namespace fenmor::ui {

// Window width classes, narrowest first. Screens derive the class from the
// window's current width whenever they lay out.
enum class FenmorWindow { compact, medium, expanded };

// compact below 700 logical pixels, medium from 700 to below 1100, expanded from 1100.
FenmorWindow fenmorWindowFor(int width);

class FenmorLayout {
public:
    FenmorLayout() = delete;
    // Horizontal padding on both sides of a page: 24 from width 700, else 16.
    static int pagePadding(int width);
    // Lays `column` out in the middle of `page`, inside `padding`: as wide as
    // the page allows up to `maxWidth`, so wrapped text gets the height it
    // needs at that width.
    static void centreColumn(QWidget* page, QWidget* column, int maxWidth, int padding);
};

// Sets `label` to stand at the reading start of its row whatever its text:
// Qt aligns a plain text by the text's own direction, so a date or a time
// made only of digits would drift to the left edge of an Arabic row, away
// from the label above it. Call it once the label has its parent.
void alignToReadingStart(QLabel* label);

class FenmorMotion {
public:
    FenmorMotion() = delete;
    // The duration given, or zero while the platform (or the user) turns
    // animations off. Callers pass their own durations through it.
    static int of(int milliseconds);
    static std::chrono::milliseconds of(std::chrono::milliseconds duration);
};

// The full-page loading view: a small progress circle, centred, inside padding 24.
class FenmorLoadingState : public QWidget {
    Q_OBJECT
public:
    explicit FenmorLoadingState(QWidget* parent = nullptr);
};

// The full-page error view: the error icon in the theme's error colour, a
// gap of 12 and the message centred under it, inside padding 24.
class FenmorErrorState : public QWidget {
    Q_OBJECT
public:
    explicit FenmorErrorState(const QString& message, QWidget* parent = nullptr);

    QString message() const;
    void setMessage(const QString& message);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshIcon();

    QLabel* icon_;
    QLabel* message_;
};

}  // namespace fenmor::ui
