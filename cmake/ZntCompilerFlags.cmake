# Warnings and sanitizers for every target of the project.

add_compile_options(-Wall -Wextra -Wpedantic -Wno-unused-parameter)
if(ZNT_WERROR)
  add_compile_options(-Werror)
endif()

if(ZNT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)

  # Programs that are not ours (the stock lua5.3) load our sanitized modules in
  # end-to-end tests; they need the sanitizer runtimes preloaded.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE _asan OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libubsan.so
                  OUTPUT_VARIABLE _ubsan OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(ZNT_SANITIZER_PRELOAD "${_asan}:${_ubsan}")
else()
  set(ZNT_SANITIZER_PRELOAD "")
endif()
