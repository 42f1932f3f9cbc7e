// What the conformance tests share: a case runs its calls and tells what came back as text; it
// names Windows' answer and where that comes from (a documentation page on learn.microsoft.com, or
// what Windows was seen to do; the results that Wine's conformance tests expect of Windows count as
// seen).
#pragma once

#include <functional>
#include <string>

#include "test_support.h"

struct ConformanceCase {
  const char* label;
  const char* windows;
  std::function<std::string()> act;
  std::string expected;
};
WIN32_CASE_PRINTER(ConformanceCase)
