// The library's public types made from the passes' own, and back. The two
// are kept apart so that the installed headers never change with the
// passes' insides.
#pragma once

#include "dimtag/page.h"
#include "html/picture_name.h"
#include "html/site_address.h"

namespace dimtag {

// Each may throw std::bad_alloc.
SiteUrl public_site_url(SiteAddress address);
SiteAddress site_address_of(const SiteUrl& site);
PictureRef public_picture_ref(PictureName name);
PictureName picture_name_of(const PictureRef& ref);

}  // namespace dimtag
