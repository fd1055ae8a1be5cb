# The tag readers and the m3u parser, on fixtures that the tests build in memory.
add_executable(tags_test ${CMAKE_CURRENT_LIST_DIR}/tags_test.cpp)
target_link_libraries(tags_test PRIVATE tolvar_library_tags ZLIB::ZLIB GTest::gtest_main)
gtest_discover_tests(tags_test TEST_PREFIX "tags." PROPERTIES LABELS library)

add_executable(m3u_test ${CMAKE_CURRENT_LIST_DIR}/m3u_test.cpp)
target_link_libraries(m3u_test PRIVATE tolvar_library_tags GTest::gtest_main)
gtest_discover_tests(m3u_test TEST_PREFIX "m3u." PROPERTIES LABELS library)
