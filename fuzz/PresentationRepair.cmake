target_link_libraries(fuzz_${name} PRIVATE nembra_model)
