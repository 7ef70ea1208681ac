// The --select list: which points of the foreground file the plug-in sees as selected.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veskel::cli {

// One flag per vertex of the --fg file, in v order. `list` is "all", or a comma list of items,
// each a 1-based vertex index "K" or an inclusive range "A-B" with A <= B, such as
// "1-200,350,400-410"; repeats and overlaps are allowed. No blanks, no empty item, no index 0
// or above `pointCount`. On bad input: nothing, and `outError` set to one line naming --select.
std::optional<std::vector<bool>> parseSelection(std::string_view list,
                                                std::size_t pointCount,
                                                std::string& outError);

// The items of a list file: the same items as parseSelection's (but "all"), separated by any
// mix of commas, blanks and line ends, a '#' starting a comment to the end of its line. `path`
// names the file in messages: "PATH:LINE: what". An empty list selects nothing.
std::optional<std::vector<bool>> parseSelectionFile(std::string_view text,
                                                    const std::string& path,
                                                    std::size_t pointCount,
                                                    std::string& outError);

// The --select argument: "@FILE" reads the list from FILE (parseSelectionFile), anything else
// is a list (parseSelection). A file that cannot be read: "FILE: cannot read: reason".
std::optional<std::vector<bool>> selectionArgument(const std::string& argument,
                                                   std::size_t pointCount,
                                                   std::string& outError);

}  // namespace veskel::cli
