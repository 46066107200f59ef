# brimza_host_asan_tests: the in-process VST3 host and its tests built with
# AddressSanitizer, registered in ctest with the prefix "asan." and the label
# "asan". It compiles only the host's sources and the few framework modules
# they need (not the whole library), so it adds little to the build. The
# interface identifiers that the framework's VST3 hosting would otherwise
# define come from the SDK's own definition files here (and fxrack/asan/ for the view
# interfaces). Its editor windows are headless records (fxrack/asan/): the window
# logic and the plug-in views' life cycle run under the sanitizer, the X11
# windows themselves are tested in the main test program.
set(BRIMZA_VST3_SDK_DIR /usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK)
file(GLOB BRIMZA_HOST_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fxrack/vst3/*.cpp)

add_executable(brimza_host_asan_tests
  ${BRIMZA_HOST_SOURCES}
  ${PROJECT_SOURCE_DIR}/fxrack/HostedVST3Node.cpp
  ${PROJECT_SOURCE_DIR}/fxrack/HostedVST3NodeCreation.cpp
  ${PROJECT_SOURCE_DIR}/fxrack/HostedEditorWindow.cpp
  ${PROJECT_SOURCE_DIR}/platform/PluginRunLoop.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/fxrack/asan/HeadlessEditorHostWindow.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/fxrack/asan/Vst3ViewIids.cpp
  ${BRIMZA_VST3_SDK_DIR}/pluginterfaces/base/funknown.cpp
  ${BRIMZA_VST3_SDK_DIR}/pluginterfaces/base/coreiids.cpp
  ${BRIMZA_VST3_SDK_DIR}/public.sdk/source/vst/vstinitiids.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/TestMain.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/TestEnvironment.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/Vst3Probe.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/fxrack/Vst3HostingTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/fxrack/HostedVST3NodeTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/fxrack/HostedEditorWindowTest.cpp)
target_include_directories(brimza_host_asan_tests PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(brimza_host_asan_tests PRIVATE
  JUCE_STANDALONE_APPLICATION=1
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_USE_CURL=0
  JUCE_WEB_BROWSER=0
  ${BRIMZA_VST3_PROBE_DEFINITIONS})
# -O1 and line tables only: enough for the sanitizer's reports with file and
# line, and a third of the compile time of the framework's optimised flags.
target_compile_options(brimza_host_asan_tests PRIVATE -fsanitize=address -fno-omit-frame-pointer -O1 -g1)
target_link_options(brimza_host_asan_tests PRIVATE -fsanitize=address)
target_link_libraries(brimza_host_asan_tests PRIVATE
  juce::juce_audio_basics
  juce::juce_events
  juce::juce_vst3_headers
  GTest::gtest
  brimza_vst3_probe_log
  ${CMAKE_DL_LIBS})
add_dependencies(brimza_host_asan_tests brimza_vst3_probe brimza_vst3_probe_empty)
add_dependencies(brimza_tests_all brimza_host_asan_tests)

gtest_discover_tests(brimza_host_asan_tests
  TEST_PREFIX "asan."
  DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 300 LABELS asan)
