// tvximage: runs the engine's image decoders and encoders from the command line,
// for checking them against other tools and for looking at texture files.
//
//   tvximage header  <tga|jpg|dds|pvr> <file>                 prints "width height bpp"
//   tvximage headerfile <tga|jpg|dds|ddz|pvr> <name> [pack.qvk]
//        the same through the readers that take a name, which find the file
//        through the engine's file stream; with a pack, the pack is registered
//        first, so a name inside it is found there (prints "width height", and
//        the bpp for tga and pvr)
//   tvximage decode  <tga|bmp|jpg|dds|pvr> <file> <w> <h> <bpp> <out.raw>
//   tvximage prefixes <tga|bmp|jpg|dds|pvr> <file> <w> <h> <bpp>
//        decodes every proper prefix of the file; prints how many were accepted
//   tvximage encode  <tga|tgarle|bmp|ppm|jpg> <in.raw> <w> <h> <bpp> <out> [quality]
//
// Raw files are tightly packed pixels in the decoder's or encoder's layout.
// Exit status: 0 on success, 1 when a file cannot be read or written or the
// engine refuses it (not an image of that format: one line on stderr), 2 on
// a usage error; --help prints the usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"
#include "tools/common/ToolConsole.h"

using namespace Tarvex::EngineCore;

namespace {

using Decoder = bool (*)(const uint8_t*, uint32_t, uint32_t, uint32_t, uint8_t*);

Decoder FindDecoder(const std::string& format) {
    if (format == "tga") return ImageUtils::DecompressTGA;
    if (format == "bmp") return ImageUtils::DecompressBMP;
    if (format == "jpg") return ImageUtils::DecompressJPG;
    if (format == "dds") return ImageUtils::DecompressDDS;
    if (format == "pvr") return ImageUtils::DecompressPVR;
    return nullptr;
}

bool ReadFile(const char* path, std::vector<uint8_t>& out) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
    std::fclose(f);
    return true;
}

bool WriteFile(const char* path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

const char kUsage[] =
    "usage: tvximage header FORMAT FILE\n"
    "       tvximage headerfile FORMAT NAME [PACK.qvk]\n"
    "       tvximage decode FORMAT FILE W H BPP OUT.raw\n"
    "       tvximage prefixes FORMAT FILE W H BPP\n"
    "       tvximage encode FORMAT IN.raw W H BPP OUT [QUALITY]\n"
    "\n"
    "  header      prints \"width height bpp\" of an image file (FORMAT tga, jpg, dds or pvr)\n"
    "  headerfile  the same through the engine's readers by name (tga, jpg, dds, ddz or pvr),\n"
    "              looking in PACK.qvk first when given; prints \"width height\" (and bpp for tga, pvr)\n"
    "  decode      decodes FILE (tga, bmp, jpg, dds or pvr) of W x H pixels of BPP bytes into\n"
    "              OUT.raw, tightly packed pixels\n"
    "  prefixes    decodes every proper prefix of FILE; prints how many were accepted\n"
    "  encode      writes the raw pixels of IN.raw as OUT (tga, tgarle, bmp, ppm or jpg);\n"
    "              QUALITY is jpg's, 1 to 100 (default 90)\n"
    "\n"
    "W, H, BPP and QUALITY are whole numbers.\n"
    "\n"
    "Example: tvximage decode tga Crate.tga 64 64 4 crate.raw\n";

TvqTools::ToolConsole gConsole("tvximage", kUsage);

int Usage() { return gConsole.UsageError(); }

void Quiet(int32_t, const char*) {}

int NotAnImage(const std::string& format, const char* path) {
    return gConsole.Fail("'" + std::string(path) + "' is not a " + format + " image it can read");
}

int Header(const std::string& format, const std::vector<uint8_t>& file, const char* path) {
    uint32_t w = 0, h = 0, bpp = 3;
    const uint32_t size = uint32_t(file.size());
    bool ok = false;
    if (format == "tga") ok = ImageUtils::ReadHeaderInfosTGA(file.data(), size, w, h, bpp);
    if (format == "jpg") ok = ImageUtils::ReadHeaderInfosJPG(file.data(), size, w, h);
    if (format == "dds") ok = ImageUtils::ReadHeaderInfosDDS(file.data(), size, w, h, bpp);
    if (format == "pvr") ok = ImageUtils::ReadHeaderInfosPVR(file.data(), size, w, h, bpp);
    else if (format != "tga" && format != "jpg" && format != "dds") return Usage();
    if (!ok) return NotAnImage(format, path);
    std::printf("%u %u %u\n", w, h, bpp);
    return 0;
}

// The readers that take a name, with the file layer of a program without the
// kernel: no work path, and a file manager only when a pack is given.
int HeaderByName(const std::string& format, const char* name, const char* packPath) {
    FileManager manager;  // outlives the services that point to it
    StandaloneFileServices services;
    if (packPath) {
        PakFile* pack = TVX_NEW(PakFile, kMemTagDefault);
        if (!manager.IsValid() || !pack || !pack->LoadPakFile(String(packPath), false)) {
            if (pack) TVX_DELETE(pack);
            return gConsole.Fail(std::string("cannot read pack '") + packPath + "'");
        }
        pack->SetUsePakSystem(true);
        manager.AddPakFile(pack);  // deleted with the manager
        services.SetFileManager(&manager);
    }
    uint32_t w = 0, h = 0, bpp = 0;
    bool ok = false, withBpp = false;
    if (format == "tga") ok = withBpp = ImageUtils::ReadHeaderInfosTGA(name, w, h, bpp);
    else if (format == "pvr") ok = withBpp = ImageUtils::ReadHeaderInfosPVR(name, w, h, bpp);
    else if (format == "jpg") ok = ImageUtils::ReadHeaderInfosJPG(name, w, h);
    else if (format == "dds") ok = ImageUtils::ReadHeaderInfosDDS(name, w, h, bpp);
    else if (format == "ddz") ok = ImageUtils::ReadHeaderInfosDDZ(name, w, h, bpp);
    else return Usage();
    if (!ok) return gConsole.Fail("'" + std::string(name) + "' is not a " + format + " image it can find and read");
    if (withBpp)
        std::printf("%u %u %u\n", w, h, bpp);
    else
        std::printf("%u %u\n", w, h);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Log::Init();
    if (TvqTools::ToolConsole::AsksForHelp(argc, argv)) return gConsole.Help();
    gConsole.RouteLog(false);
    if (argc < 4) return Usage();
    const std::string command = argv[1], format = argv[2];
    if (command == "headerfile") return HeaderByName(format, argv[3], argc > 4 ? argv[4] : nullptr);
    // The writers save through file streams; a program without the kernel
    // gives the file layer its own owner (no work path, no file manager).
    StandaloneFileServices services;
    std::vector<uint8_t> file;
    if (command != "header" && command != "decode" && command != "prefixes" && command != "encode") return Usage();
    if (!ReadFile(argv[3], file)) return gConsole.FailWithErrno("cannot read", argv[3]);
    if (command == "header") return Header(format, file, argv[3]);
    if (argc < 7) return Usage();
    uint32_t w = 0, h = 0, bpp = 0;
    using TvqTools::ToolConsole;
    if (!ToolConsole::ReadWholeNumber(argv[4], w) || !ToolConsole::ReadWholeNumber(argv[5], h) ||
        !ToolConsole::ReadWholeNumber(argv[6], bpp))
        return gConsole.UsageError("W, H and BPP are whole numbers");
    const size_t pixels = size_t(w) * h * bpp;
    if (command == "decode" || command == "prefixes") {
        const Decoder decode = FindDecoder(format);
        if (!decode) return Usage();
        std::vector<uint8_t> out(pixels);
        if (command == "decode") {
            if (argc < 8) return Usage();
            if (!decode(file.data(), uint32_t(file.size()), w, h, out.data())) return NotAnImage(format, argv[3]);
            return WriteFile(argv[7], out.data(), out.size()) ? 0 : gConsole.FailWithErrno("cannot write", argv[7]);
        }
        // Every proper prefix, each in a heap block of exactly its size so that
        // the sanitizers see any read past it.
        Log::SetWarningCallback(Quiet);
        size_t accepted = 0;
        for (size_t n = 1; n < file.size(); ++n) {
            std::vector<uint8_t> prefix(file.begin(), file.begin() + n);
            if (decode(prefix.data(), uint32_t(n), w, h, out.data())) ++accepted;
        }
        std::printf("%zu\n", accepted);
        return 0;
    }
    if (command == "encode") {
        if (argc < 8) return Usage();
        if (file.size() < pixels)
            return gConsole.Fail("'" + std::string(argv[3]) + "' holds fewer bytes than W x H x BPP");
        const char* outPath = argv[7];
        const uint8_t quality = uint8_t(argc > 8 ? std::atoi(argv[8]) : 90);
        bool ok = false;
        if (format == "tga" || format == "tgarle") {
            ok = ImageUtils::WriteTGA(outPath, w, h, bpp, file.data(), format == "tgarle", false);
        } else if (format == "bmp") {
            ok = ImageUtils::WriteBMP(outPath, w, h, bpp, file.data());
        } else if (format == "ppm") {
            ok = ImageUtils::WritePPM(outPath, w, h, bpp, file.data());
        } else if (format == "jpg") {
            ok = ImageUtils::WriteJPG(outPath, w, h, bpp, file.data(), quality, false);
        } else {
            return Usage();
        }
        return ok ? 0 : gConsole.Fail("cannot write '" + std::string(outPath) + "'");
    }
    return Usage();
}
