# The soak runs a whole workspace against the fixture deployment.
target_link_libraries(bench_${name} PRIVATE nembra_model nbfixture)
