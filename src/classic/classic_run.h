// The classic run: the directory line, each page's name, its backup and its
// update, printed as the walk reaches them.
#pragma once

#include <string>

#include "classic/run_options.h"
#include "run/walk_visitor.h"

namespace dimtag {

class ClassicRun : public WalkVisitor {
public:
    explicit ClassicRun(const RunOptions& options) : options_(options) {}

    // Prints the absolute path of the current directory, as the system gives it.
    void begin_directory(const std::string& path) override;
    void visit_file(const std::string& path, const char* name) override;
    void report_unenterable(const std::string& path, const char* name) override;

private:
    RunOptions options_;
};

}  // namespace dimtag
