# The scattering-factor benchmark: the iron table of python3-periodictable (a synthetic table
# where it is absent), and xraylib's figures beside ours (left out where libxrl-dev is absent).
tavrel_bench_scattering_references(bench_scattering_factor)
