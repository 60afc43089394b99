#pragma once
// Decides once, when it is created, whether the user sees the five pages of
// the first-run onboarding or the main frame: the setting
// `onboarding_version` "0" shows the onboarding, anything else (absent
// included) the main frame. The setting is not watched afterwards; a new gate
// (after unlocking) reads it again and starts at the first page.
//
// The pages greet the user, let them choose the language and the look (each
// written at once, so the whole application changes while they watch),
// explain how the ledger tells the user's own money from money held for
// others, and end in the main frame, or in the guided tour. Finishing or
// skipping writes "1".

#include <QFuture>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/app_services.h"

class QAbstractButton;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace fenmor {

// Builds the main frame for the services, as a child of `parent`.
using MainFrameFactory = std::function<QWidget*(const AppServices& services, QWidget* parent)>;

class OnboardingGate : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageCount = 5;
    static constexpr int kCrossFadeMs = 180;

    OnboardingGate(const AppServices& services, MainFrameFactory mainFrame, QWidget* parent = nullptr);

    // The version read at creation; none while it could not be read.
    const std::optional<QString>& version() const { return version_; }
    bool isShowingOnboarding() const { return onboarding_ != nullptr && current() == onboarding_; }
    // The main frame once shown, else null.
    QWidget* mainFrame() const { return mainFrame_; }
    // The page shown, 0 to 4.
    int page() const { return page_; }
    bool isBusy() const { return busy_; }
    // "Start Using Fenmor" (shown on the last page); null once finished.
    QPushButton* startButton() const { return startApp_; }

    // Ends the onboarding: writes "1", shows the main frame, records the
    // completion and, when asked, starts the full tour after the next frame.
    // The write is made on the writer thread: the call returns at once and
    // the last page stays busy until it has landed; a failure then is shown
    // as a choice that could not be stored. Throws what a write refused at
    // once threw (the repository closed), after the controls are enabled
    // again.
    void finish(bool withTour);

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* current() const;
    void decide();
    void showOnboarding();
    void showMainFrame();
    void goTo(int page);
    // Builds the current page's content and brings every control in line
    // with the page, the busy flag and the settings.
    void render(bool fade);
    void refreshControls();
    QWidget* buildPage(int page);
    QWidget* choicePage(const QString& icon, const QString& title, const QString& subtitle, QWidget* body);
    QWidget* choices(const QString& key, const QList<std::pair<QString, QString>>& valuesAndLabels,
                     const QString& selected);
    void choose(const QString& key, const QString& value);
    QString selectedLanguage() const;
    QString selectedTheme() const;
    // Runs finish from a button: a failure goes on to the unhandled-error capture.
    void finishFromButton(bool withTour);
    // The rest of finish once the write is done; throws what it threw.
    void finishWritten(QFuture<void> written, bool withTour);

    AppServices services_;
    MainFrameFactory mainFrameFactory_;
    QStackedLayout* stack_;
    std::optional<QString> version_;
    int page_ = 0;
    bool busy_ = false;
    bool startedRecorded_ = false;

    QWidget* onboarding_ = nullptr;
    QToolButton* back_ = nullptr;
    QLabel* counter_ = nullptr;
    QPushButton* skip_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QScrollArea* content_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* startTour_ = nullptr;
    QPushButton* startApp_ = nullptr;
    QWidget* mainFrame_ = nullptr;
};

}  // namespace fenmor
