#pragma once

// The engine is compiled with hidden visibility; only what carries this mark
// leaves libVantrel (the flat C functions and vxCreateEffectEngine).
#if defined(__GNUC__)
#define VANTREL_EXPORT __attribute__((visibility("default")))
#else
#define VANTREL_EXPORT
#endif

#ifdef __cplusplus
#define VANTREL_EXTERN_C extern "C"
#else
#define VANTREL_EXTERN_C
#endif

#define VANTREL_API VANTREL_EXTERN_C VANTREL_EXPORT
