// Windows paths in their verbatim form ("\\?\C:\site\blog"), which the system
// takes as they are: up to 32767 characters rather than 260, and any name a
// directory listing gives, even one ending in a dot or a space. Such a path
// has backslashes only and no "." or ".." parts, so the path a user or a page
// writes is first resolved the way Windows resolves it. Pure logic over
// UTF-8, so that it is tested everywhere.
#pragma once

#include <string>
#include <string_view>

namespace dimtag {

// The verbatim form of `path` as seen from the directory `start`, itself a
// full path ("C:\site", "\\server\share\site", or verbatim). `path` may be
// relative ("blog/../img"), full, drive-rooted ("\img") or drive-relative
// ("D:img", which starts at D:'s root unless `start` is on D:). A verbatim
// `path` is taken as it is. False when `start` is not a full path or `path`
// names no server and share where it should.
bool verbatim_path(std::string_view start, std::string_view path, std::string& full);

// A verbatim path as users write it: "C:\site", "\\server\share\site".
std::string path_without_verbatim_prefix(std::string_view verbatim);

}  // namespace dimtag
