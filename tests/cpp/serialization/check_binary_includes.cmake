# Fails when a source of the project includes cereal's binary archive header itself.
file(GLOB_RECURSE sources
  ${ROOT}/include/*.hpp ${ROOT}/include/*.h ${ROOT}/src/*.cpp ${ROOT}/src/*.hpp ${ROOT}/python/*.cpp ${ROOT}/python/*.hpp
  ${ROOT}/framework/*.hpp ${ROOT}/framework/*.cpp ${ROOT}/tests/*.cpp ${ROOT}/tests/*.hpp
  ${ROOT}/bench/*.cpp ${ROOT}/examples/*.cpp)
set(offenders "")
foreach(source IN LISTS sources)
  if(source MATCHES "serialization/archives\\.hpp$" OR source MATCHES "serialization/include_order_fixture\\.cpp$")
    continue()
  endif()
  file(STRINGS ${source} lines REGEX "#[ \t]*include[ \t]*[<\"]cereal/archives/binary\\.hpp[>\"]")
  if(lines)
    list(APPEND offenders ${source})
  endif()
endforeach()
if(offenders)
  message(FATAL_ERROR "include tavrel/serialization/archives.hpp instead of cereal/archives/binary.hpp in: ${offenders}")
endif()
