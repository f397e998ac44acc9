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
// Exit status: 0 on success, 1 when the engine refuses, 2 on bad usage.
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

int Usage() {
    std::fprintf(stderr, "usage: see the head of tools/tvximage/main.cpp\n");
    return 2;
}

void Quiet(int32_t, const char*) {}

int Header(const std::string& format, const std::vector<uint8_t>& file) {
    uint32_t w = 0, h = 0, bpp = 3;
    const uint32_t size = uint32_t(file.size());
    bool ok = false;
    if (format == "tga") ok = ImageUtils::ReadHeaderInfosTGA(file.data(), size, w, h, bpp);
    if (format == "jpg") ok = ImageUtils::ReadHeaderInfosJPG(file.data(), size, w, h);
    if (format == "dds") ok = ImageUtils::ReadHeaderInfosDDS(file.data(), size, w, h, bpp);
    if (format == "pvr") ok = ImageUtils::ReadHeaderInfosPVR(file.data(), size, w, h, bpp);
    if (!ok) return 1;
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
            std::fprintf(stderr, "cannot open the pack %s\n", packPath);
            return 2;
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
    if (!ok) return 1;
    if (withBpp)
        std::printf("%u %u %u\n", w, h, bpp);
    else
        std::printf("%u %u\n", w, h);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Log::Init();
    if (argc < 4) return Usage();
    const std::string command = argv[1], format = argv[2];
    if (command == "headerfile") return HeaderByName(format, argv[3], argc > 4 ? argv[4] : nullptr);
    // The writers save through file streams; a program without the kernel
    // gives the file layer its own owner (no work path, no file manager).
    StandaloneFileServices services;
    std::vector<uint8_t> file;
    if (!ReadFile(argv[3], file)) {
        std::fprintf(stderr, "cannot read %s\n", argv[3]);
        return 2;
    }
    if (command == "header") return Header(format, file);
    if (argc < 7) return Usage();
    const uint32_t w = uint32_t(std::strtoul(argv[4], nullptr, 10));
    const uint32_t h = uint32_t(std::strtoul(argv[5], nullptr, 10));
    const uint32_t bpp = uint32_t(std::strtoul(argv[6], nullptr, 10));
    const size_t pixels = size_t(w) * h * bpp;
    if (command == "decode" || command == "prefixes") {
        const Decoder decode = FindDecoder(format);
        if (!decode) return Usage();
        std::vector<uint8_t> out(pixels);
        if (command == "decode") {
            if (argc < 8) return Usage();
            if (!decode(file.data(), uint32_t(file.size()), w, h, out.data())) return 1;
            return WriteFile(argv[7], out.data(), out.size()) ? 0 : 2;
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
        if (argc < 8 || file.size() < pixels) return Usage();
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
        return ok ? 0 : 1;
    }
    return Usage();
}
