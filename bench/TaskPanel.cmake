find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(bench_TaskPanel PRIVATE nembra_app nbfixture Qt6::Test)
