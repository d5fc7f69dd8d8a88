# The loaded-graph benchmark builds and writes its graphs with the crafted-archive generator's own
# functions.
target_include_directories(bench_loaded_graph PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
