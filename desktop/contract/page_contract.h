#pragma once
// The page contract's commands as the program carries them, generated at
// build time from desktop/contract/page_contract.ts
// (generate_command_table.mjs). The contract's events are the page's to type;
// the back end emits them by name.

#include <vector>

#include "desktop/contract/command_shape.h"

namespace wq {

// Every command, test-only ones included, in the stored order of the
// permission set "app".
const std::vector<ContractCommand>& page_contract();

}  // namespace wq
