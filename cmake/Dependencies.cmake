# Libraries come from Debian 12 packages (scripts/setup.sh installs them).
include(GoogleTest)
find_package(Threads REQUIRED)
find_package(OpenMP REQUIRED COMPONENTS CXX)
find_package(PkgConfig REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
# libpq's own OpenSSL, told once not to clean up at exit (see pg_connection.cpp).
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(spdlog REQUIRED)
find_package(fmt REQUIRED)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Concurrent Test Charts)
# The HUD's X11 window services (interface layer only).
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-composite xcb-shape xcb-xtest xcb-ewmh
                  xcb-icccm)
# Street detection uses OpenCV's core and imgproc modules only. Debian ships
# them as libopencv-imgproc-dev (with libopencv-core-dev), without the CMake
# package files that come with the full libopencv-dev, so they are found by
# hand; a full OpenCV install is found the same way.
find_path(OPENCV_INCLUDE_DIR opencv2/imgproc.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_library(OPENCV_CORE_LIBRARY opencv_core REQUIRED)
find_library(OPENCV_IMGPROC_LIBRARY opencv_imgproc REQUIRED)
add_library(velmarn_opencv INTERFACE IMPORTED)
target_include_directories(velmarn_opencv SYSTEM INTERFACE "${OPENCV_INCLUDE_DIR}")
target_link_libraries(velmarn_opencv INTERFACE "${OPENCV_IMGPROC_LIBRARY}" "${OPENCV_CORE_LIBRARY}")
if(VELMARN_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VELMARN_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
