# The warnings every unit is built with, and the one false report set aside
# for the whole build rather than file by file (a pragma in a source of a
# unity batch also silences the sources after it).
add_compile_options(-Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 pairs the coroutine frames' own operator delete (Asio's frame
  # allocator) with a global allocation once the frame functions are inlined
  # and reports them as mismatched.
  add_compile_options(-Wno-mismatched-new-delete)
endif()
