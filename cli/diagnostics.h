#pragma once

#include <string_view>

// What more than one command reports.
inline constexpr std::string_view no_xml_files_found = "no XML files found";
inline constexpr std::string_view cannot_read_xml_files = "cannot read the XML files: ";

// One line on stderr: "orvane-cli: COMMAND: MESSAGE".
void report_error(std::string_view command, std::string_view message);

// Reports a usage mistake with a pointer to the command's help; returns exit_code::error.
int usage_error(std::string_view command, std::string_view message);
