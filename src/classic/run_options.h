// The switches of one run, set by the command line before the first walk.
#pragma once

namespace dimtag {

struct RunOptions {
    unsigned char upper_case = 0;
    unsigned char recurse = 0;
    unsigned char backup = 0;
    unsigned char delete_sizes = 0;
};

}  // namespace dimtag
