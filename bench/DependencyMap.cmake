find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(bench_DependencyMap PRIVATE nembra_app Qt6::Test)
