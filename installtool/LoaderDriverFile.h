// The loader driver of the products 301 and 461 under the Windows folder.
#pragma once

inline const char* const LoaderDriverFile = "\\system32\\drivers\\RXW314ULD.sys";
