#pragma once
// Removes attachment files that no entry refers to any more. Built once by
// the finance repository over the repository's own connection.

namespace fenmor {

class AppDatabase;

class MaintenanceService {
public:
    explicit MaintenanceService(AppDatabase& database);

    MaintenanceService(const MaintenanceService&) = delete;
    MaintenanceService& operator=(const MaintenanceService&) = delete;

private:
    AppDatabase& database_;
};

}  // namespace fenmor
