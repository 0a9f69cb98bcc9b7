# The layer rules as tests of the build. Each probe is one source compiled as a target that links
# what a layer's own sources see and includes a header of another folder; the probes are left out
# of the default build, and CTest builds each one (one at a time: they share the build tree).
#
# stowra_layer_probe(<name> SEES|HIDES <folders> LINKS <targets>)
#   SEES:  the probe includes a header of each folder and must build.
#   HIDES: the probe includes a header of the folder and must fail, because the header is not
#          found; a failure for any other reason (a syntax error, a missing library) fails the test.
# The header is the first one the folder holds, so moving a file never leaves a probe naming a
# header that no longer exists (which would fail to be found for the wrong reason).
function(stowra_layer_probe name mode)
  cmake_parse_arguments(PARSE_ARGV 2 _probe "" "" "LINKS")
  set(_source "${PROJECT_BINARY_DIR}/layer-probes/${name}.cpp")
  set(_text "// ${name}: written by cmake/StowraLayerProbes.cmake\n")
  set(_missing)
  foreach(_folder IN LISTS _probe_UNPARSED_ARGUMENTS)
    file(GLOB_RECURSE _headers RELATIVE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/${_folder}/*.h")
    list(SORT _headers)
    list(GET _headers 0 _header)
    string(APPEND _text "#include \"${_header}\"\n")
    string(REPLACE "." "\\." _header_re "${_header}")
    # GCC and clang word it differently.
    list(APPEND _missing "${_header_re}: No such file or directory" "'${_header_re}' file not found")
  endforeach()
  file(CONFIGURE OUTPUT "${_source}" CONTENT "${_text}")
  add_library(layer_probe_${name} OBJECT EXCLUDE_FROM_ALL "${_source}")
  target_link_libraries(layer_probe_${name} PRIVATE ${_probe_LINKS})

  add_test(NAME LayerRules.${name}
           COMMAND ${CMAKE_COMMAND} --build "${PROJECT_BINARY_DIR}" --target layer_probe_${name})
  set_tests_properties(LayerRules.${name} PROPERTIES RESOURCE_LOCK stowra_build_tree ENVIRONMENT "LC_ALL=C"
                       TIMEOUT 600)
  if(mode STREQUAL "HIDES")
    # Passes only on the compiler's word that the header is not there, which a build that succeeds
    # never prints.
    set_tests_properties(LayerRules.${name} PROPERTIES PASS_REGULAR_EXPRESSION "${_missing}")
  elseif(NOT mode STREQUAL "SEES")
    message(FATAL_ERROR "stowra_layer_probe(${name}): SEES or HIDES, not ${mode}")
  endif()
endfunction()

# Each layer sees the ones below it ...
stowra_layer_probe(OperationsSeesTheLayersBelow SEES operations app CloudService platform LINKS stowra_operations)
stowra_layer_probe(DevserverSeesItself SEES devserver LINKS stowra_devserver_lib)
# ... and none above it or beside it.
stowra_layer_probe(PlatformSeesNoCloudService HIDES CloudService LINKS stowra_platform)
stowra_layer_probe(CloudServiceSeesNoApp HIDES app LINKS stowra_cloudservice)
stowra_layer_probe(AppSeesNoOperations HIDES operations LINKS stowra_app)
stowra_layer_probe(AppSeesNoWindows HIDES windows LINKS stowra_app)
stowra_layer_probe(OperationsSeesNoWindows HIDES windows LINKS stowra_operations)
stowra_layer_probe(OperationsSeesNoCli HIDES cli LINKS stowra_operations)
stowra_layer_probe(CliSeesNoWindows HIDES windows LINKS stowra_cli_lib)
stowra_layer_probe(CliSeesNoDevserver HIDES devserver LINKS stowra_cli_lib)
stowra_layer_probe(DevserverSeesNoCloudService HIDES CloudService LINKS stowra_devserver_lib)
stowra_layer_probe(DevserverSeesNoPlatform HIDES platform LINKS stowra_devserver_lib)
if(TARGET stowra_windows)
  stowra_layer_probe(WindowsSeesNoCli HIDES cli LINKS stowra_windows)
endif()
# The tests' support sits beside platform: a platform test cannot reach the engine.
stowra_layer_probe(PlatformTestSupportSeesNoCloudService HIDES CloudService LINKS stowra_test_support)
