// PNG in and out through libpng. libpng reports errors by longjmp, which must
// never cross a C++ frame that owns anything: so each setjmp sits in a small
// function that owns nothing, and everything it works on (the libpng structs,
// the pixel rows, the file) belongs to its caller.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/render/render.h"

namespace plat {

namespace {

// The game's pictures are at most 637 pixels wide; anything far larger is a
// damaged or hostile file, refused before memory is spent on it.
constexpr png_uint_32 largestside = 4096;

// Where the bytes are, and what libpng said last, kept for the exception:
// its error, and the warning that often names the cause of it.
struct Reading {
    const unsigned char* data;
    size_t size;
    size_t at = 0;
    char error[200] = "";
    char warning[200] = "";
};

[[noreturn]] void onerror(png_structp png, png_const_charp message)
{
    auto* reading = static_cast<Reading*>(png_get_error_ptr(png));
    if (reading)
        std::snprintf(reading->error, sizeof reading->error, "%s", message);
    png_longjmp(png, 1);
}

void onwarning(png_structp png, png_const_charp message)
{
    auto* reading = static_cast<Reading*>(png_get_error_ptr(png));
    if (reading)
        std::snprintf(reading->warning, sizeof reading->warning, "%s", message);
}

void readbytes(png_structp png, png_bytep out, size_t count)
{
    auto* reading = static_cast<Reading*>(png_get_io_ptr(png));
    if (count > reading->size - reading->at)
        png_error(png, "the data ends early");
    std::copy_n(reading->data + reading->at, count, out);
    reading->at += count;
}

struct ReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadStructs() { png_destroy_read_struct(&png, &info, nullptr); }
};

// Reads the header and sets libpng to deliver 8-bit RGB whatever the file
// holds: palettes and grey expanded, 16 bits cut to 8, alpha dropped. Returns
// false after a libpng error.
bool readheader(png_structp png, png_infop info, png_uint_32& width, png_uint_32& height, int& passes)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_user_limits(png, largestside, largestside);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    return png_get_rowbytes(png, info) == size_t(width) * 3;
}

// Reads every pass of every row into `rgb`, sized by the caller.
bool readrows(png_structp png, png_infop info, unsigned char* rgb, png_uint_32 width, png_uint_32 height, int passes)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, rgb + size_t(y) * width * 3, nullptr);
    png_read_end(png, info);
    return true;
}

[[noreturn]] void fail(const Reading& reading)
{
    std::string why = reading.error[0] ? reading.error : "unsupported layout";
    if (reading.warning[0])
        why += std::string(" (") + reading.warning + ")";
    throw std::runtime_error("not a readable PNG: " + why);
}

struct WriteStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteStructs() { png_destroy_write_struct(&png, &info); }
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool writerows(png_structp png, png_infop info, std::FILE* file, const Renderer& renderer, unsigned char* row)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, screenwidth, screenheight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < screenheight; ++y) {
        for (int x = 0; x < screenwidth; ++x) {
            Pixel p = renderer.pixel(x, y);
            row[x * 3] = (p >> 16) & 0xff;
            row[x * 3 + 1] = (p >> 8) & 0xff;
            row[x * 3 + 2] = p & 0xff;
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

} // namespace

Image Renderer::loadpng(std::span<const unsigned char> bytes) const
{
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0)
        throw std::runtime_error("not a PNG: the signature is missing");
    Reading reading{bytes.data(), bytes.size()};
    ReadStructs structs;
    structs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, onerror, onwarning);
    if (structs.png)
        structs.info = png_create_info_struct(structs.png);
    if (!structs.info)
        throw std::runtime_error("PNG decoder: out of memory");
    png_set_read_fn(structs.png, &reading, readbytes);
    // No chunk holds more than the whole file. libpng only warns about a chunk
    // longer than the limit, then allocates and clears all of it (up to 2 GB
    // for a damaged length) before it finds the data missing; so its
    // "benign" errors stop the decoding.
    png_set_chunk_malloc_max(structs.png, bytes.size());
    png_set_benign_errors(structs.png, 0);

    png_uint_32 width = 0, height = 0;
    int passes = 0;
    if (!readheader(structs.png, structs.info, width, height, passes))
        fail(reading);
    std::vector<unsigned char> decoded(size_t(width) * height * 3);
    if (!readrows(structs.png, structs.info, decoded.data(), width, height, passes))
        fail(reading);

    Image image = createimage(int(width), int(height));
    for (png_uint_32 y = 0; y < height; ++y) {
        for (png_uint_32 x = 0; x < width; ++x) {
            const unsigned char* p = &decoded[(size_t(y) * width + x) * 3];
            image.set(0, int(x), int(y), rgb(p[0], p[1], p[2]));
        }
    }
    return image;
}

bool savepng(const Renderer& renderer, const char* path)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "wb"));
    if (!file)
        return false;
    WriteStructs structs;
    structs.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onerror, onwarning);
    if (structs.png)
        structs.info = png_create_info_struct(structs.png);
    if (!structs.info)
        return false;
    std::vector<unsigned char> row(size_t(screenwidth) * 3);
    if (!writerows(structs.png, structs.info, file.get(), renderer, row.data()))
        return false;
    return std::fclose(file.release()) == 0;
}

} // namespace plat
