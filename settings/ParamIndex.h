#pragma once
// The rows of ParamKeyTable in ascending ParamID order, found by id or by
// key. A settings object keeps its values in this order, one per row.

#include <cstdint>
#include <string_view>
#include <vector>

#include "ParamKeyTable.h"

namespace ParamIndex {

// The first row of each id, ascending by ParamID.
const std::vector<const ParamKeyEntry*>& Rows();
// The position of the id among Rows(); -1 when it is not in the table.
int SlotOfId(int32_t id);
// The position of the row whose key is exactly the text; -1 when none is.
int SlotOfKey(std::string_view key);
// Rows left out because an earlier row holds their id.
int RepeatedIdCount();

}  // namespace ParamIndex
