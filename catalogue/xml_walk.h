#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// What a long walk shows while it runs, with the number of XML files found so far.
inline constexpr std::string_view walk_progress_label = "XMLファイルを読み込んでいます…";

// Told the number of XML files found so far, after each folder and every few hundred files;
// when it returns false the walk ends with walk_stopped_text.
using WalkProgress = std::function<bool(std::size_t found)>;
inline constexpr std::string_view walk_stopped_text = "読み込みを中断しました";

// Walks the tree below `root` (native path) and appends every kept XML file's full path to
// `out`, in walk order. Fails when the walk has to end; `out` then keeps what was collected
// before.
Result<> collect_xml_files(const std::string& root, std::vector<std::string>& out,
                           const WalkProgress& progress = {});
