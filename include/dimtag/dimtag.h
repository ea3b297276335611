// Everything the dimtag library offers: one page sized in memory
// (page.h), and a whole run over a site through a file system (run.h,
// file_system.h).
#pragma once

#include "dimtag/file_system.h"
#include "dimtag/page.h"
#include "dimtag/run.h"
