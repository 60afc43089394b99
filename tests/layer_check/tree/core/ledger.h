#pragma once
#include <QString>
#include "core/version.h"
#include "core/ledger_rules.h"
