# Late imports: a shared library calls the functions of some libraries it
# does not link; the first call (or winbase::BindLazyImportsInBackground)
# opens them with dlopen and binds every trampoline. The program then starts
# without mapping them. Needs x86-64 trampolines; elsewhere the libraries are
# simply linked.
#   talvenor_lazy_imports(<shared target> OBJECTS <object library>
#                         LIBRARIES <full paths of the libraries>)
set(TALVENOR_LAZY_IMPORTS_GEN ${CMAKE_CURRENT_LIST_DIR}/LazyImportsGen.cmake)
set(TALVENOR_LAZY_BINDER ${CMAKE_CURRENT_LIST_DIR}/../platform/base/lazy/lazy_binder.cpp)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  enable_language(ASM)
  set(TALVENOR_LAZY_IMPORTS_SUPPORTED ON)
else()
  set(TALVENOR_LAZY_IMPORTS_SUPPORTED OFF)
endif()

function(talvenor_lazy_imports target)
  cmake_parse_arguments(LAZY "" "OBJECTS" "LIBRARIES" ${ARGN})
  if(NOT TALVENOR_LAZY_IMPORTS_SUPPORTED)
    target_link_libraries(${target} PRIVATE ${LAZY_LIBRARIES})
    return()
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_lazy_imports.S)
  string(JOIN "|" libs ${LAZY_LIBRARIES})
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOBJDUMP=${CMAKE_OBJDUMP}
            "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:${LAZY_OBJECTS}>,|>" "-DLIBRARIES=${libs}"
            -DPREFIX=talvenor_lazy -DOUT=${out} -P ${TALVENOR_LAZY_IMPORTS_GEN}
    DEPENDS $<TARGET_OBJECTS:${LAZY_OBJECTS}> ${TALVENOR_LAZY_IMPORTS_GEN}
    COMMENT "Late imports of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out} ${TALVENOR_LAZY_BINDER})
  # The binder registers itself with winbase, which may be the target itself.
  if(NOT target STREQUAL "winbase")
    target_link_libraries(${target} PRIVATE winbase)
  endif()
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
endfunction()
