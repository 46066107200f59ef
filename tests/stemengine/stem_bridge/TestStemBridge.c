/* A stand-in for the stem engine library. It exports the separation entry
   point and, depending on how it was compiled (BRIDGE_MODE), writes four short
   stems or fails in one of the ways a real library can. It checks the
   arguments it is given as the real library would rely on them, so a wrong
   argument order or an unzeroed buffer fails the call.

   Every stem is a 3 s, 44.1 kHz stereo 16-bit square wave whose peak tells the
   stem apart: vocals 0.2, drums 0.4, bass 0.6, other 0.8.

   When BRIMZA_TEST_STEM_BRIDGE_LOG names a file, each call appends one line to
   it: model path, song path and output folder, separated by '|'. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__ ((visibility ("default")))

#define MODE_OK 0
#define MODE_FAIL_WITH_MESSAGE 1
#define MODE_FAIL_SILENTLY 2
#define MODE_LEAVE_ONE_OUT 3
#define MODE_NO_ENTRY_POINT 4

#ifndef BRIDGE_MODE
#define BRIDGE_MODE MODE_OK
#endif

static void put16 (FILE* f, unsigned v)
{
    fputc ((int) (v & 0xff), f);
    fputc ((int) ((v >> 8) & 0xff), f);
}

static void put32 (FILE* f, uint32_t v)
{
    put16 (f, v & 0xffff);
    put16 (f, v >> 16);
}

static int writeStem (const char* folder, const char* name, double peak)
{
    char path[4096];
    snprintf (path, sizeof (path), "%s/%s", folder, name);
    FILE* f = fopen (path, "wb");
    if (f == NULL)
        return 0;

    const uint32_t rate = 44100, frames = 3 * 44100, channels = 2;
    const uint32_t dataBytes = frames * channels * 2;
    fwrite ("RIFF", 1, 4, f);
    put32 (f, 36 + dataBytes);
    fwrite ("WAVEfmt ", 1, 8, f);
    put32 (f, 16);
    put16 (f, 1); /* PCM */
    put16 (f, channels);
    put32 (f, rate);
    put32 (f, rate * channels * 2);
    put16 (f, channels * 2);
    put16 (f, 16);
    fwrite ("data", 1, 4, f);
    put32 (f, dataBytes);

    const int16_t high = (int16_t) (peak * 32767.0 + 0.5);
    for (uint32_t i = 0; i < frames; ++i)
    {
        const int16_t v = ((i / 100) % 2 == 0) ? high : (int16_t) -high;
        for (uint32_t c = 0; c < channels; ++c)
            put16 (f, (uint16_t) v);
    }
    return fclose (f) == 0;
}

static int readable (const char* path)
{
    FILE* f = fopen (path, "rb");
    if (f == NULL)
        return 0;
    fclose (f);
    return 1;
}

static int32_t separate (const char* model, const char* song, const char* outputFolder, char* error,
                         int32_t errorSize)
{
    const char* log = getenv ("BRIMZA_TEST_STEM_BRIDGE_LOG");
    if (log != NULL && *log != 0)
    {
        FILE* f = fopen (log, "a");
        if (f != NULL)
        {
            fprintf (f, "%s|%s|%s\n", model, song, outputFolder);
            fclose (f);
        }
    }

    if (errorSize != 4096)
        return 90;
    for (int32_t i = 0; i < errorSize; ++i)
        if (error[i] != 0)
            return 91;
    if (! readable (model))
    {
        snprintf (error, (size_t) errorSize, "model not readable: %s", model);
        return 92;
    }
    if (! readable (song))
    {
        snprintf (error, (size_t) errorSize, "song not readable: %s", song);
        return 93;
    }

#if BRIDGE_MODE == MODE_FAIL_WITH_MESSAGE
    snprintf (error, (size_t) errorSize, "  \tThe separation model ran out of memory.\n");
    return 7;
#elif BRIDGE_MODE == MODE_FAIL_SILENTLY
    return 3;
#else
    static const char* const names[] = { "vocals.wav", "drums.wav", "bass.wav", "other.wav" };
    const int count = BRIDGE_MODE == MODE_LEAVE_ONE_OUT ? 3 : 4;
    for (int i = 0; i < count; ++i)
    {
        if (! writeStem (outputFolder, names[i], 0.2 * (i + 1)))
        {
            snprintf (error, (size_t) errorSize, "could not write %s into %s", names[i], outputFolder);
            return 94;
        }
    }
    return 0;
#endif
}

#if BRIDGE_MODE == MODE_NO_ENTRY_POINT
EXPORT int32_t brimza_stem_separate_v1 (const char* model, const char* song, const char* outputFolder, char* error,
                                        int32_t errorSize)
#else
EXPORT int32_t brimza_stem_separate_v2 (const char* model, const char* song, const char* outputFolder, char* error,
                                        int32_t errorSize)
#endif
{
    return separate (model, song, outputFolder, error, errorSize);
}
