// Instantiations that the device-code header must refuse at compile time; each test compiles
// this file with one of the REJECT_ macros defined and expects the compiler's refusal.
#define __device__
#include "gpu_integration.cuh"

namespace {
struct one {
    double operator()(double) const { return 1.0; }
    double operator()(const double*) const { return 1.0; }
};
const double table[8] = {};
}  // namespace

double instantiate() {
    double error = 0.0;
    double absolute = 0.0;
    const double point[1] = {0.0};
    (void)error;
    (void)absolute;
    (void)point;
#if defined(REJECT_EVEN_FILON_COS)
    return tavrel_gpu::dev_filon_cos<one, 10>(one{}, 0.0, 1.0, 2.0);
#elif defined(REJECT_EVEN_FILON_SIN)
    return tavrel_gpu::dev_filon_sin<one, 4>(one{}, 0.0, 1.0, 2.0);
#elif defined(REJECT_ONE_POINT_FILON)
    return tavrel_gpu::dev_filon_cos<one, 1>(one{}, 0.0, 1.0, 2.0);
#elif defined(REJECT_BOX_OVERFLOW)
    return tavrel_gpu::dev_gkq_nd<one, 8, 8>(one{}, point, point, table, table, table, 7, error, absolute);
#elif defined(REJECT_ADAPTIVE_BOX_OVERFLOW)
    return tavrel_gpu::dev_amgkq_nd<one, 31, 7>(one{}, point, point, 0.0, 1e-6, 10, table, table, table, 30);
#else
    return tavrel_gpu::dev_filon_cos<one, 11>(one{}, 0.0, 1.0, 2.0) +
           tavrel_gpu::dev_gkq_nd<one, 8, 7>(one{}, point, point, table, table, table, 7, error, absolute);
#endif
}
