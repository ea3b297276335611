#include "html/modern_rewrite.h"

void rewrite_page_modern(std::string_view page, const ModernRewriteOptions&, const LookUpPicture&,
                         ModernPassResult& result) {
    result.page.assign(page);
}
