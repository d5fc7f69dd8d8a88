# The Python-backed regressor's benchmark runs an embedded interpreter that imports the stand-in
# modules and the stand-in estimator from the build tree.
target_compile_definitions(bench_python_regressor PRIVATE TAVREL_BENCH_PYTHON_ROOT="${TAVREL_PYTHON_ROOT}")
add_dependencies(bench_python_regressor tavrel_framework_modules)
