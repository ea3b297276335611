/*
 * Folds the declarations of a style attribute, in the order they are read, into one slot per box
 * property, so a later one overwrites an earlier one of equal or lower importance.
 */
#include "html/inline_style_sizes.h"

#include <vector>

#include "css/css_declarations.h"

namespace dimtag {

InlineStyleSizes read_inline_style_sizes(std::string_view style) {
    InlineStyleSizes sizes;
    for (const CssDeclaration& declaration : read_css_declarations(style)) {
        StyledSize* slot = nullptr;
        if (declaration.name == "width")
            slot = &sizes.width;
        else if (declaration.name == "height")
            slot = &sizes.height;
        else if (declaration.name == "max-width")
            slot = &sizes.max_width;
        else if (declaration.name == "max-height")
            slot = &sizes.max_height;
        // A null slot means some other property. `width:10px !important; width:20px` stays at
        // 10px; were both important, 20px would win.
        if (!slot || (slot->important && !declaration.important)) continue;
        const CssSizeValue value = read_css_size_value(declaration.value);
        // CSS drops a declaration whose value cannot be one; an earlier one stands.
        if (value.kind == CssSizeValue::Kind::invalid) continue;
        // The slot is touched only once the value has passed, so an invalid `!important`
        // declaration cannot block a later plain one.
        slot->declared = true;
        slot->important = declaration.important;
        slot->value = value;
    }
    return sizes;
}

}  // namespace dimtag
