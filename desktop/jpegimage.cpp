/*
 * Decodes JPEG bytes into an RGB QImage through libjpeg. The work is split in two because libjpeg
 * errors are handled by longjmp, which must not skip C++ destructors: decodeRaster uses plain C
 * data and returns a malloc'ed buffer or a message, and DecodeJpeg turns these into an image or an
 * exception.
 */
#include "desktop/jpegimage.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace lexaro::quorvia {

namespace {

struct ErrorManager {
    // Must stay the first member: onJpegError casts the library's pointer to it back to the whole
    // struct.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg's default would exit the process; come back to the caller instead.
extern "C" void onJpegError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

struct Raster {
    unsigned char* pixels = nullptr;  // RGB, width * 3 bytes a row
    JDIMENSION width = 0;
    JDIMENSION height = 0;
};

// Plain C-style frame between setjmp and longjmp: nothing here has a
// destructor, so the jump skips no clean-up.
bool decodeRaster(const unsigned char* data, unsigned long size, Raster* out, char* message) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    // Set after jpeg_std_error, which fills in every handler and would overwrite it.
    err.pub.error_exit = onJpegError;
    // Volatile because it changes after setjmp; an ordinary local could hold an indeterminate
    // value after the jump, and free needs the real one.
    unsigned char* volatile pixels = nullptr;
    if (setjmp(err.jump)) {
        std::strcpy(message, err.message);
        jpeg_destroy_decompress(&cinfo);
        std::free(pixels);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    // Goes between reading the header, which sets the default, and starting the decompression,
    // which applies it.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const std::size_t stride = static_cast<std::size_t>(cinfo.output_width) * 3;
    pixels = static_cast<unsigned char*>(std::malloc(stride * cinfo.output_height));
    if (!pixels) {
        std::strcpy(message, "Out of memory");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // jpeg_read_scanlines advances output_scanline, which both ends the loop and picks the row.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    out->pixels = pixels;
    out->width = cinfo.output_width;
    out->height = cinfo.output_height;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

QImage DecodeJpeg(const QByteArray& data) {
    if (data.isEmpty())
        throw std::runtime_error("JPEG error: empty picture data");
    Raster raster;
    char message[JMSG_LENGTH_MAX] = {};
    if (!decodeRaster(reinterpret_cast<const unsigned char*>(data.constData()),
                      static_cast<unsigned long>(data.size()), &raster, message))
        throw std::runtime_error(std::string("JPEG error: ") + message);
    QImage image(static_cast<int>(raster.width), static_cast<int>(raster.height),
                 QImage::Format_RGB888);
    // Rows are copied singly because QImage pads each to a multiple of 4 bytes: a width of 5 gives
    // 15 bytes here but 16 there.
    const std::size_t stride = static_cast<std::size_t>(raster.width) * 3;
    for (JDIMENSION y = 0; y < raster.height; ++y)
        std::memcpy(image.scanLine(static_cast<int>(y)), raster.pixels + stride * y, stride);
    std::free(raster.pixels);
    return image;
}

}  // namespace lexaro::quorvia
