# The WebAssembly build has no libarchive: the page unpacks ZIP archives in
# JavaScript and hands their members over one by one. The reader is built
# unchanged; it loads libarchive only when it meets a ZIP or 7z archive,
# and that load fails in the browser with the reader's own message. It
# needs libarchive's two headers for the types and constants it names: the
# build machine's (libarchive-dev, which the native build needs too), seen
# through a folder of their own so that no other system header is mixed
# into Emscripten's.
find_path(WEB_LIBARCHIVE_HEADERS archive.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT WEB_LIBARCHIVE_HEADERS)
  message(FATAL_ERROR "the web build needs libarchive's headers (libarchive-dev)")
endif()
set(web_headers ${CMAKE_BINARY_DIR}/libarchive-headers)
file(MAKE_DIRECTORY ${web_headers})
foreach(header archive.h archive_entry.h)
  file(COPY ${WEB_LIBARCHIVE_HEADERS}/${header} DESTINATION ${web_headers})
endforeach()
set(LibArchive_INCLUDE_DIRS ${web_headers})
set(LibArchive_LIBRARIES libarchive.so.13)
