// A walked page as a worker handles it: read whole (into a buffer within
// the workers' shared budget, a large page alone), sized, and put in its place when
// it changes. What it finds goes into the page's job, to be said in walk
// order by the run's own thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "run/page_job.h"
#include "run/page_memory_gate.h"
#include "run/run_parts.h"

namespace dimtag {

// What the workers' page buffers may hold together (six pages of 2 MiB):
// a page larger than that is read alone, the other workers' buffers gone.
constexpr uint64_t kPageBufferBudget = 12u << 20;

class PageWorker {
public:
    explicit PageWorker(RunParts& parts) : parts_(parts) {}

    // Before the first page: one workspace for each of `workers`.
    void set_workers(size_t workers);

    // On worker `worker`, any thread; nothing is thrown out of it. The
    // page's file is closed after.
    void examine_page(PageJob& job, size_t worker);

private:
    void update_page(PageJob& job, size_t worker);
    void update_open_page(PageJob& job, Workspace& workspace);

    RunParts& parts_;
    bool alone_ = true;  // one worker: a diff goes out as it is made
    PageMemoryGate page_memory_{kPageBufferBudget};
    std::vector<Workspace> workspaces_;
};

}  // namespace dimtag
