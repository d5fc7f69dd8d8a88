// A stand-in for the CUDA runtime's two device queries, built in several variants so that the
// toolkit probe can be tested on a machine without (or with any) GPU.
extern "C" {

#ifndef FAKE_CUDART_WITHOUT_DEVICE_QUERY
__attribute__((visibility("default"))) int cudaGetDevice(int* device) {
#ifdef FAKE_CUDART_DEVICE_ERROR
    (void)device;
    return FAKE_CUDART_DEVICE_ERROR;
#else
    *device = 0;
    return 0;
#endif
}
#endif

#ifndef FAKE_CUDART_WITHOUT_ATTRIBUTE_QUERY
__attribute__((visibility("default"))) int cudaDeviceGetAttribute(int* value, int attribute, int device) {
    if (device != 0) return 101;
    if (attribute == 75) {
        *value = FAKE_CUDART_MAJOR;
        return 0;
    }
    if (attribute == 76) {
#ifdef FAKE_CUDART_MINOR_ERROR
        return FAKE_CUDART_MINOR_ERROR;
#else
        *value = FAKE_CUDART_MINOR;
        return 0;
#endif
    }
    return 1;
}
#endif
}
