#include "core/ledger.h"

#include "frame/texts.h"
