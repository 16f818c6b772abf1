# Hardening builds, each in a build folder of its own:
#   -DPLV_SANITIZE=ON  every target built with AddressSanitizer and UndefinedBehaviorSanitizer
#                      (the continuous integration builds and runs the GUI-free cores and their
#                      tests this way: ctest -L core);
#   -DPLV_FUZZ=ON      with clang: the fuzz targets of tests/fuzz also as libFuzzer binaries
#                      (<name>_fuzzer); the cores are built with the fuzzer's coverage hooks.
# Any report ends the program at once, so a test that passes had none.
if(PLV_SANITIZE OR PLV_FUZZ)
  set(PLV_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                         -fno-omit-frame-pointer)
  add_compile_options(${PLV_SANITIZE_FLAGS})
  add_link_options(-fsanitize=address,undefined)
  # The instrumented code makes gcc's flow warnings (array bounds, string overflow) report what
  # is not there; they stay errors in the normal build, where they are meaningful.
  list(APPEND PLV_WARNINGS -Wno-error)
endif()
if(PLV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "PLV_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  # The project is held to gcc's warnings; clang's own ones are shown but do not stop a fuzz build.
  list(REMOVE_ITEM PLV_WARNINGS -Werror)
endif()
