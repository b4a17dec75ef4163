find_package(Qt6 REQUIRED COMPONENTS Pdf)
target_link_libraries(bench_${name} PRIVATE nembra_model nbfixture Qt6::Pdf)
