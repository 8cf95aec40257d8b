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

# Fetching and caching (Qt Network, on a thread of their own).
find_package(Qt6 REQUIRED COMPONENTS Core Gui Network)
add_library(ridemap_tiles_net STATIC
  gui/tiles/tile_disk_cache.cpp
  gui/tiles/tile_fetcher.cpp
  gui/tiles/tile_fetcher.h
  gui/tiles/street_layer.cpp
  gui/tiles/street_layer.h)
set_target_properties(ridemap_tiles_net PROPERTIES AUTOMOC ON)
target_link_libraries(ridemap_tiles_net PUBLIC ridemap_tiles_core Qt6::Gui Qt6::Network)

if(RIDESUITE_TESTS)
  add_executable(ridemap_tiles_net_tests gui/tests/tile_fetcher_test.cpp)
  target_link_libraries(ridemap_tiles_net_tests PRIVATE ridemap_tiles_net testsupport SQLite::SQLite3 GTest::gtest)
  gtest_discover_tests(ridemap_tiles_net_tests DISCOVERY_TIMEOUT 30)
  add_executable(ridemap_street_layer_tests gui/tests/street_layer_test.cpp)
  target_link_libraries(ridemap_street_layer_tests PRIVATE ridemap_tiles_net GTest::gtest)
  gtest_discover_tests(ridemap_street_layer_tests PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen
                       DISCOVERY_TIMEOUT 30)
endif()

if(RIDESUITE_TESTS)
  # The main window with a street map, against a local tile server.
  find_package(Qt6 REQUIRED COMPONENTS Test)
  add_executable(ridemap_street_window_tests gui/tests/demo_window.cpp gui/tests/street_window_test.cpp)
  target_link_libraries(ridemap_street_window_tests PRIVATE ridemap_gui testsupport Qt6::Test GTest::gtest)
  add_dependencies(ridemap_street_window_tests ridemap trackbase)
  gtest_discover_tests(ridemap_street_window_tests PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen
                       DISCOVERY_TIMEOUT 30)
endif()
