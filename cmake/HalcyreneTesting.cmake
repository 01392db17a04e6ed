# One test binary per tests/**/tst_*.cpp file. A file states its CTest label and
# any wrapper in its first lines:
#   // ctest-label: unit | integration | ui
#   // ctest-wrapper: keyring      (runs inside a private D-Bus session with an unlocked keyring)
#   // ctest-libs: <extra targets>
#   // ctest-lock: <name>       (never runs beside another test holding the same lock)
set(HC_TEST_WRAPPER_DIR ${CMAKE_SOURCE_DIR}/scripts)

function(hc_add_test_file file)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  get_filename_component(name ${file} NAME_WE)
  file(STRINGS ${file} header LIMIT_COUNT 12)
  set(label unit)
  set(wrapper "")
  set(extra_libs "")
  set(lock "")
  foreach(line IN LISTS header)
    if(line MATCHES "^// ctest-label: *([a-z]+)")
      set(label ${CMAKE_MATCH_1})
    elseif(line MATCHES "^// ctest-wrapper: *([a-z]+)")
      set(wrapper ${CMAKE_MATCH_1})
    elseif(line MATCHES "^// ctest-lock: *([a-z_]+)")
      set(lock ${CMAKE_MATCH_1})
    elseif(line MATCHES "^// ctest-libs: *(.+)$")
      string(REPLACE " " ";" extra_libs "${CMAKE_MATCH_1}")
    endif()
  endforeach()

  add_executable(${name} ${file})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${extra_libs})
  # Tests start the stand-ins, the tools and the program itself as processes.
  foreach(tool core-standin engine-standin halcyrene-links web-standin halcyrene halcyrene-engine-guard tunnel-driver)
    if(TARGET ${tool})
      add_dependencies(${name} ${tool})
    endif()
  endforeach()
  target_compile_definitions(${name} PRIVATE
    HC_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    HC_BINARY_DIR="${CMAKE_BINARY_DIR}"
    HC_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

  if(wrapper STREQUAL "keyring")
    add_test(NAME ${name} COMMAND ${HC_TEST_WRAPPER_DIR}/with-keyring.sh $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS ${label}
    TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software")
  if(lock)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${lock})
  endif()
endfunction()
