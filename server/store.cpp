#include "store.h"

namespace rankd {

std::unique_ptr<Store> openStore(const std::string& where, unsigned connections, std::string& error) {
    if (where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0)
        return openPostgresStore(where, connections, error);
    return openSqliteStore(where, error);
}

}  // namespace rankd
