# The tag readers: what game-music files and their m3u playlists say about games and
# tracks, free of Qt so that the import, the tests and the fuzzer share them; and the
# file-name helpers that the readers and the import share.
find_package(ZLIB REQUIRED)
# Seen from every folder: the tests and fuzz targets link this library from elsewhere.
get_target_property(zlib_global ZLIB::ZLIB IMPORTED_GLOBAL)
if(NOT zlib_global)
  set_target_properties(ZLIB::ZLIB PROPERTIES IMPORTED_GLOBAL TRUE)
endif()
add_library(tolvar_library_tags STATIC
  ${CMAKE_CURRENT_LIST_DIR}/filenames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tags.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tags_vgm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tags_nsf.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tags_spc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tags_misc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tags_sid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tags_adlib.cpp
  ${CMAKE_CURRENT_LIST_DIR}/m3u.cpp
  ${CMAKE_CURRENT_LIST_DIR}/textdecode.cpp
)
target_link_libraries(tolvar_library_tags PUBLIC tolvar_src_root PRIVATE tolvar_text tolvar_gamefiles_headers)
# libdeflate: whole-buffer inflate, about three times as fast as zlib for VGZ tags.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
target_link_libraries(tolvar_library_tags PRIVATE ZLIB::ZLIB PkgConfig::LIBDEFLATE)
