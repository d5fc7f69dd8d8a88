# The database benchmark: the element records of python3-periodictable's data files (synthetic
# records of the same counts where the package is absent), and xraylib's figures beside ours
# (left out where libxrl-dev is absent).
tavrel_bench_scattering_references(bench_database_queries)
