// Throughput of the rewrite pass on a large generated page, next to memcpy of
// the same bytes. Compare the bytes_per_second of the two lines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "html/rewrite_tags.h"
#include "image/image_size.h"

namespace {

constexpr size_t kPageSize = 64u << 20;

// Documentation-site HTML: a tag about every 30 bytes, an image tag about
// every 2 KB, some with old sizes and quoted values.
std::string generate_page() {
    static const char* const kTags[] = {"<p>",
                                        "</p>",
                                        "<a href=\"/docs/guide/install.html#linux\">",
                                        "</a>",
                                        "<code>",
                                        "</code>",
                                        "<li>",
                                        "</li>",
                                        "<span class=\"kw\">",
                                        "</span>",
                                        "<br>",
                                        "<em>",
                                        "</em>",
                                        "<div class=\"section\" id=\"usage\">",
                                        "</div>",
                                        "<h2>",
                                        "</h2>",
                                        "<!-- nav -->"};
    static const char* const kImages[] = {
        "<img src=\"images/logo.gif\" alt=\"Logo\">",
        "<IMG SRC=\"/static/screenshots/setup-step-3.jpg\" WIDTH=640 HEIGHT=480 BORDER=0>",
        "<img class=\"icon\" src=icons/warning.gif width=16 height=16>",
        "<img src=\"diagrams/architecture-overview.jpg\" alt=\"How the parts meet\" "
        "loading=\"lazy\">"};
    static const char* const kWords[] = {"the",   "configuration", "file",  "is", "read",
                                         "when",  "server",        "a",     "of", "starts,",
                                         "each",  "option",        "and",   "to", "default",
                                         "value", "see",           "below", "in", "which"};
    std::mt19937 random(12345);
    std::string page;
    page.reserve(kPageSize + 4096);
    size_t next_image = 2048;
    while (page.size() < kPageSize) {
        // About 30 bytes of words, then a tag.
        size_t text_end = page.size() + 6 + random() % 20;
        while (page.size() < text_end) {
            page += kWords[random() % std::size(kWords)];
            page += random() % 8 ? ' ' : '\n';
        }
        if (page.size() >= next_image) {
            page += kImages[random() % std::size(kImages)];
            next_image = page.size() + 1024 + random() % 2048;
        } else {
            page += kTags[random() % std::size(kTags)];
        }
    }
    page.resize(kPageSize);
    return page;
}

const std::string& page() {
    static const std::string generated = generate_page();
    return generated;
}

unsigned char fixed_size_probe(void*, const char*, uint16_t& width, uint16_t& height) {
    width = 320;
    height = 240;
    return IMAGE_GIF;
}

void BM_RewritePass(benchmark::State& state) {
    const std::string& text = page();
    std::string out;
    for (auto _ : state) {
        out.clear();
        rewrite_image_tags(text, {}, fixed_size_probe, nullptr, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["out_bytes"] = static_cast<double>(out.size());
    // How realistic the page is: bytes per '<' and per image tag.
    size_t tags = std::count(text.begin(), text.end(), '<');
    size_t images = 0;
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        if (text.compare(at + 1, 3, "img") == 0 || text.compare(at + 1, 3, "IMG") == 0) ++images;
    }
    state.counters["bytes_per_tag"] = static_cast<double>(text.size()) / tags;
    state.counters["bytes_per_img"] = static_cast<double>(text.size()) / images;
}
BENCHMARK(BM_RewritePass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpySamePage(benchmark::State& state) {
    const std::string& text = page();
    std::string out(text.size(), '\0');
    for (auto _ : state) {
        std::memcpy(out.data(), text.data(), text.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MemcpySamePage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor for any pass that looks at every '<': a bare scan for them.
void BM_MemchrScanSamePage(benchmark::State& state) {
    const std::string& text = page();
    for (auto _ : state) {
        size_t found = 0;
        const char* at = text.data();
        const char* end = text.data() + text.size();
        while (const void* lt = std::memchr(at, '<', static_cast<size_t>(end - at))) {
            ++found;
            at = static_cast<const char*>(lt) + 1;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MemchrScanSamePage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
