// A unified diff of one page, built from the byte ranges the pass changed
// rather than from a search for the longest common subsequence: the changes
// are known exactly, and are a few insertions per line.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "html/edit_list.h"
#include "html/modern_rewrite.h"

namespace dimtag {

// Appends to `out` the diff that turns `old_text` into `new_text` under the
// name `path` (headers "a/PATH" and "b/PATH", three lines of context), so that
// `patch -p1` makes the same change. `edits` come in page order.
// `drain`, when given, is handed `out` between hunks whenever it holds a
// mebibyte or more, to take the text away (and leave `out` empty), so that
// the diff of a large page need not be held whole.
void append_unified_diff(std::string_view path, std::string_view old_text, const EditList& edits,
                         std::string& out, const std::function<void(std::string& out)>& drain = {});
// The same from the new text and the edits' places in it.
void append_unified_diff(std::string_view path, std::string_view old_text,
                         std::string_view new_text, const std::vector<PageEdit>& edits,
                         std::string& out, const std::function<void(std::string& out)>& drain = {});

}  // namespace dimtag
