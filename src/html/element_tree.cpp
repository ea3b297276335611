// One pass of the tokenizer over the page, tags only, with a stack of open
// elements. The tree builder's rules are followed where they decide how
// elements nest in real pages: implied html, head and body; void elements;
// the start tags that close an open p, li, dd, dt, option, heading, table
// cell or row; implied tbody and tr; end tags that close what is open above
// their element; foreign content and the tags that break out of it.
#include "html/element_tree.h"

#include <bit>
#include <cstring>
#include <iterator>

#include "common/ascii_chars.h"
#include "html/html_tokenizer.h"

namespace dimtag {

namespace {

// What the builder needs to know of a name, looked up once per tag.
enum : uint32_t {
    void_element = 1u << 0,
    belongs_in_head = 1u << 1,
    closes_p = 1u << 2,
    heading = 1u << 3,
    scope_boundary = 1u << 4,  // what is open outside it stays open inside
    breaks_out_of_foreign = 1u << 5,
    html_inside_foreign = 1u << 6,  // svg's foreignObject, desc, title; MathML's text elements
    list_boundary = 1u << 7,        // ul, ol
    table_part = 1u << 8,           // what stands in a table outside its cells
    table_content = 1u << 9,  // what a table holds where it stands: the rest is moved before it
};

struct NameFlags {
    std::string_view name;
    uint32_t flags;
};

constexpr NameFlags kNames[] = {
    {"a", 0},
    {"address", closes_p},
    {"annotation-xml", 0},
    {"applet", scope_boundary},
    {"area", void_element},
    {"article", closes_p},
    {"aside", closes_p},
    {"b", breaks_out_of_foreign},
    {"base", void_element | belongs_in_head},
    {"basefont", void_element | belongs_in_head},
    {"bgsound", void_element | belongs_in_head},
    {"big", breaks_out_of_foreign},
    {"blockquote", closes_p | breaks_out_of_foreign},
    {"body", breaks_out_of_foreign},
    {"br", void_element | breaks_out_of_foreign},
    {"button", scope_boundary},
    {"caption", scope_boundary | table_content},
    {"center", closes_p | breaks_out_of_foreign},
    {"code", breaks_out_of_foreign},
    {"col", void_element | table_content},
    {"colgroup", table_content},
    {"dd", closes_p | breaks_out_of_foreign},
    {"desc", html_inside_foreign},
    {"details", closes_p},
    {"dialog", closes_p},
    {"dir", closes_p},
    {"div", closes_p | breaks_out_of_foreign},
    {"dl", closes_p | breaks_out_of_foreign},
    {"dt", closes_p | breaks_out_of_foreign},
    {"em", breaks_out_of_foreign},
    {"embed", void_element | breaks_out_of_foreign},
    {"fieldset", closes_p},
    {"figcaption", closes_p},
    {"figure", closes_p},
    {"footer", closes_p},
    {"foreignobject", html_inside_foreign},
    {"form", closes_p | table_content},
    {"frame", void_element},
    {"h1", closes_p | heading | breaks_out_of_foreign},
    {"h2", closes_p | heading | breaks_out_of_foreign},
    {"h3", closes_p | heading | breaks_out_of_foreign},
    {"h4", closes_p | heading | breaks_out_of_foreign},
    {"h5", closes_p | heading | breaks_out_of_foreign},
    {"h6", closes_p | heading | breaks_out_of_foreign},
    {"head", breaks_out_of_foreign},
    {"header", closes_p},
    {"hgroup", closes_p},
    {"hr", void_element | closes_p | breaks_out_of_foreign},
    {"html", scope_boundary},
    {"i", breaks_out_of_foreign},
    {"image", void_element},
    {"img", void_element | breaks_out_of_foreign},
    {"input", void_element | table_content},
    {"keygen", void_element},
    {"li", closes_p | breaks_out_of_foreign},
    {"link", void_element | belongs_in_head},
    {"listing", closes_p | breaks_out_of_foreign},
    {"main", closes_p},
    {"marquee", scope_boundary},
    {"math", 0},
    {"menu", closes_p | breaks_out_of_foreign},
    {"meta", void_element | belongs_in_head | breaks_out_of_foreign},
    {"mi", html_inside_foreign},
    {"mn", html_inside_foreign},
    {"mo", html_inside_foreign},
    {"ms", html_inside_foreign},
    {"mtext", html_inside_foreign},
    {"nav", closes_p},
    {"nobr", breaks_out_of_foreign},
    {"noframes", belongs_in_head},
    {"object", scope_boundary},
    {"ol", closes_p | breaks_out_of_foreign | list_boundary},
    {"optgroup", 0},
    {"option", 0},
    {"p", closes_p | breaks_out_of_foreign},
    {"param", void_element},
    {"plaintext", closes_p},
    {"pre", closes_p | breaks_out_of_foreign},
    {"ruby", breaks_out_of_foreign},
    {"s", breaks_out_of_foreign},
    {"script", belongs_in_head | table_content},
    {"search", closes_p},
    {"section", closes_p},
    {"select", 0},
    {"small", breaks_out_of_foreign},
    {"source", void_element},
    {"span", breaks_out_of_foreign},
    {"strike", breaks_out_of_foreign},
    {"strong", breaks_out_of_foreign},
    {"style", belongs_in_head | table_content},
    {"sub", breaks_out_of_foreign},
    {"summary", closes_p},
    {"sup", breaks_out_of_foreign},
    {"svg", 0},
    {"table", closes_p | scope_boundary | breaks_out_of_foreign | table_part | table_content},
    {"tbody", table_part | table_content},
    {"td", scope_boundary | table_content},
    {"template", belongs_in_head | scope_boundary | table_content},
    {"tfoot", table_part | table_content},
    {"th", scope_boundary | table_content},
    {"thead", table_part | table_content},
    {"title", belongs_in_head | html_inside_foreign},
    {"tr", table_part | table_content},
    {"track", void_element},
    {"tt", breaks_out_of_foreign},
    {"u", breaks_out_of_foreign},
    {"ul", closes_p | breaks_out_of_foreign | list_boundary},
    {"var", breaks_out_of_foreign},
    {"wbr", void_element},
    {"xmp", closes_p},
};

// A name of fewer than 16 bytes in small letters, packed into two words,
// so that a lookup compares words rather than calling memcmp.
struct PackedName {
    uint64_t low = 0, high = 0;
    uint8_t size = 0;
    bool operator==(const PackedName&) const = default;
};

constexpr uint64_t kHighBits = 0x8080808080808080u;

// 'A' to 'Z' in eight ASCII bytes at once to small letters.
constexpr uint64_t lower_ascii_word(uint64_t word) {
    const uint64_t at_least_a = word + 0x3f3f3f3f3f3f3f3fu;       // high bit from 'A' on
    const uint64_t past_z = word + 0x2525252525252525u;           // high bit from '[' on
    const uint64_t capitals = (at_least_a ^ past_z) & kHighBits;  // 'A' to 'Z'
    return word | (capitals >> 2);
}

// False for a name that no name of the table can be: too long, or not ASCII.
// `readable_end`: the end of the bytes that hold the name, which are read 16
// at a time when there are as many.
bool pack_name(std::string_view name, const char* readable_end, PackedName& packed) {
    if (name.size() >= 16) return false;
    uint64_t words[2] = {0, 0};
    if (std::endian::native == std::endian::little && readable_end - name.data() >= 16) {
        std::memcpy(words, name.data(), 16);
        const size_t bits = 8 * name.size();
        if (bits < 64) {
            words[0] &= bits == 0 ? 0 : ~uint64_t{0} >> (64 - bits);
            words[1] = 0;
        } else {
            words[1] &= bits == 64 ? 0 : ~uint64_t{0} >> (128 - bits);
        }
    } else {
        for (size_t i = 0; i < name.size(); ++i)
            words[i >> 3] |= uint64_t{static_cast<unsigned char>(name[i])} << (8 * (i & 7));
    }
    if (((words[0] | words[1]) & kHighBits) != 0) return false;
    packed = {lower_ascii_word(words[0]), lower_ascii_word(words[1]),
              static_cast<uint8_t>(name.size())};
    return true;
}

// The table's names by a hash of their letters: one probe or two a tag.
struct NameIndex {
    static constexpr size_t kSlots = 512;  // a power of two, several times the names
    PackedName names[kSlots];
    uint16_t ids[kSlots] = {};  // a name's place in the table, from 1; 0 for an empty slot

    static size_t hash(const PackedName& name) {
        const uint64_t mixed = (name.low * 0x9e3779b97f4a7c15u) ^ (name.high * 0xc2b2ae3d27d4eb4fu);
        return static_cast<size_t>(mixed >> 55) & (kSlots - 1);
    }

    NameIndex() {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            PackedName name;
            pack_name(kNames[i].name, kNames[i].name.data() + kNames[i].name.size(), name);
            size_t at = hash(name);
            while (ids[at] != 0)
                at = (at + 1) & (kSlots - 1);
            names[at] = name;
            ids[at] = static_cast<uint16_t>(i + 1);
        }
    }
};

const NameIndex name_index;

// A name's place in the table, from 1; 0 for names not in it. The name lies
// in `page`.
uint16_t id_of(std::string_view name, std::string_view page) {
    PackedName key;
    if (!pack_name(name, page.data() + page.size(), key)) return 0;
    for (size_t at = NameIndex::hash(key);; at = (at + 1) & (NameIndex::kSlots - 1)) {
        const uint16_t id = name_index.ids[at];
        if (id == 0 || name_index.names[at] == key) return id;
    }
}

constexpr uint16_t id(std::string_view name) {
    for (size_t i = 0; i < std::size(kNames); ++i)
        if (kNames[i].name == name) return static_cast<uint16_t>(i + 1);
    return 0;
}

uint32_t flags_of_id(uint16_t id) {
    return id == 0 ? 0 : kNames[id - 1].flags;
}

constexpr uint16_t id_a = id("a"), id_body = id("body"), id_br = id("br"), id_button = id("button"),
                   id_dd = id("dd"), id_dl = id("dl"), id_dt = id("dt"), id_head = id("head"),
                   id_html = id("html"), id_image = id("image"), id_img = id("img"),
                   id_li = id("li"), id_math = id("math"), id_nobr = id("nobr"),
                   id_optgroup = id("optgroup"), id_option = id("option"), id_p = id("p"),
                   id_select = id("select"), id_svg = id("svg"), id_table = id("table"),
                   id_tbody = id("tbody"), id_td = id("td"), id_tfoot = id("tfoot"),
                   id_th = id("th"), id_thead = id("thead"), id_tr = id("tr");

struct Open {
    uint32_t node;
    // Its last child so far: only open elements are given children.
    uint32_t last_child;
    uint32_t flags;
    uint16_t id;  // 0 for a name not in the table
    bool foreign;
    // A foreign element whose content is HTML again (svg's foreignObject,
    // desc, title; MathML's text elements and annotation-xml).
    bool html_inside;
};

struct Builder {
    std::string_view page;
    ElementTree& tree;
    ImgWatcher* watcher = nullptr;
    bool stopped = false;  // by the watcher
    std::vector<Open> open;
    uint32_t head = kNoElement;
    uint32_t body = kNoElement;

    uint32_t add(std::string_view name, size_t tag_begin, bool foreign) {
        const uint32_t index = static_cast<uint32_t>(tree.nodes.size());
        ElementNode node;
        node.name = name;
        node.tag_begin = tag_begin;
        node.foreign = foreign;
        if (!open.empty()) {
            Open& parent = open.back();
            node.parent = parent.node;
            node.previous_sibling = parent.last_child;
            parent.last_child = index;
        }
        tree.nodes.push_back(node);
        return index;
    }

    // Content that a table holds outside its cells goes before the table,
    // into the table's parent: the element is added there, and open.
    uint32_t add_before_table(std::string_view name, size_t tag_begin, bool foreign) {
        size_t table = open.size() - 1;
        while (table > 0 && (open[table].flags & table_part) != 0 && open[table].id != id_table)
            --table;
        const uint32_t index = static_cast<uint32_t>(tree.nodes.size());
        ElementNode node;
        node.name = name;
        node.tag_begin = tag_begin;
        node.foreign = foreign;
        ElementNode& table_node = tree.nodes[open[table].node];
        node.parent = table_node.parent;
        node.previous_sibling = table_node.previous_sibling;
        table_node.previous_sibling = index;
        tree.nodes.push_back(node);
        return index;
    }

    bool fosters(uint32_t flags) const {
        return (open.back().flags & table_part) != 0 && !open.back().foreign &&
               (flags & table_content) == 0;
    }

    void push(uint32_t node, uint16_t name_id, bool foreign = false, bool html_inside = false) {
        open.push_back({node, kNoElement, flags_of_id(name_id), name_id, foreign, html_inside});
    }

    // Closes the open elements from `depth` on.
    void pop_to(size_t depth) {
        open.erase(open.begin() + static_cast<ptrdiff_t>(depth), open.end());
    }

    // Pops through the nearest open HTML element `name_id`, unless an
    // element with one of `boundary` flags (or `boundary_id`) stands above
    // it, or it is not open.
    bool close_open(uint16_t name_id, uint32_t boundary, uint16_t boundary_id = 0) {
        for (size_t i = open.size(); i-- > 1;) {
            const Open& here = open[i];
            if (here.id == name_id && !here.foreign) {
                pop_to(i);
                return true;
            }
            // An element of SVG or MathML bounds the search too (those
            // that hold HTML do in HTML's scopes).
            if ((here.flags & boundary) != 0 || (boundary_id != 0 && here.id == boundary_id) ||
                (boundary != 0 && here.foreign))
                return false;
        }
        return false;
    }

    void ensure_body() {
        if (body != kNoElement) return;
        pop_to(1);
        if (head == kNoElement) head = add("head", kNoTag, false);
        body = add("body", kNoTag, false);
        push(body, id_body);
    }

    bool in_foreign() const {
        return !open.empty() && open.back().foreign && !open.back().html_inside;
    }

    void start_foreign(std::string_view name, uint16_t name_id, size_t begin, bool self_closing) {
        const uint32_t node = fosters(0) && !in_foreign() ? add_before_table(name, begin, true)
                                                          : add(name, begin, true);
        if (self_closing) return;
        push(node, name_id, true, (flags_of_id(name_id) & html_inside_foreign) != 0);
    }

    // True when the tag was a foreign element's.
    bool start_tag(std::string_view name, size_t begin, bool self_closing) {
        const uint16_t name_id = id_of(name, page);
        const uint32_t flags = flags_of_id(name_id);
        if (in_foreign()) {
            if ((flags & breaks_out_of_foreign) == 0) {
                start_foreign(name, name_id, begin, self_closing);
                return true;
            }
            while (open.size() > 1 && in_foreign())
                open.pop_back();
        }
        if (name_id == id_html) {
            if (tree.nodes[0].tag_begin == kNoTag) tree.nodes[0].tag_begin = begin;
            return false;
        }
        if (name_id == id_head) {
            if (head == kNoElement && body == kNoElement) {
                head = add("head", begin, false);
                push(head, id_head);
            }
            return false;
        }
        if (name_id == id_body) {
            if (body == kNoElement) {
                ensure_body();
                tree.nodes[body].tag_begin = begin;
            }
            return false;
        }
        if (body == kNoElement && (flags & belongs_in_head) != 0) {
            if (head == kNoElement) {
                head = add("head", kNoTag, false);
                push(head, id_head);
            }
        } else {
            ensure_body();
        }
        if (name_id == id_svg || name_id == id_math) {
            start_foreign(name, name_id, begin, self_closing);
            return true;
        }
        if (name_id == id_select && close_open(id_select, scope_boundary)) return false;
        if (name_id != 0) close_implied(name_id, flags);
        const bool img = name_id == id_img || name_id == id_image;
        const std::string_view element = img ? std::string_view("img") : name;
        const uint32_t node =
            fosters(flags) ? add_before_table(element, begin, false) : add(element, begin, false);
        if ((flags & void_element) == 0) push(node, name_id);
        if (img) {
            tree.imgs.push_back(node);
            stopped = watcher && watcher->img_added(tree, node);
        }
        return false;
    }

    // What a start tag ends before its own element begins.
    void close_implied(uint16_t name_id, uint32_t flags) {
        const Open& current = open.back();
        if ((flags & closes_p) != 0) close_open(id_p, scope_boundary);
        if (name_id == id_li) {
            close_open(id_li, scope_boundary | list_boundary);
        } else if (name_id == id_dd || name_id == id_dt) {
            if (!close_open(id_dd, scope_boundary, id_dl)) close_open(id_dt, scope_boundary, id_dl);
        } else if ((flags & heading) != 0 && (current.flags & heading) != 0) {
            open.pop_back();
        } else if (name_id == id_option || name_id == id_optgroup) {
            if (current.id == id_option) open.pop_back();
            if (name_id == id_optgroup && open.back().id == id_optgroup) open.pop_back();
        } else if (name_id == id_a || name_id == id_nobr || name_id == id_button) {
            close_open(name_id, scope_boundary);
        } else if (name_id == id_td || name_id == id_th) {
            if (!close_open(id_td, 0, id_table)) close_open(id_th, 0, id_table);
            const uint16_t now = open.back().id;
            if (now == id_table || now == id_tbody || now == id_thead || now == id_tfoot) {
                if (now == id_table) push(add("tbody", kNoTag, false), id_tbody);
                push(add("tr", kNoTag, false), id_tr);
            }
        } else if (name_id == id_tr) {
            close_open(id_tr, 0, id_table);
            if (open.back().id == id_table) push(add("tbody", kNoTag, false), id_tbody);
        } else if (name_id == id_tbody || name_id == id_thead || name_id == id_tfoot) {
            if (!close_open(id_tbody, 0, id_table) && !close_open(id_thead, 0, id_table))
                close_open(id_tfoot, 0, id_table);
        }
    }

    void end_tag(std::string_view name) {
        const uint16_t name_id = id_of(name, page);
        if (name_id == id_body || name_id == id_html) return;
        // `</br>` is a br, and `</p>` with no p open an empty p.
        if (name_id == id_br) {
            ensure_body();
            add("br", kNoTag, false);
            return;
        }
        if (name_id == id_p && !in_foreign() && !close_open(id_p, scope_boundary)) {
            ensure_body();
            add("p", kNoTag, false);
            return;
        }
        if (name_id == id_head) {
            if (head != kNoElement && open.back().node == head) open.pop_back();
            return;
        }
        // Elements close by their own name; an HTML one only up to a
        // boundary, which a table's own end tags cross.
        const bool crosses =
            name_id == id_table || name_id == id_td || name_id == id_th || name_id == id_tr;
        for (size_t i = open.size(); i-- > 1;) {
            const Open& element = open[i];
            const bool same = name_id != 0 ? element.id == name_id
                                           : html_name_is(tree.nodes[element.node].name, name);
            if (same) {
                pop_to(i);
                return;
            }
            if (!element.foreign && (element.flags & scope_boundary) != 0 && !crosses) return;
        }
    }
};

constexpr TagNameFilter every_tag = TagNameFilter::every_name();

TagInterest every_tag_interest(std::string_view, bool) {
    return TagInterest::tag;
}

}  // namespace

// Tags alone come from the tokenizer, without their attributes; only in
// foreign content, where a CDATA section is text, is every token read.
void build_element_tree(std::string_view page, ElementTree& tree, ImgWatcher* watcher) {
    tree.nodes.clear();
    tree.imgs.clear();
    Builder builder{page, tree, watcher, false, {}, kNoElement, kNoElement};
    builder.open.reserve(64);  // deeper than most pages
    builder.add("html", kNoTag, false);
    builder.push(0, false);
    HtmlTokenizer tokenizer;
    tokenizer.page = page;
    HtmlToken token;
    while (!builder.stopped) {
        if (builder.in_foreign()) {
            if (!next_html_token(tokenizer, token, nullptr)) break;
            if (token.kind == HtmlTokenKind::declaration &&
                page.compare(token.begin, 9, "<![CDATA[") == 0) {
                const size_t close = page.find("]]>", token.begin + 9);
                tokenizer.at = close == std::string_view::npos ? page.size() : close + 3;
                continue;
            }
            if (token.kind != HtmlTokenKind::start_tag && token.kind != HtmlTokenKind::end_tag)
                continue;
        } else if (!next_html_tag(tokenizer, token, every_tag, every_tag_interest)) {
            break;
        }
        const std::string_view name =
            page.substr(token.name_begin, token.name_end - token.name_begin);
        if (token.kind == HtmlTokenKind::end_tag) {
            builder.end_tag(name);
            continue;
        }
        const bool self_closing = token.end >= 2 && page[token.end - 2] == '/';
        // Foreign content has no raw text: `<svg><style>` holds markup.
        if (builder.start_tag(name, token.begin, self_closing)) tokenizer.raw_text_element = {};
    }
    // Every document has its head and body.
    if (!builder.stopped) builder.ensure_body();
}

ElementTree build_element_tree(std::string_view page) {
    ElementTree tree;
    build_element_tree(page, tree);
    return tree;
}

}  // namespace dimtag
