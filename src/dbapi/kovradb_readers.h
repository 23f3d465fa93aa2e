// Helpers that more than one reader file of the project database library uses.
// Internal to the library's files.
#pragma once

#include "store.h"

namespace kovra::detail {

// Value, text, change date and remarks of a zone data record from the columns
// of s starting at col (value, text, chgd, remarks).
void FillZDataFromRow(const store::Statement* s, int col, void* rec);

}  // namespace kovra::detail
