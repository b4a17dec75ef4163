set(NB_SUITE_LIBRARIES nembra_model nbfixture)
find_package(ZLIB REQUIRED)
list(APPEND NB_SUITE_LIBRARIES ZLIB::ZLIB)
