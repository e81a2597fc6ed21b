# The tests that hold the quick ways of normalising a line to the general one.
find_package(GTest REQUIRED)
include(GoogleTest)
add_executable(dice_normalize_paths_test tests/console/normalize_paths_test.cpp)
target_link_libraries(dice_normalize_paths_test PRIVATE dice_core ICU::uc GTest::gtest_main dice_warnings)
gtest_discover_tests(dice_normalize_paths_test)
