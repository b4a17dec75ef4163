find_package(Qt6 REQUIRED COMPONENTS Test)
set(NB_SUITE_LIBRARIES nembra_model Qt6::Test)
