# At ctest time (tests/wine/CMakeLists.txt): the i686 renderer tests pass when
# the fast paths that ran are exactly those this CPU offers (the program takes
# the best of them), and the program ended with exit code 0, which its emulator
# (wine_session.py) reports otherwise: a pass pattern stands in for the exit
# code in ctest.
file(READ /proc/cpuinfo cpuinfo)
if(cpuinfo MATCHES "[^A-Za-z0-9_]avx2[^A-Za-z0-9_]")
  set(fast "sse2 avx2")
  set(pinned "scalar sse2 avx2")
else()
  set(fast "sse2, not: avx2")
  set(pinned "scalar sse2")
endif()
set(ended "wine_session: the program ended with exit code")
set_tests_properties(fast_renderers_test PROPERTIES PASS_REGULAR_EXPRESSION "\nfast paths on this CPU: ${fast}\r?\n"
                                                    FAIL_REGULAR_EXPRESSION "${ended}")
set_tests_properties(pinned_frames_test PROPERTIES
                     PASS_REGULAR_EXPRESSION "\npinned frames drawn on the paths: ${pinned}\r?\n"
                     FAIL_REGULAR_EXPRESSION "${ended}")
