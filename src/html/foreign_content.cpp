#include "html/foreign_content.h"

#include <initializer_list>

#include "html/html_tokenizer.h"

namespace dimtag {

namespace {

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    for (std::string_view candidate : names)
        if (html_name_is(name, candidate)) return true;
    return false;
}

bool breaks_out(std::string_view name) {
    return is_one_of(
        name,
        {"b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
         "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
         "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
         "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
         "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var"});
}

bool holds_html(std::string_view name) {
    return is_one_of(name, {"foreignobject", "desc", "title", "mi", "mo", "mn", "ms", "mtext"});
}

}  // namespace

bool ForeignContent::start_tag(std::string_view name, bool self_closing) {
    if (active()) {
        if (breaks_out(name)) {
            plain_ = false;
            while (active())
                open_.pop_back();
            return false;
        }
    } else {
        if (open()) plain_ = false;  // in an integration point
        if (!html_name_is(name, "svg") && !html_name_is(name, "math"))
            return false;  // HTML, at the top or in an integration point
    }
    if (!self_closing) open_.push_back({name, holds_html(name) && !open_.empty()});
    return true;
}

bool ForeignContent::end_tag(std::string_view name) {
    // A tree builder passes over these, and may close HTML elements where
    // the name is not the innermost element's.
    if (open_.empty() || !html_name_is(open_.back().name, name) || html_name_is(name, "html") ||
        html_name_is(name, "body"))
        plain_ = false;
    for (size_t i = open_.size(); i-- > 0;) {
        if (html_name_is(open_[i].name, name)) {
            open_.resize(i);
            return true;
        }
    }
    return false;
}

}  // namespace dimtag
