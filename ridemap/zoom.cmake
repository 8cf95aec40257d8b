# The building blocks of the zoomed map: the view's mapping, the scale bar
# and the full-precision hit test without Qt, the tile cache with it.
add_library(ridemap_zoom_core STATIC
  core/line_index.cpp
  core/line_levels.cpp
  core/map_viewport.cpp
  core/ride_sections.cpp
  core/via_rides.cpp
  core/route_lines_source.cpp
  core/scale_bar.cpp
  core/stroke_mask.cpp
  core/track_times.cpp)
find_package(Threads REQUIRED)
target_link_libraries(ridemap_zoom_core PUBLIC ridemap_core ridecommon Threads::Threads)

find_package(Qt6 REQUIRED COMPONENTS Gui)
add_library(ridemap_zoom_gui STATIC gui/map_tiles.cpp gui/map_tiles.h gui/region_painter.cpp)
set_target_properties(ridemap_zoom_gui PROPERTIES AUTOMOC ON)
target_link_libraries(ridemap_zoom_gui PUBLIC ridemap_zoom_core ridemap_region Qt6::Gui)

if(RIDESUITE_TESTS)
  add_executable(ridemap_zoom_core_tests
    core/tests/line_index_test.cpp
    core/tests/line_levels_test.cpp
    core/tests/map_viewport_test.cpp
    core/tests/ride_sections_test.cpp
    core/tests/scale_bar_test.cpp
    core/tests/stroke_mask_test.cpp)
  target_link_libraries(ridemap_zoom_core_tests PRIVATE ridemap_zoom_core ridecommon_gpxtext testsupport GTest::gtest_main)
  gtest_discover_tests(ridemap_zoom_core_tests)

  find_package(Qt6 REQUIRED COMPONENTS Test)
  add_executable(ridemap_zoom_gui_tests gui/tests/map_tiles_test.cpp gui/tests/region_painter_test.cpp)
  target_link_libraries(ridemap_zoom_gui_tests PRIVATE ridemap_zoom_gui testsupport Qt6::Test GTest::gtest)
  gtest_discover_tests(ridemap_zoom_gui_tests PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen
                       DISCOVERY_TIMEOUT 30)
endif()
