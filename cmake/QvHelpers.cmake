# The build tree is laid out as an installation: stage/bin, stage/lib, stage/Pdm.
set(QV_STAGE ${CMAKE_BINARY_DIR}/stage)
# What an installation needs (the programs, the modules, their libraries), and nothing of the
# tests or benchmarks: scripts/run builds only this.
add_custom_target(qv_programs)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${QV_STAGE}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${QV_STAGE}/lib)
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

# Narrow literals are GBK inside the system; sources are UTF-8. GB18030 gives the same bytes as GBK
# for every GBK character; GBK itself fails on a literal in libstdc++'s C++20 <chrono> (U+00B5).
set(QV_COMPILE_OPTIONS -finput-charset=UTF-8 -fexec-charset=GB18030 -Wall -Wextra -Wno-unused-parameter)
option(QV_FUZZ "Build the libFuzzer targets (configure with clang)" OFF)
if(QV_FUZZ)
  # Clang has no narrow charset but UTF-8: scripts/fuzz builds from a copy of the sources whose
  # narrow literals are spelled as their GB18030 bytes. Every library gets the fuzzer's coverage.
  set(QV_COMPILE_OPTIONS -Wall -Wextra -Wno-unused-parameter -Wno-overloaded-virtual
      -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer -g1)
  add_link_options(-fsanitize=address,undefined -fno-sanitize=vptr)
endif()

# A second build under AddressSanitizer and UndefinedBehaviorSanitizer (leak checking included).
option(QV_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(QV_SANITIZE)
  # No vptr check: tests reach the view's object, whose class lives in the module they load with
  # dlopen, and the check would need its type information at link time.
  # -O1 and line tables only: quicker to build, and the reports keep their source lines.
  list(APPEND QV_COMPILE_OPTIONS -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined
       -fno-omit-frame-pointer -O1 -g1)
  add_link_options(-fsanitize=address,undefined -fno-sanitize=vptr)
endif()

# Debian's hardening flags, as dpkg-buildflags gives them for a package built with every one
# (hardening=+all: fortified functions, stack protector, bind-now, read-only relocations), so the
# package is built as Debian builds its own. Not with the sanitizers or the fuzzer, which bring
# their own checks, nor without optimization, which the fortified functions need.
find_program(QV_DPKG_BUILDFLAGS dpkg-buildflags)
option(QV_HARDENING "Build with the hardening flags of dpkg-buildflags" ON)
if(QV_HARDENING AND QV_DPKG_BUILDFLAGS AND NOT QV_SANITIZE AND NOT QV_FUZZ AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${QV_DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    # The optimization, debug information and file-prefix map stay the build type's own.
    list(FILTER flags EXCLUDE REGEX "^-O|^-g|^-ffile-prefix-map|^-fdebug-prefix-map")
    if(kind STREQUAL "LDFLAGS")
      add_link_options(${flags})
    else()
      list(APPEND QV_COMPILE_OPTIONS ${flags})
    endif()
  endforeach()
endif()

function(_qv_common target)
  target_compile_options(${target} PRIVATE ${QV_COMPILE_OPTIONS})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>)
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
endfunction()

# qv_library(NAME [MODULE] [STATIC] [OBJECT] [TEST_ONLY] [OUTPUT_NAME n] [OUTPUT_DIR d] [INSTALL_DIR d]
#            SOURCES ... [INCLUDE_DIRS ...] [DEPENDS ...] [PRIVATE_DEPENDS ...])
# A shared library by default; MODULE for a plug-in loaded with dlopen. TEST_ONLY libraries are
# built for the tests and never installed.
# OBJECT: one room of a module, compiled into the module that links it. Its only include folders
# are INCLUDE_DIRS and those of what it links, so an include against the rooms' direction does not
# build. A module links each of its rooms itself (objects do not pass on through another room).
function(qv_library NAME)
  cmake_parse_arguments(A "MODULE;STATIC;OBJECT;TEST_ONLY" "OUTPUT_NAME;OUTPUT_DIR;INSTALL_DIR" "SOURCES;INCLUDE_DIRS;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  if(A_OBJECT)
    add_library(${NAME} OBJECT ${A_SOURCES})
    target_compile_options(${NAME} PRIVATE ${QV_COMPILE_OPTIONS})
    target_include_directories(${NAME} PUBLIC ${A_INCLUDE_DIRS})
    set_target_properties(${NAME} PROPERTIES AUTOMOC ON)
    target_link_libraries(${NAME} PUBLIC ${A_DEPENDS} PRIVATE ${A_PRIVATE_DEPENDS})
    return()
  endif()
  if(A_MODULE)
    add_library(${NAME} MODULE ${A_SOURCES})
  elseif(A_STATIC)
    add_library(${NAME} STATIC ${A_SOURCES})
  else()
    add_library(${NAME} SHARED ${A_SOURCES})
  endif()
  _qv_common(${NAME})
  target_link_libraries(${NAME} PUBLIC ${A_DEPENDS} PRIVATE ${A_PRIVATE_DEPENDS})
  # A library that calls nothing of libc itself still names it, as Debian wants of every one.
  if(NOT A_STATIC)
    target_link_options(${NAME} PRIVATE "LINKER:--push-state,--no-as-needed,-lc,--pop-state")
  endif()
  set(dest lib)
  if(A_INSTALL_DIR)
    set(dest ${A_INSTALL_DIR})
  endif()
  if(A_OUTPUT_DIR)
    set_target_properties(${NAME} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${QV_STAGE}/${A_OUTPUT_DIR})
    set(dest ${A_OUTPUT_DIR})
  endif()
  if(A_OUTPUT_NAME)
    set_target_properties(${NAME} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME} PREFIX "" SUFFIX "")
  endif()
  file(RELATIVE_PATH to_lib ${QV_STAGE}/${dest} ${QV_STAGE}/lib)
  if(to_lib STREQUAL "")
    set_target_properties(${NAME} PROPERTIES BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
  else()
    set_target_properties(${NAME} PROPERTIES BUILD_RPATH "$ORIGIN/${to_lib}" INSTALL_RPATH "$ORIGIN/${to_lib}")
  endif()
  if(NOT A_STATIC AND NOT A_TEST_ONLY)
    install(TARGETS ${NAME} LIBRARY DESTINATION ${dest})
    add_dependencies(qv_programs ${NAME})
  endif()
endfunction()

# qv_executable(NAME SOURCES ... [DEPENDS ...])
function(qv_executable NAME)
  cmake_parse_arguments(A "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${NAME} ${A_SOURCES})
  _qv_common(${NAME})
  target_link_libraries(${NAME} PRIVATE ${A_DEPENDS})
  set_target_properties(${NAME} PROPERTIES BUILD_RPATH "$ORIGIN/../lib" INSTALL_RPATH "$ORIGIN/../lib")
  install(TARGETS ${NAME} RUNTIME DESTINATION bin)
  add_dependencies(qv_programs ${NAME})
endfunction()

# qv_test(NAME SOURCES ... [DEPENDS ...] [LABELS ...])
# Tests run on Qt's offscreen platform.
function(qv_test NAME)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPENDS;LABELS" ${ARGN})
  add_executable(${NAME} ${A_SOURCES})
  _qv_common(${NAME})
  target_link_libraries(${NAME} PRIVATE ${A_DEPENDS} GTest::gtest GTest::gtest_main)
  set_target_properties(${NAME} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    BUILD_RPATH "${QV_STAGE}/lib")
  add_test(NAME ${NAME} COMMAND ${NAME})
  set(timeout 600)
  if(A_TIMEOUT)
    set(timeout ${A_TIMEOUT})
  endif()
  set_tests_properties(${NAME} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QV_STAGE=${QV_STAGE};QV_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    TIMEOUT ${timeout} LABELS "${A_LABELS}")
endfunction()

# Adds every sub-folder that holds a CMakeLists.txt, in name order: a folder joins the build by
# having one.
function(qv_add_subdirectories)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT children)
  foreach(child ${children})
    get_filename_component(dir ${child} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# qv_fuzzer(NAME SOURCES ... [INCLUDES ...] [DEPENDS ...])
# A libFuzzer target (clang only), built by scripts/fuzz.
function(qv_fuzzer NAME)
  cmake_parse_arguments(A "" "" "SOURCES;INCLUDES;DEPENDS" ${ARGN})
  add_executable(${NAME} ${A_SOURCES})
  target_compile_options(${NAME} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined -g)
  target_link_options(${NAME} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize=vptr)
  target_include_directories(${NAME} PRIVATE ${A_INCLUDES})
  target_link_libraries(${NAME} PRIVATE ${A_DEPENDS})
  set_target_properties(${NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${NAME})
endfunction()
