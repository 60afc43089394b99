#pragma once
#include "ui/kit/button.h"
