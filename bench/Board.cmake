find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(bench_Board PRIVATE nembra_app nbfixture Qt6::Test)
