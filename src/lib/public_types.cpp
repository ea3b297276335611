#include "lib/public_types.h"

#include <utility>

namespace dimtag {

namespace {

PictureRefForm public_form(PictureNameForm form) {
    switch (form) {
        case PictureNameForm::relative_path: return PictureRefForm::relative_path;
        case PictureNameForm::rooted_path: return PictureRefForm::rooted_path;
        case PictureNameForm::data: return PictureRefForm::data;
        case PictureNameForm::remote: return PictureRefForm::remote;
        case PictureNameForm::outside_site: return PictureRefForm::outside_site;
        case PictureNameForm::empty: return PictureRefForm::empty;
        case PictureNameForm::too_long: return PictureRefForm::too_long;
    }
    return PictureRefForm::empty;
}

PictureNameForm form_of(PictureRefForm form) {
    switch (form) {
        case PictureRefForm::relative_path: return PictureNameForm::relative_path;
        case PictureRefForm::rooted_path: return PictureNameForm::rooted_path;
        case PictureRefForm::data: return PictureNameForm::data;
        case PictureRefForm::remote: return PictureNameForm::remote;
        case PictureRefForm::outside_site: return PictureNameForm::outside_site;
        case PictureRefForm::empty: return PictureNameForm::empty;
        case PictureRefForm::too_long: return PictureNameForm::too_long;
    }
    return PictureNameForm::empty;
}

}  // namespace

SiteUrl public_site_url(SiteAddress address) {
    return {std::move(address.given), std::move(address.host), address.port,
            std::move(address.path)};
}

SiteAddress site_address_of(const SiteUrl& site) {
    return {site.given, site.host, site.port, site.path};
}

PictureRef public_picture_ref(PictureName name) {
    return {public_form(name.form), std::move(name.value)};
}

PictureName picture_name_of(const PictureRef& ref) {
    return {form_of(ref.form), ref.value};
}

}  // namespace dimtag
