#pragma once

#include <string>

// The directory of the packaged three-men Gaviota tables of one compression
// scheme, or "" when the package is not installed.
std::string packagedTables(const char* suffix = ".cp4");
