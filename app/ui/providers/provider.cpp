// The providers share their QObject base; its meta-object is generated beside
// this file.
#include "ui/providers/provider.h"
