/*
 * Measures the columns in a first pass over the rows, then prints them padded in a second.
 */
#include "table.h"

#include <algorithm>

namespace winsim_tool {

void print_table(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    // Rows may differ in length; a shorter one never drops widths already found.
    widths.resize(std::max(widths.size(), row.size()));
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      out << row[i];
      // A 4-byte cell in a column 7 wide is followed by 7 - 4 + 2 = 5 blanks.
      if (i + 1 < row.size()) out << std::string(widths[i] - row[i].size() + 2, ' ');
    }
    out << "\n";
  }
}

void print_count(std::ostream& out, size_t count, const std::string& what) { out << count << " " << what << ".\n"; }

}  // namespace winsim_tool
