#pragma once

#include "src/drivehost/ntstatus.hpp"

namespace lumen::drivehost {

// The errno a callback's status reaches the kernel as: 0 for success, one table for the rest.
int errno_from_status(NTSTATUS status);

}  // namespace lumen::drivehost
