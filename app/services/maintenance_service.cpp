#include "services/maintenance_service.h"

namespace fenmor {

MaintenanceService::MaintenanceService(AppDatabase& database) : database_(database) {}

}  // namespace fenmor
