# The prepared parser's tests read simdjson's document directly.
set(NB_SUITE_LIBRARIES simdjson::simdjson)
