// libFuzzer target: bytes decoded as a PNG picture, as the game decodes its
// embedded sprite sheet and logo, then drawn. Bytes that are no readable PNG
// must end in the loader's exception, never in a crash or a hang.
#include <cstdint>
#include <span>
#include <stdexcept>

#include "platform/render/render.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static plat::Renderer screen;
    try {
        const plat::Image image = screen.loadpng(std::span(data, size));
        if (image.pixels.size() != std::size_t(image.width) * std::size_t(image.height))
            __builtin_trap();
        screen.drawimage(image, 320, 240);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
