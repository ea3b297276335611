#pragma once

#include "run/walk_visitor.h"

namespace dimtag {

// Hands `visitor` every ordinary file that matches `pattern` in the current
// directory, and with `recurse` in every directory below it, deepest first.
// A pattern with a directory part is walked inside that directory; one that
// names no directory is passed over without a word, and one whose directory
// (or, for a bare pattern, the current one) is there but cannot be read is
// told to the visitor. The visitor runs with the
// file's directory as the current directory. Returns in the directory in
// which it was called.
void walk_pattern(const char* pattern, bool recurse, WalkVisitor& visitor);

}  // namespace dimtag
