# cmark-gfm is the oracle the inline parser is checked against; the client never links it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CMARK_GFM REQUIRED IMPORTED_TARGET libcmark-gfm)
set(NB_SUITE_LIBRARIES nembra_model PkgConfig::CMARK_GFM cmark-gfm-extensions)
