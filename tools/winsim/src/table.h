// Lists printed as aligned columns.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace winsim_tool {

// Prints rows of cells, each column as wide as its widest cell, two blanks apart; the last column
// is not padded. The first row is the heading.
void print_table(std::ostream& out, const std::vector<std::vector<std::string>>& rows);

}  // namespace winsim_tool
