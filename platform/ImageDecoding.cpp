#include "platform/ImageDecoding.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace brimza::platform
{
namespace
{
// Larger pictures are refused rather than allocated from a header's word.
constexpr png_uint_32 maximumSide = 8192;

bool isPng (const void* data, size_t size)
{
    return size >= 8 && png_sig_cmp (static_cast<png_const_bytep> (data), 0, 8) == 0;
}

juce::Image decodePng (const void* data, size_t size)
{
    png_image png;
    std::memset (&png, 0, sizeof (png));
    png.version = PNG_IMAGE_VERSION;

    // The simplified interface recovers from every decoding error by itself
    // and reports it through its result.
    if (png_image_begin_read_from_memory (&png, data, size) == 0)
        return {};

    if (png.width == 0 || png.height == 0 || png.width > maximumSide || png.height > maximumSide)
    {
        png_image_free (&png);
        return {};
    }

    png.format = PNG_FORMAT_BGRA; // the byte order of the framework's ARGB pixels here
    const auto stride = (png_int_32) PNG_IMAGE_ROW_STRIDE (png);
    std::vector<png_byte> pixels (PNG_IMAGE_SIZE (png));
    if (png_image_finish_read (&png, nullptr, pixels.data(), stride, nullptr) == 0)
        return {}; // finish_read frees the image on failure

    juce::Image image (juce::Image::ARGB, (int) png.width, (int) png.height, false);
    const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < (int) png.height; ++y)
    {
        const auto* row = pixels.data() + (size_t) y * (size_t) stride;
        for (int x = 0; x < (int) png.width; ++x)
        {
            const auto* p = row + (size_t) x * 4;
            juce::PixelARGB pixel (p[3], p[2], p[1], p[0]);
            pixel.premultiply();
            *reinterpret_cast<juce::PixelARGB*> (bitmap.getPixelPointer (x, y)) = pixel;
        }
    }
    return image;
}
bool isJpeg (const void* data, size_t size)
{
    const auto* p = static_cast<const unsigned char*> (data);
    return size >= 3 && p[0] == 0xff && p[1] == 0xd8 && p[2] == 0xff;
}

// The library calls error_exit on any damage and must not return from it.
struct JpegErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf recovery;
};

void jpegErrorExit (j_common_ptr info)
{
    std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->recovery, 1);
}

void jpegSilent (j_common_ptr) {}

juce::Image decodeJpeg (const void* data, size_t size)
{
    jpeg_decompress_struct jpeg {};
    JpegErrors errors {};
    jpeg.err = jpeg_std_error (&errors.manager);
    errors.manager.error_exit = jpegErrorExit;
    errors.manager.output_message = jpegSilent;

    // Everything with a destructor lives outside the protected part, and only
    // library calls run inside it, so a jump out of the library skips nothing.
    std::vector<JSAMPLE> pixels;
    volatile bool decoded = false;
    volatile JDIMENSION width = 0, height = 0;

    if (setjmp (errors.recovery) == 0)
    {
        jpeg_create_decompress (&jpeg);
        jpeg_mem_src (&jpeg, static_cast<const unsigned char*> (data), (unsigned long) size);
        jpeg_read_header (&jpeg, TRUE);
        jpeg.out_color_space = JCS_RGB;
        jpeg_calc_output_dimensions (&jpeg);

        if (jpeg.output_width > 0 && jpeg.output_height > 0 && jpeg.output_width <= maximumSide
            && jpeg.output_height <= maximumSide && jpeg.output_components == 3)
        {
            width = jpeg.output_width;
            height = jpeg.output_height;
            pixels.resize ((size_t) width * (size_t) height * 3);
            jpeg_start_decompress (&jpeg);
            while (jpeg.output_scanline < jpeg.output_height)
            {
                JSAMPROW row = pixels.data() + (size_t) jpeg.output_scanline * (size_t) width * 3;
                if (jpeg_read_scanlines (&jpeg, &row, 1) != 1)
                    break;
            }
            decoded = jpeg.output_scanline == jpeg.output_height;
            jpeg_finish_decompress (&jpeg);
        }
    }

    jpeg_destroy_decompress (&jpeg);
    if (! decoded)
        return {};

    juce::Image image (juce::Image::RGB, (int) width, (int) height, false);
    const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < (int) height; ++y)
        for (int x = 0; x < (int) width; ++x)
        {
            const auto* p = pixels.data() + ((size_t) y * (size_t) width + (size_t) x) * 3;
            reinterpret_cast<juce::PixelRGB*> (bitmap.getPixelPointer (x, y))->setARGB (0xff, p[0], p[1], p[2]);
        }
    return image;
}
} // namespace

juce::Image decodeImage (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    if (isPng (data, size))
        return decodePng (data, size);
    if (isJpeg (data, size))
        return decodeJpeg (data, size);

    // Nothing else is handed to the framework's loaders: they take anything
    // close to a PNG signature to libpng without error recovery (a crash), and
    // their GIF reader overflows its buffers on damaged data and allocates
    // whatever a header's dimensions ask for.
    return {};
}
} // namespace brimza::platform
