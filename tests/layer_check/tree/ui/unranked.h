#pragma once
#include "ui/home/home_page.h"
