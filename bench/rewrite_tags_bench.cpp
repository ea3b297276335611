// Throughput of the classic and the modern rewrite pass on large generated
// pages, next to memcpy of the same bytes. Compare the bytes_per_second of
// the lines for one page.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <span>
#include <string>

#include "classic/image_size.h"
#include "classic/rewrite_tags.h"
#include "html/html_tokenizer.h"
#include "html/modern_rewrite.h"

using namespace dimtag;

namespace {

constexpr size_t kPageSize = 64u << 20;

// How a generated page is made: runs of words, a tag after each, and an
// image tag every so many bytes.
struct PageRecipe {
    unsigned seed;
    std::span<const char*const> tags, images, words;
    size_t words_base, words_range;  // bytes of words before each tag
    unsigned newline_one_in;         // a word is followed by a newline once in so many
    size_t image_base, image_range;  // bytes from one image tag to the next
};

std::string generate_page(const PageRecipe& recipe) {
    std::mt19937 random(recipe.seed);
    std::string page;
    page.reserve(kPageSize + 4096);
    size_t next_image = 2048;
    while (page.size() < kPageSize) {
        size_t text_end = page.size() + recipe.words_base + random() % recipe.words_range;
        while (page.size() < text_end) {
            page += recipe.words[random() % recipe.words.size()];
            page += random() % recipe.newline_one_in ? ' ' : '\n';
        }
        if (page.size() >= next_image) {
            page += recipe.images[random() % recipe.images.size()];
            next_image = page.size() + recipe.image_base + random() % recipe.image_range;
        } else {
            page += recipe.tags[random() % recipe.tags.size()];
        }
    }
    page.resize(kPageSize);
    return page;
}

// Documentation-site HTML: a tag about every 30 bytes, an image tag about
// every 2 KB, some with old sizes and quoted values.
std::string generate_documentation_page() {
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
    return generate_page({12345, kTags, kImages, kWords, 6, 20, 8, 1024, 2048});
}

const std::string& page() {
    static const std::string generated = generate_documentation_page();
    return generated;
}

// Markup as sites are written today: nested div, a and span tags with
// several quoted attributes each, little text between them, an img tag
// about every 2 KB.
std::string generate_real_world_page() {
    static const char* const kTags[] = {
        "<div class=\"card card--wide js-lazy\" id=\"post-1482\" data-index=\"7\">",
        "</div>",
        "<a "
        "href=\"https://www.example.com/blog/2024/05/how-we-build?utm_source=feed&amp;ref=home\" "
        "class=\"card__link\" rel=\"noopener\" target=\"_blank\">",
        "</a>",
        "<span class=\"badge badge-primary\" aria-hidden=\"true\">",
        "</span>",
        "<li class=\"nav-item\">",
        "</li>",
        "<button type=\"button\" class=\"btn btn-outline\" data-toggle=\"collapse\" "
        "data-target=\"#menu\">",
        "</button>",
        "<p class='lead'>",
        "</p>",
        "<svg viewBox=\"0 0 24 24\" width=\"16\" height=\"16\"><path d=\"M12 2L2 7l10 5 "
        "10-5z\"/></svg>",
        "<meta property=\"og:title\" content=\"How we build &amp; ship\">"};
    static const char* const kImages[] = {
        "<img src=\"/assets/img/hero-1200x630.jpg?v=3\" alt=\"\" class=\"card__image\" "
        "loading=\"lazy\" decoding=\"async\">",
        "<img alt=\"Team photo\" src='/uploads/2024/05/team%20photo.jpg' width=\"600\" />",
        "<picture><source srcset=\"/img/a.avif 1x, /img/a@2x.avif 2x\" type=\"image/avif\">"
        "<img src=\"/img/a.jpg\" alt=\"\"></picture>",
        "<img\n  class=\"avatar\"\n  src=\"https://cdn.example.com/u/42.png\"\n  alt=\"\">"};
    static const char* const kWords[] = {"Read",    "more", "about",   "the", "release",
                                         "and",     "our",  "plans",   "for", "2025",
                                         "&mdash;", "new",  "features"};
    return generate_page({54321, kTags, kImages, kWords, 0, 24, 6, 1536, 1024});
}

const std::string& real_world_page() {
    static const std::string generated = generate_real_world_page();
    return generated;
}

unsigned char fixed_size_probe(void*, const char*, uint16_t& width, uint16_t& height) {
    width = 320;
    height = 240;
    return IMAGE_GIF;
}

// Returns the size of the output, for the counters.
size_t run_classic(benchmark::State& state, const std::string& text) {
    std::string out;
    for (auto _ : state) {
        out.clear();
        rewrite_image_tags(text, {}, fixed_size_probe, nullptr, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    return out.size();
}

void run_modern(benchmark::State& state, const std::string& text) {
    LookUpPicture look_up = [](const PictureName&) {
        return PictureLookup{PictureLookup::Result::sized, 320, 240, {}, {}};
    };
    ModernPassResult result;
    for (auto _ : state) {
        rewrite_page_modern(text, {}, look_up, result);
        benchmark::DoNotOptimize(result.page.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["tags_changed"] = static_cast<double>(result.tags_changed);
}

void run_memcpy(benchmark::State& state, const std::string& text) {
    std::string out(text.size(), '\0');
    for (auto _ : state) {
        std::memcpy(out.data(), text.data(), text.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_RewritePass(benchmark::State& state) {
    const std::string& text = page();
    state.counters["out_bytes"] = static_cast<double>(run_classic(state, text));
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
    run_memcpy(state, page());
}
BENCHMARK(BM_MemcpySamePage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ModernPass(benchmark::State& state) {
    run_modern(state, page());
}
BENCHMARK(BM_ModernPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RealWorldClassicPass(benchmark::State& state) {
    run_classic(state, real_world_page());
}
BENCHMARK(BM_RealWorldClassicPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RealWorldModernPass(benchmark::State& state) {
    run_modern(state, real_world_page());
    const std::string& text = real_world_page();
    state.counters["bytes_per_tag"] =
        static_cast<double>(text.size()) / std::count(text.begin(), text.end(), '<');
}
BENCHMARK(BM_RealWorldModernPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RealWorldMemcpy(benchmark::State& state) {
    run_memcpy(state, real_world_page());
}
BENCHMARK(BM_RealWorldMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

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

// The tokenizer alone, as the modern pass drives it: every tag is found and
// ended, and the few that a pass wants come out with their attributes.
void run_next_html_tag(benchmark::State& state, const std::string& text) {
    static constexpr std::string_view wanted[] = {"img", "source", "picture", "svg", "style"};
    static constexpr TagNameFilter candidates(wanted);
    auto interest = [](std::string_view name, bool is_end_tag) {
        for (std::string_view one : wanted) {
            if (html_name_is(name, one))
                return is_end_tag ? TagInterest::tag : TagInterest::attributes;
        }
        return TagInterest::none;
    };
    size_t found = 0;
    for (auto _ : state) {
        HtmlTokenizer tokenizer;
        tokenizer.page = text;
        HtmlToken token;
        while (next_html_tag(tokenizer, token, candidates, interest))
            ++found;
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_NextHtmlTag(benchmark::State& state) {
    run_next_html_tag(state, page());
}
BENCHMARK(BM_NextHtmlTag)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RealWorldNextHtmlTag(benchmark::State& state) {
    run_next_html_tag(state, real_world_page());
}
BENCHMARK(BM_RealWorldNextHtmlTag)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
