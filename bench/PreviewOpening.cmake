target_link_libraries(bench_${name} PRIVATE nembra_model nbfixture nembra_library_views)
