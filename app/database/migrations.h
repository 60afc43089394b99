#pragma once
// Creating a new ledger and upgrading an older one step by step. Both run on
// the caller's open transaction of the AppDatabase, which also writes the new
// user_version, so that a failure anywhere leaves the file as it was.

#include "core/clock.h"

namespace fenmor {

class AppDatabase;

// Runs every statement of a new version-7 database.
void createLedgerSchema(AppDatabase& database);

// Runs the step to each version from `fromVersion` + 1 up to `toVersion`.
// A version without a step fails with "Missing migration from schema " +
// (v - 1) + " to " + v. Nothing runs when `fromVersion` >= `toVersion`.
void upgradeLedgerSchema(AppDatabase& database, int fromVersion, int toVersion, const Clock& clock);

}  // namespace fenmor
