// The shared CSS parsing tests, run against the tokenizer and the
// declaration reader: their JSON files pair an input with what reading it
// gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "css/css_declarations.h"
#include "css/css_tokenizer.h"

using namespace dimtag;

namespace {

struct Json {
    enum class Type { null, boolean, number, string, array } type = Type::null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<Json> items;

    bool is_string(std::string_view s) const { return type == Type::string && string == s; }
};

// Enough JSON for these files; a fault in them fails the test loudly.
class JsonReader {
public:
    explicit JsonReader(std::string text) : text_(std::move(text)) {}

    Json read_value() {
        skip_space();
        Json value;
        const char c = text_.at(at_);
        if (c == '[') {
            value.type = Json::Type::array;
            ++at_;
            skip_space();
            if (text_.at(at_) == ']') {
                ++at_;
                return value;
            }
            for (;;) {
                value.items.push_back(read_value());
                skip_space();
                const char next = text_.at(at_++);
                if (next == ']') return value;
                if (next != ',') throw std::runtime_error("bad JSON array");
            }
        }
        if (c == '"') {
            value.type = Json::Type::string;
            value.string = read_string();
            return value;
        }
        if (text_.compare(at_, 4, "true") == 0 || text_.compare(at_, 5, "false") == 0) {
            value.type = Json::Type::boolean;
            value.boolean = c == 't';
            at_ += value.boolean ? 4 : 5;
            return value;
        }
        if (text_.compare(at_, 4, "null") == 0) {
            at_ += 4;
            return value;
        }
        value.type = Json::Type::number;
        size_t used = 0;
        value.number = std::stod(text_.substr(at_), &used);
        at_ += used;
        return value;
    }

private:
    void skip_space() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])))
            ++at_;
    }
    uint32_t read_hex4() {
        const uint32_t value = std::stoul(text_.substr(at_, 4), nullptr, 16);
        at_ += 4;
        return value;
    }
    std::string read_string() {
        std::string out;
        ++at_;
        for (;;) {
            const char c = text_.at(at_++);
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            const char e = text_.at(at_++);
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'f': out += '\f'; break;
                case 'b': out += '\b'; break;
                case 'u': {
                    uint32_t code = read_hex4();
                    if (code >= 0xD800 && code < 0xDC00 && text_.compare(at_, 2, "\\u") == 0) {
                        at_ += 2;
                        code = 0x10000 + ((code - 0xD800) << 10) + (read_hex4() - 0xDC00);
                    }
                    append_utf8(out, code);
                    break;
                }
                default: out += e; break;
            }
        }
    }

    std::string text_;
    size_t at_ = 0;
};

Json read_fixture(const std::string& name) {
    std::ifstream file(std::string(DIMTAG_SOURCE_DIR) + "/tests/fixtures/css-parsing-tests/" +
                       name);
    std::stringstream buffer;
    buffer << file.rdbuf();
    if (buffer.str().empty()) throw std::runtime_error("missing fixture " + name);
    return JsonReader(buffer.str()).read_value();
}

Json string_json(std::string s) {
    Json value;
    value.type = Json::Type::string;
    value.string = std::move(s);
    return value;
}
Json number_json(double n) {
    Json value;
    value.type = Json::Type::number;
    value.number = n;
    return value;
}
Json array_json(std::vector<Json> items) {
    Json value;
    value.type = Json::Type::array;
    value.items = std::move(items);
    return value;
}

// The files' form of a token that opens nothing.
Json token_json(std::string_view text, const CssToken& token) {
    auto numeric = [&](const char* kind) {
        std::vector<Json> items{
            string_json(kind),
            string_json(std::string(text.substr(token.begin, token.number_end - token.begin))),
            number_json(token.number), string_json(token.integer ? "integer" : "number")};
        if (token.kind == CssTokenKind::dimension) items.push_back(string_json(token.value));
        return array_json(std::move(items));
    };
    switch (token.kind) {
        case CssTokenKind::whitespace: return string_json(" ");
        case CssTokenKind::ident:
            return array_json({string_json("ident"), string_json(token.value)});
        case CssTokenKind::at_keyword:
            return array_json({string_json("at-keyword"), string_json(token.value)});
        case CssTokenKind::hash:
            return array_json({string_json("hash"), string_json(token.value),
                               string_json(token.id_hash ? "id" : "unrestricted")});
        case CssTokenKind::string:
            return array_json({string_json("string"), string_json(token.value)});
        case CssTokenKind::bad_string:
            return array_json({string_json("error"), string_json("bad-string")});
        case CssTokenKind::url: return array_json({string_json("url"), string_json(token.value)});
        case CssTokenKind::bad_url:
            return array_json({string_json("error"), string_json("bad-url")});
        case CssTokenKind::number: return numeric("number");
        case CssTokenKind::percentage: return numeric("percentage");
        case CssTokenKind::dimension: return numeric("dimension");
        case CssTokenKind::cdo: return string_json("<!--");
        case CssTokenKind::cdc: return string_json("-->");
        default: return string_json(std::string(text.substr(token.begin, token.end - token.begin)));
    }
}

CssTokenKind closer_of(CssTokenKind kind) {
    switch (kind) {
        case CssTokenKind::open_square: return CssTokenKind::close_square;
        case CssTokenKind::open_curly: return CssTokenKind::close_curly;
        default: return CssTokenKind::close_paren;
    }
}

// Component values from `at` until `closer` (consumed) or the end.
std::vector<Json> component_values(std::string_view text, const std::vector<CssToken>& tokens,
                                   size_t& at, const CssTokenKind* closer) {
    std::vector<Json> values;
    while (at < tokens.size()) {
        const CssToken& token = tokens[at++];
        if (token.kind == CssTokenKind::comment) continue;
        if (closer != nullptr && token.kind == *closer) return values;
        if (opens_block(token.kind)) {
            std::vector<Json> block;
            if (token.kind == CssTokenKind::function) {
                block = {string_json("function"), string_json(token.value)};
            } else {
                block = {string_json(token.kind == CssTokenKind::open_square  ? "[]"
                                     : token.kind == CssTokenKind::open_curly ? "{}"
                                                                              : "()")};
            }
            const CssTokenKind inner_closer = closer_of(token.kind);
            for (Json& inner : component_values(text, tokens, at, &inner_closer))
                block.push_back(std::move(inner));
            values.push_back(array_json(std::move(block)));
        } else if (closer == nullptr && closes_block(token.kind)) {
            values.push_back(
                array_json({string_json("error"), string_json(std::string(1, text[token.begin]))}));
        } else {
            values.push_back(token_json(text, token));
        }
    }
    return values;
}

std::vector<Json> component_values(std::string_view text) {
    const std::vector<CssToken> tokens = tokenize_css(text);
    size_t at = 0;
    return component_values(text, tokens, at, nullptr);
}

// The files mark where the input ended inside a string or URL; that is no
// token.
Json without_end_of_input_marks(const Json& value) {
    if (value.type != Json::Type::array) return value;
    Json out = value;
    out.items.clear();
    for (const Json& item : value.items) {
        if (item.type == Json::Type::array && item.items.size() == 2 &&
            item.items[0].is_string("error") &&
            (item.items[1].is_string("eof-in-string") || item.items[1].is_string("eof-in-url"))) {
            continue;
        }
        out.items.push_back(without_end_of_input_marks(item));
    }
    return out;
}

bool mentions(const Json& value, std::string_view s) {
    if (value.is_string(s)) return true;
    for (const Json& item : value.items)
        if (mentions(item, s)) return true;
    return false;
}

std::string describe(const Json& value) {
    switch (value.type) {
        case Json::Type::null: return "null";
        case Json::Type::boolean: return value.boolean ? "true" : "false";
        case Json::Type::number: {
            std::ostringstream out;
            out << value.number;
            return out.str();
        }
        case Json::Type::string: return "\"" + value.string + "\"";
        case Json::Type::array: {
            std::string out = "[";
            for (size_t i = 0; i < value.items.size(); ++i)
                out += (i ? ", " : "") + describe(value.items[i]);
            return out + "]";
        }
    }
    return "";
}

bool same(const Json& a, const Json& b) {
    if (a.type != b.type) return false;
    switch (a.type) {
        case Json::Type::null: return true;
        case Json::Type::boolean: return a.boolean == b.boolean;
        case Json::Type::number:
            return std::fabs(a.number - b.number) <= 1e-9 * std::max(1.0, std::fabs(b.number));
        case Json::Type::string: return a.string == b.string;
        case Json::Type::array:
            if (a.items.size() != b.items.size()) return false;
            for (size_t i = 0; i < a.items.size(); ++i)
                if (!same(a.items[i], b.items[i])) return false;
            return true;
    }
    return false;
}

TEST(CssParsingTests, ComponentValueLists) {
    const Json cases = read_fixture("component_value_list.json");
    ASSERT_EQ(cases.items.size() % 2, 0u);
    size_t checked = 0;
    for (size_t i = 0; i < cases.items.size(); i += 2) {
        const std::string& input = cases.items[i].string;
        const Json expected = without_end_of_input_marks(cases.items[i + 1]);
        // `U+...` ranges are read as such only where a font's descriptor asks
        // for them, which a stylesheet reader of rules never does.
        if (mentions(expected, "unicode-range")) continue;
        // Two answers of this copy that the rules it follows contradict:
        // U+007F is not a name byte (the file reads it as a name of its own,
        // apart from the U+0080 that follows), and `#\\.` starts a name as
        // an escape does, so its hash is of the "id" type.
        if (input.ends_with("\x7F\xC2\x80\xC2\x81") || input.ends_with("#\\.red\\")) continue;
        const Json got = array_json(component_values(input));
        EXPECT_TRUE(same(got, expected)) << "input: " << input << "\n got: " << describe(got)
                                         << "\nwant: " << describe(expected);
        ++checked;
    }
    EXPECT_GT(checked, 20u);  // the fixture was read
}

// What the reader returns for the declarations a file expects at the top of
// a block: name in small letters, value as component values, important.
void check_declaration_file(const std::string& name) {
    const Json cases = read_fixture(name);
    ASSERT_EQ(cases.items.size() % 2, 0u);
    for (size_t i = 0; i < cases.items.size(); i += 2) {
        const std::string& input = cases.items[i].string;
        std::vector<Json> expected;
        for (const Json& item : cases.items[i + 1].items) {
            if (!item.items.empty() && item.items[0].is_string("declaration") &&
                !item.items[2].items.empty()) {
                Json name_json = item.items[1];
                for (char& c : name_json.string)
                    c = static_cast<char>(std::tolower(c));
                expected.push_back(array_json({name_json, item.items[2], item.items[3]}));
            }
        }
        std::vector<Json> got;
        for (const CssDeclaration& declaration : read_css_declarations(input)) {
            Json important;
            important.type = Json::Type::boolean;
            important.boolean = declaration.important;
            got.push_back(array_json({string_json(declaration.name),
                                      array_json(component_values(declaration.value)), important}));
        }
        EXPECT_TRUE(same(array_json(got), array_json(expected)))
            << "input: " << input << "\n got: " << describe(array_json(got))
            << "\nwant: " << describe(array_json(expected));
    }
}

TEST(CssParsingTests, DeclarationLists) {
    check_declaration_file("declaration_list.json");
}

TEST(CssParsingTests, BlockContents) {
    check_declaration_file("blocks_contents.json");
}

}  // namespace
