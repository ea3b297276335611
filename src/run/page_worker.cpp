#include "run/page_worker.h"

#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "fs/read_whole.h"
#include "html/edit_list.h"
#include "platform/platform.h"
#include "run/page_writer.h"
#include "run/run_errors.h"

namespace dimtag {

namespace {

void release_page_buffers(Workspace& workspace) {
    std::string().swap(workspace.page_buffer);
    std::string().swap(workspace.pass_result.page);
    std::vector<PageEdit>().swap(workspace.pass_result.edits);
    workspace.pass_result.packed_edits = EditList();
}

}  // namespace

void PageWorker::set_workers(size_t workers) {
    workspaces_.resize(workers);
    page_memory_.set_workers(workers);
    alone_ = workers == 1;
}

void PageWorker::examine_page(PageJob& job, size_t worker) {
    if (parts_.reporter.stopping())
        job.error =
            page_error(RunErrorKind::other, "run stopped before the page");  // told to no one
    try {
        update_page(job, worker);
    } catch (const std::bad_alloc&) {
        job.error = page_error(RunErrorKind::out_of_memory);  // said in place of the rest
    } catch (const std::exception& thrown) {
        // A caller's file system may throw; the page is left as it is.
        job.error =
            page_error(RunErrorKind::other, std::string("cannot handle page: ") + thrown.what());
    } catch (...) {
        job.error = page_error(RunErrorKind::other, "cannot handle page");
    }
    job.opened.file.reset();  // pages waiting their turn hold no file open
}

void PageWorker::update_page(PageJob& job, size_t worker) {
    if (!job.error.empty()) return;  // not opened
    Workspace& workspace = workspaces_[worker];
    const uint64_t size = job.opened.size;
    const auto release = [this](size_t other) { release_page_buffers(workspaces_[other]); };
    const bool alone = page_memory_.enter(worker, size, release);
    // This worker's own buffers serve again, so that a run of large pages
    // does not take fresh memory from the system for each; alone with a
    // large one, what the allocator keeps of the others' goes back too.
    if (alone && size > kPageBufferBudget) give_back_freed_memory();
    try {
        update_open_page(job, workspace);
    } catch (...) {
        page_memory_.leave(worker, workspace.page_buffer.capacity(), release);
        throw;
    }
    page_memory_.leave(worker, workspace.page_buffer.capacity(), release);
}

void PageWorker::update_open_page(PageJob& job, Workspace& workspace) {
    const uint64_t size = job.opened.size;
    std::string& buffer = workspace.page_buffer;
    if (buffer.capacity() < size) {
        // Grown to the page exactly: the gate counts what it holds.
        std::string().swap(buffer);
        buffer.reserve(static_cast<size_t>(size));
    }
    if (buffer.size() < size) buffer.resize(static_cast<size_t>(size));
    std::string_view text(buffer.data(), static_cast<size_t>(size));
    FileFailure failure;
    // A page that changes size while it is read is left for another run.
    if (!read_exactly(*job.opened.file, buffer.data(), size, failure)) {
        job.error = page_error(RunErrorKind::cannot_read_page, failure);
        return;
    }
    if (!parts_.sizer.size_page_text(job, workspace, text, alone_)) return;
    const ModernPassResult& result = workspace.pass_result;
    job.error = write_sized_page(parts_.files, *job.directory, job.name, job.opened,
                                 parts_.config.backup, text, result.packed_edits);
    if (!job.error.empty()) return;
    job.changed = true;
    job.tags_changed = result.tags_changed;
}

}  // namespace dimtag
