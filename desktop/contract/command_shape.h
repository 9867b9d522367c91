#pragma once
// The shape of a page command as the page contract gives it: where its body
// runs, the arguments it reads (in reading order) and whether it answers
// bytes. The contract (page_contract.ts) is the one place these are written;
// the table built into the program is generated from it.

#include <string>
#include <vector>

namespace wq {

// Where a command's body runs: inside the call on the main thread, or as a
// task on the runtime.
enum class Runs { main, task };

// The kinds of argument: integer (signed 64-bit), unsigned (64-bit), u32,
// number (64-bit float), f32, bool, text, pair ([start, end] of two numbers),
// Doc, JobKind, and a record read by the reader its subsystem registers.
enum class ArgKind {
  integer,
  unsigned_integer,
  u32,
  number,
  f32,
  boolean,
  text,
  pair,
  doc,
  job_kind,
  record,
};

struct ArgType {
  ArgKind kind = ArgKind::integer;
  std::string record_name;  // for ArgKind::record
  bool list = false;        // a list of the kind
  bool optional = false;    // absent when the key is missing or null

  bool operator==(const ArgType&) const = default;
};

struct ArgSpec {
  std::string key;
  ArgType type;

  bool operator==(const ArgSpec&) const = default;
};

// What a command reads from its call.
struct Signature {
  bool raw = false;  // takes the raw bytes and headers whole
  std::vector<ArgSpec> args;

  bool operator==(const Signature&) const = default;
};

// One command of the contract.
struct ContractCommand {
  std::string name;
  Runs runs = Runs::task;
  Signature signature;
  bool test_only = false;      // answered only by builds with the test commands
  bool answers_bytes = false;  // answers raw bytes rather than JSON

  bool operator==(const ContractCommand&) const = default;
};

}  // namespace wq
