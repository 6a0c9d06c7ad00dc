#pragma once

#include <string_view>

// One line on stderr: "orvane-cli: COMMAND: MESSAGE".
void report_error(std::string_view command, std::string_view message);

// Reports a usage mistake with a pointer to the command's help; returns exit_code::error.
int usage_error(std::string_view command, std::string_view message);
