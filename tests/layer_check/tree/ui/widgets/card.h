#pragma once
#include "ui/kit/button.h"
#include "ui/home/home_page.h"
