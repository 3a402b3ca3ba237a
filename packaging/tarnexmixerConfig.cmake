# The TARNEX mixer SDK for CMake hosts:
#   find_package(tarnexmixer CONFIG REQUIRED)
#   target_link_libraries(host PRIVATE tarnexmixer::tarnexmixer)   # the header's folder
#   $<TARGET_FILE:tarnexmixer::tarnexmixer>                         # the DLL to copy beside host
# The DLL is the host's architecture's (bin/x64 or bin/x86). tarnexmixer_MANIFEST is its
# side-by-side manifest, for hosts that create the filter without registration.
if(NOT WIN32)
  set(tarnexmixer_FOUND FALSE)
  set(tarnexmixer_NOT_FOUND_MESSAGE "tarnexmixer.dll is a Windows DLL: build the host for Windows")
  return()
endif()

get_filename_component(_tarnexmixer_root "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_tarnexmixer_arch x64)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_tarnexmixer_arch x86)
else()
  set(tarnexmixer_FOUND FALSE)
  set(tarnexmixer_NOT_FOUND_MESSAGE "no C or C++ compiler is enabled to tell the architecture")
  return()
endif()
# MinGW's linker takes the .dll.a, the vendor's the .lib.
if(MSVC)
  set(_tarnexmixer_implib "${_tarnexmixer_root}/lib/${_tarnexmixer_arch}/tarnexmixer.lib")
else()
  set(_tarnexmixer_implib "${_tarnexmixer_root}/lib/${_tarnexmixer_arch}/libtarnexmixer.dll.a")
endif()

if(NOT TARGET tarnexmixer::tarnexmixer)
  add_library(tarnexmixer::tarnexmixer SHARED IMPORTED)
  set_target_properties(tarnexmixer::tarnexmixer PROPERTIES
    IMPORTED_LOCATION "${_tarnexmixer_root}/bin/${_tarnexmixer_arch}/tarnexmixer.dll"
    IMPORTED_IMPLIB "${_tarnexmixer_implib}"
    INTERFACE_INCLUDE_DIRECTORIES "${_tarnexmixer_root}/include")
endif()
set(tarnexmixer_MANIFEST "${_tarnexmixer_root}/bin/${_tarnexmixer_arch}/tarnexmixer.sxs.manifest")

unset(_tarnexmixer_root)
unset(_tarnexmixer_arch)
unset(_tarnexmixer_implib)
