// Placeholder translation unit so the UI library has at least one source.
#include "host_api.h"
