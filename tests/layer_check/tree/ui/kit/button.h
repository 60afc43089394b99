#pragma once
#include "core/ledger.h"
