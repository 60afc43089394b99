#pragma once
#include "core/ledger.h"
// A comment that mentions "ui/page.h" is not an include.
  #  include "ui/page.h"  // indented
