// The AVX2 kernel built a second time for processors with AVX-512 (F, BW, VL,
// VBMI): the compiler then has 32 vector registers and the EVEX forms. One copy
// of the code; the generator picks this build only where the processor reports
// every one of those instructions.

#define MORVEL_VECTOR_KERNELS avx512Kernels
#define MORVEL_VECTOR_KERNELS_BUILT avx512KernelsBuilt
#include "fast_keystream_avx2.cpp"
