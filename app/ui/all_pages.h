#pragma once
// Every page the main frame shows or opens, in one header the frame and its
// routing include.

#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>
#include <functional>

#include "core/utc_time.h"
#include "l10n/app_localizations.h"
#include "records/balance_records.h"
#include "records/enums.h"
#include "records/loan_records.h"
#include "ui/accounts/owners_screen.h"
#include "ui/accounts/wallets_screen.h"
#include "ui/app_services.h"
#include "ui/entries/transactions_screen.h"
#include "ui/home/dashboard_screen.h"
#include "ui/notifications/notification_center_screen.h"
#include "ui/notifications/notification_landing_screens.h"
#include "ui/notifications/notification_settings_screen.h"
#include "ui/planning/planning_screen.h"
#include "ui/reports/reports_screen.h"
#include "ui/settings/display_settings_screen.h"
#include "ui/settings/settings_screen.h"
#include "ui/sync/conflict_screen.h"
#include "ui/sync/sync_screen.h"
