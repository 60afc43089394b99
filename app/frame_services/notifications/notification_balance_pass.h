#pragma once
// The balance alerts of a notification cycle, found by comparing the balances
// with the snapshot the last cycle stored: the personal money fallen to its
// minimum, a wallet emptied, a person settled, a debt grown, a loan repaid.

#include <QString>

#include "frame_services/notifications/notification_pass.h"

namespace fenmor {

class NotificationBalancePass {
public:
    explicit NotificationBalancePass(NotificationPassContext& context) : context_(context) {}

    // The snapshot of the balances that `reads` holds, in the text it is
    // stored as. Touches nothing else, so it may run on a worker.
    static QString snapshotText(const NotificationCycleReads& reads);
    // The integer members at the top level of a stored snapshot; a text that
    // is not a JSON object has none. Touches nothing else either.
    static BalanceSnapshotFigures figuresOf(const QString& stored);

    // Stores the new snapshot when it changed and shows what changed since
    // the one before.
    void run(const NotificationCyclePlan& plan, const NotificationCycleReads& reads);

private:
    NotificationPassContext& context_;
};

}  // namespace fenmor
