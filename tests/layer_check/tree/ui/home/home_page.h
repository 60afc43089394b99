#pragma once
#include "ui/widgets/card.h"
#include "ui/accounts/wallets_page.h"
#include "ui/page.h"
#include "ui/unranked.h"
