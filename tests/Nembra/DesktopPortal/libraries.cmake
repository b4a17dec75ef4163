# The window tests on a session bus of their own, made before the process first reaches for one: an
# executable apart from the other window tests, whose process would have made its bus already. It
# shares their helpers.
find_package(Qt6 REQUIRED COMPONENTS Test DBus)
set(NB_SUITE_LIBRARIES nembra_app Qt6::Test Qt6::DBus)
set(NB_SUITE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../App/AppTestSupport.cpp)
