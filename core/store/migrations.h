#pragma once
// The library's schema is made and changed only by these numbered SQL scripts.
// Script n brings a database from format n - 1 to format n; the format is kept
// in SQLite's user_version. Scripts are never edited once released: a change
// of schema is a new script at the end (and SCHEMA_VERSION grows with it).
//
// The token FLICKS in a script stands for the number of flicks per second; the
// opener replaces it before running the scripts (see library_db.h).

#include <span>
#include <string_view>

#include "core/base/flicks.h"

namespace wq {

// The current library format: the number of migrations.
inline constexpr int SCHEMA_VERSION = 52;

// The scripts in order; element 0 is migration 1.
std::span<const std::string_view> library_migrations();

}  // namespace wq
