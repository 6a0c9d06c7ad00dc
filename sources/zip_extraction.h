#pragma once

#include <optional>
#include <string>

#include "base/paths.h"

// Extracts every member of the ZIP archive at `zip_path` into the existing directory
// `directory` (native paths). Returns nullopt on success, or a description a user can act
// on. Members written before a failure stay; the caller removes the directory.
std::optional<std::string> extract_zip_archive(const std::string& zip_path,
                                               const std::string& directory,
                                               PathRules rules = native_path_rules());
