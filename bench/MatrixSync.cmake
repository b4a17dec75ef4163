# The bare simdjson parse is measured beside the decoders that stand on it.
target_link_libraries(bench_MatrixSync PRIVATE simdjson::simdjson)
