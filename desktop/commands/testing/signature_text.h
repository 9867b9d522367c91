#pragma once
// Argument shapes written as text, for tests of the command framework whose
// fixture commands are not in the page contract: "none", "raw", or
// "key: kind, ..." with the contract's kinds ("vodId: integer, height: u32?",
// "items: [Put]"); a capitalised kind other than Doc and JobKind is a record.

#include <string>
#include <string_view>

#include "core/base/error.h"
#include "desktop/contract/command_shape.h"

namespace wq {

// Parses a signature text; an error for text that is not one.
Result<Signature> parse_signature(std::string_view text);
// The signature written back as text, in the form `parse_signature` reads.
std::string signature_text(const Signature& signature);

namespace testing {

// A command shape for a fixture registry; ends the test on a malformed text.
ContractCommand shape(std::string name, Runs runs, std::string_view signature, bool answers_bytes = false);

}  // namespace testing
}  // namespace wq
