/*
 * Defines ORVO_API for symbol visibility and the extern "C" wrappers the public headers use.
 */
#ifndef ORVOPDF_EXPORT_H
#define ORVOPDF_EXPORT_H

#if defined(ORVOPDF_BUILDING)
/* Only the library's own build marks symbols visible; callers get an empty ORVO_API. */
#define ORVO_API __attribute__((visibility("default")))
#else
#define ORVO_API
#endif

#ifdef __cplusplus
/* Under C++ the declarations keep C linkage, so exported names are not mangled. */
#define ORVO_EXTERN_C_BEGIN extern "C" {
#define ORVO_EXTERN_C_END }
#else
#define ORVO_EXTERN_C_BEGIN
#define ORVO_EXTERN_C_END
#endif

#endif
