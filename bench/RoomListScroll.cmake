target_link_libraries(bench_${name} PRIVATE nembra_app nbfixture)
