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
#include "models/enums.h"
#include "models/balance_records.h"
#include "models/loan_records.h"
#include "ui/app_services.h"
#include "ui/screens/dashboard_screen.h"
#include "ui/screens/display_settings_screen.h"
#include "ui/screens/notification_center_screen.h"
#include "ui/screens/notification_landing_screens.h"
#include "ui/screens/notification_settings_screen.h"
#include "ui/screens/owners_screen.h"
#include "ui/screens/transactions_screen.h"
#include "ui/screens/planning_screen.h"
#include "ui/screens/reports_screen.h"
#include "ui/screens/settings_screen.h"
#include "ui/screens/sync/conflict_screen.h"
#include "ui/screens/sync/sync_screen.h"
#include "ui/screens/wallets_screen.h"
