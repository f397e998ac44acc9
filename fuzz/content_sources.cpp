// Feeds arbitrary text to the content tool's readers of its sources: the AI
// model's Lua blocks and the bitmap font's rows, then draws what a good font
// read. Input: the source's bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "tools/tvqcontent/ContentBuilder.h"
#include "tools/tvqcontent/FontSource.h"

TVX_FUZZ_TARGET(content_sources) {
    if (size > (1u << 20)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<TvqContent::ContentBuilder::Body> bodies;
    std::string error;
    TvqContent::ContentBuilder::ParseModelSource(text, "M", bodies, error);
    TvqContent::FontSource font;
    if (font.Parse(text, error)) font.DrawImage();
    return 0;
}
