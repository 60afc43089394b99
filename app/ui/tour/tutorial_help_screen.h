#pragma once
// The help and tutorial page: replays any section of the guided tour, or
// forgets which sections were finished. Choosing a section closes every page
// above the main frame and asks the frame, through the tutorial controller,
// to start it.

#include <QString>
#include <QStringList>
#include <QWidget>

#include "ui/app_services.h"

class QPushButton;

namespace fenmor {

class TutorialHelpScreen : public QWidget {
    Q_OBJECT
public:
    explicit TutorialHelpScreen(const AppServices& services, QWidget* parent = nullptr);

    // The sections offered, in the page's order ("full" first).
    static const QStringList& sections();
    static QString pageTitle();

    // Pushes the page above the frame that holds `from`; nothing happens
    // outside an overlay host.
    static void open(QWidget* from, const AppServices& services);

    // What the section cards and the reset button do.
    void chooseSection(const QString& section);
    void resetProgress();

    QPushButton* resetButton() const { return reset_; }

private:
    AppServices services_;
    QPushButton* reset_ = nullptr;
};

}  // namespace fenmor
