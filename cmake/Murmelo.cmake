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

# Declares a GoogleTest executable and registers its tests with CTest. QT gives it a main()
# that creates a QCoreApplication, for tests that use signals, timers or queued calls; WIDGETS
# gives it a QApplication on the offscreen platform (unless QT_QPA_PLATFORM says otherwise),
# for tests that lay out, show and paint widgets.
#   murmelo_add_test(name [QT|WIDGETS] SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l1 l2])
function(murmelo_add_test name)
  cmake_parse_arguments(ARG "QT;WIDGETS" "" "SOURCES;LIBS;LABELS" ${ARGN})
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
  target_compile_definitions(${name} PRIVATE
    MURMELO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" MURMELO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "unit;${ARG_LABELS}")
endfunction()
