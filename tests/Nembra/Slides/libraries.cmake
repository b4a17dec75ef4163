find_package(Qt6 REQUIRED COMPONENTS Test Pdf)
set(NB_SUITE_LIBRARIES nembra_model nbfixture Qt6::Test Qt6::Pdf)
