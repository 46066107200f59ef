/* The entry points of the stem engine library ("BrimzaStemBridge").

   brimza_stem_separate_v2 separates the song at `songPath` into
   "vocals.wav", "drums.wav", "bass.wav" and "other.wav" inside the existing
   folder `outputFolderPath`, at the song's rate and length. `modelPath` names
   the engine's settings file. The caller zeroes `errorBuffer`
   (`errorBufferSize` bytes, 4096); on failure the library leaves a
   NUL-terminated UTF-8 message there. Returns 0 on success.

   brimza_stem_separate_v2_observed does the same and calls `report` now and
   then with the fraction done (0..1) and `context`; a non-zero answer from
   `report` stops the separation, which then fails with a cancel message.
   Programs that do not know this entry point use the first one. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*brimza_stem_report_fn) (void* context, float fractionDone);

int32_t brimza_stem_separate_v2 (const char* modelPath, const char* songPath, const char* outputFolderPath,
                                 char* errorBuffer, int32_t errorBufferSize);

int32_t brimza_stem_separate_v2_observed (const char* modelPath, const char* songPath, const char* outputFolderPath,
                                          char* errorBuffer, int32_t errorBufferSize, brimza_stem_report_fn report,
                                          void* context);

#ifdef __cplusplus
}
#endif
