# Helpers shared by every folder's CMakeLists.txt.

# Adds every immediate sub-folder of the current folder that has a CMakeLists.txt, except
# those named in EXCLUDE. Lets each subsystem own its folder without editing a shared list.
function(murmelo_add_subfolders)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(child IN_LIST ARG_EXCLUDE)
      continue()
    endif()
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Declares a static library of the program and records it so the `murmelo` executable links
# every one of them.
function(murmelo_add_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  set_property(GLOBAL APPEND PROPERTY MURMELO_LIBRARIES ${name})
endfunction()

# Declares a GoogleTest executable and registers it with CTest, labelled by kind: "unit" for
# tests that run in their own process only, "system" for tests that start programs or servers
# (SYSTEM, or "system" among the LABELS). QT gives it a main() that creates a
# QCoreApplication, for tests that use signals, timers or queued calls; WIDGETS gives it a
# QApplication on the offscreen platform (unless QT_QPA_PLATFORM says otherwise), for tests
# that lay out, show and paint widgets.
#   murmelo_add_test(name [QT|WIDGETS] [SYSTEM] SOURCES a.cpp b.cpp LIBS lib1 lib2
#                    [LABELS l1 l2] [DEFINES D=1] [DEPENDS target] [TIMEOUT s]
#                    [RUN_WITH wrapper.sh args...] [ARGS ...] [TEST_NAME ctest_name])
# Without RUN_WITH each test case is its own CTest test. With RUN_WITH the executable runs as
# one CTest test (TEST_NAME, by default `name`) with ARGS under the given command (for example
# tests/support/with-xvfb.sh --), which sets up what the tests need around them.
function(murmelo_add_test name)
  cmake_parse_arguments(ARG "QT;WIDGETS;SYSTEM" "TIMEOUT;TEST_NAME"
                        "SOURCES;LIBS;LABELS;DEFINES;DEPENDS;RUN_WITH;ARGS"
                        ${ARGN})
  if(ARG_WIDGETS)
    add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/WidgetsTestMain.cpp)
    target_link_libraries(${name} PRIVATE Qt6::Widgets Qt6::Test GTest::gtest GTest::gmock)
  elseif(ARG_QT)
    add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/QtTestMain.cpp)
    target_link_libraries(${name} PRIVATE Qt6::Core Qt6::Test GTest::gtest GTest::gmock)
  else()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    MURMELO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" MURMELO_BINARY_DIR="${PROJECT_BINARY_DIR}"
    ${ARG_DEFINES})
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()

  set(kind unit)
  if(ARG_SYSTEM OR "system" IN_LIST ARG_LABELS)
    set(kind system)
  endif()
  set(labels ${kind} ${ARG_LABELS})
  list(REMOVE_DUPLICATES labels)
  if(ARG_RUN_WITH)
    if(NOT ARG_TEST_NAME)
      set(ARG_TEST_NAME ${name})
    endif()
    murmelo_add_test_run(${ARG_TEST_NAME} TARGET ${name} KIND ${kind} LABELS ${labels}
                         RUN_WITH ${ARG_RUN_WITH} ARGS ${ARG_ARGS} TIMEOUT ${ARG_TIMEOUT})
  else()
    set(properties LABELS "${labels}")
    if(ARG_TIMEOUT)
      list(APPEND properties TIMEOUT ${ARG_TIMEOUT})
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  endif()
endfunction()

# Registers one more CTest run of a test executable made by murmelo_add_test, for example the
# same tests under another wrapper or with a --gtest_filter.
#   murmelo_add_test_run(test_name TARGET exe KIND unit|system [RUN_WITH cmd args...]
#                        [ARGS --gtest_filter=...] [LABELS l] [TIMEOUT s])
function(murmelo_add_test_run test_name)
  cmake_parse_arguments(ARG "" "TARGET;KIND;TIMEOUT" "RUN_WITH;ARGS;LABELS" ${ARGN})
  if(NOT ARG_KIND MATCHES "^(unit|system)$")
    message(FATAL_ERROR "murmelo_add_test_run(${test_name}): KIND must be unit or system")
  endif()
  add_test(NAME ${test_name} COMMAND ${ARG_RUN_WITH} $<TARGET_FILE:${ARG_TARGET}> ${ARG_ARGS})
  set(labels ${ARG_KIND} ${ARG_LABELS})
  list(REMOVE_DUPLICATES labels)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set_tests_properties(${test_name} PROPERTIES LABELS "${labels}" TIMEOUT ${ARG_TIMEOUT})
endfunction()
