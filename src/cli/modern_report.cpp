#include "cli/modern_report.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cli/escaped_name.h"
#include "cli/report_escaping.h"
#include "platform/process.h"
#include "run/run_errors.h"

namespace dimtag {

namespace {

// Printable ASCII, which escaped_name leaves as it is: 0x20 to 0x7E. Eight
// bytes a step, each byte's verdict in its high bit: set when the byte is
// set there, lies below 0x20, or is 0x7F (its low seven bits plus 1 carry
// into it, and plus 0x60 do not). The last step is the last eight bytes.
bool is_plain_text(std::string_view text) {
    if (text.size() < 8) {
        bool plain = true;
        for (char c : text)
            plain &= static_cast<unsigned char>(c - 0x20) < 0x5F;
        return plain;
    }
    constexpr uint64_t kLow = 0x0101010101010101, kHigh = 0x8080808080808080;
    auto faults_of = [&](size_t at) {
        uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        const uint64_t low_bits = word & ~kHigh;
        return word | ~(low_bits + 0x60 * kLow) | (low_bits + kLow);
    };
    uint64_t faults = faults_of(text.size() - 8);
    for (size_t at = 0; at + 8 < text.size(); at += 8)
        faults |= faults_of(at);
    return (faults & kHigh) == 0;
}

char* put_text(char* out, std::string_view text) {
    if (text.empty()) return out;  // the unused parts of a Problem's text have no bytes
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

std::string counted(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string json_number_or_null(size_t number) {
    return number == 0 ? "null" : std::to_string(number);
}

std::string json_string_or_null(std::string_view text) {
    return text.empty() ? "null" : json_string(text);
}

// After the pictures not found: which --site-url would find some of them.
std::string site_url_hint_text(const RunCounts& counts) {
    if (counts.site_url_hint.empty()) return {};
    return " (--site-url " + escaped_name(counts.site_url_hint) + " would find " +
           std::to_string(counts.found_with_site_url_hint) + ")";
}

}  // namespace

// The words of the summary line, after "dimtag: ".
std::string summary_text(const RunCounts& counts, bool nothing_written) {
    const char* changed = nothing_written ? " to change" : " changed";
    std::string text = counted(counts.pages_walked, "page", "pages") + " walked, " +
                       counted(counts.pages_changed, "page", "pages") + changed + ", " +
                       counted(counts.tags_changed, "tag", "tags") + changed + ", " +
                       counted(counts.pictures_not_found, "picture", "pictures") + " not found" +
                       site_url_hint_text(counts) + ", " +
                       counted(counts.remote_pictures, "remote picture", "remote pictures") +
                       " passed over";
    if (counts.remote_asked) {
        text += ", " + counted(counts.remote_sized, "remote picture", "remote pictures") +
                " sized, " + std::to_string(counts.remote_not_fetched) + " not fetched";
    }
    if (counts.page_errors > 0) text += ", " + counted(counts.page_errors, "error", "errors");
    return text;
}

namespace {

std::unique_ptr<DocumentReport> document_report(ReportFormat format, std::string summary_file) {
    switch (format) {
        case ReportFormat::github: return make_github_report(std::move(summary_file));
        case ReportFormat::sarif: return make_sarif_report();
        case ReportFormat::junit: return make_junit_report();
        case ReportFormat::gitlab: return make_gitlab_report();
        case ReportFormat::text:
        case ReportFormat::json: break;
    }
    return nullptr;
}

}  // namespace

Reporter::Reporter(bool quiet, ReportFormat format, std::string summary_file)
    : quiet_(quiet),
      format_(format),
      document_(document_report(format, std::move(summary_file))),
      show_progress_(format == ReportFormat::text && standard_error_is_terminal()) {}

// Lines go out in blocks; the progress line, drawn after what came before
// it, is erased in the block that follows it.
void Reporter::erase_progress() {
    if (!progress_shown_) return;
    write_error_output("\r\033[K");
    progress_shown_ = false;
}

void Reporter::print_line(const std::string& line) {
    if (sink_) {
        sink_(line);
        sink_("\n");
        return;
    }
    erase_progress();
    write_error_output(line);
    write_error_output("\n");
}

// Standard output, which the CI formats share with the pages listed.
void Reporter::print_record(const std::string& line) {
    if (sink_) {
        sink_(line);
        sink_("\n");
        return;
    }
    put_standard_output(line);
    put_standard_output("\n");
}

void Reporter::print_document(std::string& text) {
    if (sink_) {
        sink_(text);
        text.clear();
        return;
    }
    put_standard_output(text);
    text.clear();
}

std::string joined(const std::array<std::string_view, 5>& parts) {
    std::string text;
    for (std::string_view part : parts)
        text += part;
    return text;
}

// Line and column 0: the problem is the whole file's; an empty path: the
// run's as a whole, said as the program's own.
void Reporter::report_problem(std::string_view severity, std::string_view kind,
                              std::string_view path, size_t line, size_t column,
                              const Problem& problem) {
    if (format_ == ReportFormat::json) {
        print_record("{\"type\":\"problem\",\"severity\":\"" + std::string(severity) +
                     "\",\"kind\":" + json_string(kind) + ",\"path\":" + json_string_or_null(path) +
                     ",\"line\":" + json_number_or_null(line) +
                     ",\"column\":" + json_number_or_null(column) +
                     ",\"picture\":" + json_string_or_null(problem.picture) +
                     ",\"reason\":" + json_string_or_null(problem.reason) +
                     ",\"message\":" + json_string(joined(problem.text)) + "}");
        return;
    }
    if (document_) {
        const std::string message = joined(problem.text);
        // The run's own problems (no path) are placed by each document.
        document_->problem({severity, kind, path, line, column, message}, document_out_);
        print_document(document_out_);
        return;
    }
    if (path.empty()) path = "dimtag";
    size_t size = path.size() + severity.size() + 64;  // the numbers, colons and LF
    bool plain = is_plain_text(path);
    for (std::string_view part : problem.text) {
        size += part.size();
        plain = plain && is_plain_text(part);
    }
    if (!plain) {
        std::string place = escaped_name(path);
        if (line > 0) place += ":" + std::to_string(line) + ":" + std::to_string(column);
        print_line(place + ": " + std::string(severity) + ": " +
                   escaped_name(joined(problem.text)));
        return;
    }
    // A page can have a million of these: made in a buffer kept from line to
    // line, as escaped_name would leave them.
    if (line_.size() < size) line_.resize(size);
    char* out = line_.data();
    out = put_text(out, path);
    if (line > 0) {
        *out++ = ':';
        out = std::to_chars(out, out + 20, line).ptr;
        *out++ = ':';
        out = std::to_chars(out, out + 20, column).ptr;
    }
    out = put_text(out, ": ");
    out = put_text(out, severity);
    out = put_text(out, ": ");
    for (std::string_view part : problem.text)
        out = put_text(out, part);
    *out++ = '\n';
    if (sink_) {
        sink_(std::string_view(line_.data(), static_cast<size_t>(out - line_.data())));
        return;
    }
    erase_progress();
    write_error_output(std::string_view(line_.data(), static_cast<size_t>(out - line_.data())));
}

bool Reporter::silenced(const Problem& problem) {
    ++warnings_;
    return quiet_ && problem.kind != said_when_quiet_;
}

void Reporter::warn_at(std::string_view path, size_t line, size_t column, const Problem& problem) {
    if (silenced(problem)) return;
    report_problem("warning", warning_kind_name(problem.kind), path, line, column, problem);
}

void Reporter::warn(std::string_view path, const Problem& problem) {
    if (silenced(problem)) return;
    report_problem("warning", warning_kind_name(problem.kind), path, 0, 0, problem);
}

void Reporter::error(std::string_view path, std::string_view text) {
    failure(path, run_error_in(text));
}

void Reporter::failure(std::string_view path, const RunError& error) {
    report_problem("error", run_error_kind_name(error.kind), path, 0, 0,
                   {{}, {error.text}, {}, error.cause});
}

void Reporter::page(std::string_view path, size_t tags_changed, bool written) {
    if (format_ == ReportFormat::json) {
        print_record("{\"type\":\"page\",\"path\":" + json_string(path) +
                     ",\"tags_changed\":" + std::to_string(tags_changed) +
                     ",\"written\":" + (written ? "true" : "false") + "}");
    } else if (document_) {
        document_->page(path, tags_changed, written, document_out_);
        print_document(document_out_);
    } else if (!written && sink_) {
        print_record(escaped_name(path));
    } else if (!written) {
        put_standard_output(escaped_name(path));
        put_standard_output("\n");
    }
}

void Reporter::page_done(std::string_view path) {
    if (!document_) return;
    document_->page_done(path, document_out_);
    print_document(document_out_);
}

void Reporter::diff(std::string_view text) {
    put_standard_output(text);
}

// What is left to say cannot reach standard output: the run ends there.
bool Reporter::stop_requested() {
    return standard_output_failed();
}

void Reporter::progress(size_t pages, std::string_view directory) {
    if (!show_progress_) return;
    auto now = std::chrono::steady_clock::now();
    if (progress_shown_ && now - last_drawn_ < std::chrono::milliseconds(100)) return;
    last_drawn_ = now;
    // The end of a long directory path says most about where the run is.
    constexpr size_t kWidest = 60;
    std::string shown = escaped_name(directory.empty() ? std::string_view(".") : directory);
    if (shown.size() > kWidest) shown = "..." + shown.substr(shown.size() - (kWidest - 3));
    std::string line = "\r\033[K" + counted(pages, "page", "pages") + "  " + shown;
    write_error_output(line);
    flush_error_output();
    progress_shown_ = true;
}

// The CI formats give the summary even when quiet: it is the run's result
// there, which a script reads, not words for a person.
bool Reporter::finish(const RunCounts& counts, bool nothing_written) {
    erase_progress();
    std::string failure;
    if (format_ == ReportFormat::json) {
        print_record(
            "{\"type\":\"summary\",\"pages_walked\":" + std::to_string(counts.pages_walked) +
            ",\"pages_changed\":" + std::to_string(counts.pages_changed) +
            ",\"tags_changed\":" + std::to_string(counts.tags_changed) +
            ",\"pictures_not_found\":" + std::to_string(counts.pictures_not_found) +
            ",\"remote_pictures\":" + std::to_string(counts.remote_pictures) +
            (counts.remote_asked
                 ? ",\"remote_sized\":" + std::to_string(counts.remote_sized) +
                       ",\"remote_not_fetched\":" + std::to_string(counts.remote_not_fetched)
                 : std::string()) +
            ",\"errors\":" + std::to_string(counts.page_errors) +
            ",\"written\":" + (nothing_written ? "false" : "true") + "}");
    } else if (document_) {
        document_->finish(counts, nothing_written, document_out_, failure);
        print_document(document_out_);
    } else if (!quiet_) {
        print_line("dimtag: " + summary_text(counts, nothing_written));
    }
    flush_standard_output();
    if (!failure.empty()) print_line("dimtag: " + escaped_name(failure));
    flush_error_output();
    return failure.empty();
}

}  // namespace dimtag
