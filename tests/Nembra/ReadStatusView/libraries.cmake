find_package(Qt6 REQUIRED COMPONENTS Test)
set(NB_SUITE_LIBRARIES nembra_model nbfixture Qt6::Test)
