#pragma once
// The guided tour's fixed steps, its sections and the record of finished
// sections.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

#include "core/setting_keys.h"
#include "ui/tour/tutorial_step.h"

namespace fenmor {

// The names of the tour's sections. `full` is the full tour: the steps marked
// in-full-tour, whatever their section.
struct TutorialSection {
    static constexpr QStringView home = u"home";
    static constexpr QStringView transactions = u"transactions";
    static constexpr QStringView wallets = u"wallets";
    static constexpr QStringView people = u"people";
    static constexpr QStringView reports = u"reports";
    static constexpr QStringView quickEntry = u"quick_entry";
    static constexpr QStringView debt = u"debt";
    static constexpr QStringView sync = u"sync";
    static constexpr QStringView backupSecurity = u"backup_security";
    static constexpr QStringView full = u"full";
};

// Every section name, in the order above ("full" last).
const QStringList& tutorialSections();

// The 25 steps of the page tour, in tour order; built once, on first use.
const std::vector<TutorialStep>& tutorialSteps();

// The 7 steps of the entry sheet's field tour (section "quick_entry", no page,
// none in the full tour). The page tour's "quick_entry.amount" step opens the
// entry sheet, whose own tour layer walks these.
const std::vector<TutorialStep>& quickEntryFieldSteps();

// A new list of the steps of `section` in tour order: for "full" the
// in-full-tour steps, else those whose section equals the text exactly. An
// unknown name (or other letter case) gives an empty list. Never includes
// quickEntryFieldSteps.
std::vector<TutorialStep> stepsForSection(const QString& section);

// The sections whose tour ran to its end are stored under
// settings_keys::tutorialCompletedSections: the section names joined by ","
// without spaces, without empty items or duplicates, sorted in plain
// code-unit order. It stays on this device.

// The value to store after `section` was finished, given the stored value
// (none when the row is absent). Empty items of the stored value are dropped.
QString addCompletedTutorialSection(const std::optional<QString>& stored, const QString& section);

}  // namespace fenmor
