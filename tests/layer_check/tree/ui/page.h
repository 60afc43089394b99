#pragma once
#include "frame/texts.h"
#include "core/ledger.h"
#include "ui/page_rules.h"
