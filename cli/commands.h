#pragma once

#include <span>
#include <string>

// Each command takes the arguments after its name and returns the process exit code.
int run_list(std::span<const std::string> arguments);
int run_render(std::span<const std::string> arguments);
int run_extract(std::span<const std::string> arguments);
int run_export(std::span<const std::string> arguments);
