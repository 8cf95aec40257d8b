# Street maps beneath the rides: tile sources, Web Mercator placement
# (without Qt), and the fetching, caching and drawing of their tiles.
add_library(ridemap_tiles_core STATIC core/tile_source.cpp core/web_mercator.cpp)
target_link_libraries(ridemap_tiles_core PUBLIC ridemap_zoom_core ridecommon)

if(RIDESUITE_TESTS)
  find_package(SQLite3 REQUIRED)
  add_executable(ridemap_tiles_core_tests core/tests/tile_source_test.cpp core/tests/web_mercator_test.cpp)
  target_link_libraries(ridemap_tiles_core_tests PRIVATE ridemap_tiles_core testsupport SQLite::SQLite3 GTest::gtest_main)
  gtest_discover_tests(ridemap_tiles_core_tests)
endif()
