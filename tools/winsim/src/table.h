// Lists printed as aligned columns, and the count that ends every listing.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace winsim_tool {

// Prints rows of cells, each column as wide as its widest cell, two blanks apart; the last column
// is not padded. The first row is the heading.
void print_table(std::ostream& out, const std::vector<std::vector<std::string>>& rows);

// The line that ends every listing, empty ones too: "3 service(s)." for count 3 and "service(s)".
void print_count(std::ostream& out, size_t count, const std::string& what);

}  // namespace winsim_tool
