find_package(Qt6 REQUIRED COMPONENTS Test)
find_package(ZLIB REQUIRED)
set(NB_SUITE_LIBRARIES nembra_model nbfixture Qt6::Test ZLIB::ZLIB)
