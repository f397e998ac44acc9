// tvxstream: writes or reads a file stream from a list of typed values, so that
// scripts can check the stream's byte format from outside.
//
//   tvxstream write OUT [--text] ITEM...   writes the items, then OUT
//   tvxstream read  IN  [--text] TYPE...   reads the types, one line per value
//
// Items are TYPE:VALUE. Types: u8 char u16 i16 u32 i32 (decimal), f32 (decimal
// float), str (hex bytes), time (eight comma-separated numbers), vec2, vec3 and
// quat (comma-separated floats), wave (type,byte,short,base,amplitude,phase,
// frequency), raw (hex bytes;
// read as raw:COUNT), zblock (hex bytes, compressed; read as zblock:COUNT), and
// "{" / "}" to begin and end a section. Read prints "TYPE VALUE" per value (hex
// for bytes, "%.9g" for floats, the body size for "{"), then "status ok" or
// "status error". Exit status: 0 on success, 1 when a file or an item cannot
// be read or written (one line on stderr), 2 on a usage error; --help prints
// the usage.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "tools/common/ToolConsole.h"

using namespace Tarvex::EngineCore;

namespace {

// Turns pairs of hex digits into bytes, so "48690a" gives 0x48, 0x69, 0x0a. An odd number of
// digits fails, while empty text succeeds with an empty vector, which lets "str:" stand for an
// empty string. On a bad digit the function returns with the pairs before it already in out, so
// callers should use out only after true.
bool ParseHex(const char* text, std::vector<uint8_t>& out) {
    out.clear();
    const size_t n = std::strlen(text);
    if (n % 2) return false;
    for (size_t i = 0; i < n; i += 2) {
        // strtoul needs a terminated string, so each pair is copied out with its own zero;
        // otherwise it would run on into the following digits.
        char byte[3] = {text[i], text[i + 1], 0};
        char* end;
        const unsigned long v = std::strtoul(byte, &end, 16);
        // For a pair such as "4g" strtoul stops at the "g", so end is not at the terminator and
        // the pair is rejected.
        if (*end) return false;
        out.push_back(uint8_t(v));
    }
    return true;
}

std::string Hex(const uint8_t* data, size_t n) {
    std::string out;
    // Room for two digits and the terminator that snprintf adds.
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", data[i]);
        out += two;
    }
    return out;
}

// Accepts a decimal number only when it fills the whole text: "12x" leaves end at the "x", and
// empty text leaves end at its start.
bool ParseLong(const char* text, long long& v) {
    // strtoll reports overflow through errno and doesn't reset it on success, so an older error
    // would otherwise make a good number fail.
    errno = 0;
    char* end;
    v = std::strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

// The adjacent literals join into one string. In the example, 48690a is "Hi" and a newline, given
// in hex because str values are bytes.
const char kUsage[] =
    "usage: tvxstream write OUT [--text] TYPE:VALUE...\n"
    "       tvxstream read IN [--text] TYPE...\n"
    "\n"
    "  write   writes the values, in order, as the engine's file stream does, then the file OUT\n"
    "  read    reads values of the types, in order, from IN; prints \"TYPE VALUE\" for each, then\n"
    "          \"position P size S\" and \"status ok\" or \"status error\"\n"
    "  --text  the stream's text form instead of its binary one\n"
    "\n"
    "Types and values:\n"
    "  u8 char u16 i16 u32 i32   whole numbers        f32          a decimal number\n"
    "  str                       hex bytes            time         eight numbers, comma-separated\n"
    "  vec2 vec3 quat            numbers, comma-separated\n"
    "  wave                      type,byte,short,base,amplitude,phase,frequency\n"
    "  raw zblock                hex bytes (zblock compressed); read as raw:COUNT, zblock:COUNT\n"
    "  { }                       begin and end a section\n"
    "\n"
    "Example: tvxstream write out.bin u32:7 str:48690a f32:1.5 && tvxstream read out.bin u32 str f32\n";

TvqTools::ToolConsole gConsole("tvxstream", kUsage);

int Usage() { return gConsole.UsageError(); }

// Reads `count` comma-separated numbers.
bool ParseList(const char* text, double* out, int count) {
    const char* p = text;
    for (int i = 0; i < count; ++i) {
        char* end;
        out[i] = std::strtod(p, &end);
        // A comma must follow each number but the last, and the end of the text must follow the
        // last. With count 2, "1,2" passes, while "1" and "1,2,3" both fail.
        if (end == p || (i + 1 < count ? *end != ',' : *end != '\0')) return false;
        p = end + 1;
    }
    return true;
}

// Parses one item and writes it to the stream. False means the text didn't parse, the type is
// unknown, or a section or compressed write failed. The << writes give no result here, so main
// asks the stream with HasError once the items are done.
bool WriteItem(File& f, const std::string& item) {
    // The section marks have no colon, so they must be handled before the search for one.
    if (item == "{") return f.BeginWriteSection();
    if (item == "}") return f.EndWriteSection();
    const size_t colon = item.find(':');
    if (colon == std::string::npos) return false;
    const std::string type = item.substr(0, colon);
    // Only the first colon splits the item. The pointer refers to the item's own characters and is
    // valid as long as the item is.
    const char* value = item.c_str() + colon + 1;
    long long n;
    std::vector<uint8_t> bytes;
    if (type == "f32") {
        char* end;
        const float v = std::strtof(value, &end);
        if (end == value || *end) return false;
        f << v;
    } else if (type == "str" || type == "raw" || type == "zblock") {
        if (!ParseHex(value, bytes)) return false;
        if (type == "str") {
            String s;
            // The length is passed explicitly because the decoded bytes may include zeros.
            s.AddData(uint32_t(bytes.size()), reinterpret_cast<const char*>(bytes.data()));
            f << s;
        } else if (type == "raw") {
            f.WriteBuffer(bytes.data(), 1, uint32_t(bytes.size()));
        } else {
            return f.WriteCompressedBuffer(bytes.data(), 1, uint32_t(bytes.size()));
        }
    } else if (type == "vec2" || type == "vec3" || type == "quat" || type == "wave") {
        // Seven is the longest list, the one for wave; the shorter types fill only the first two
        // to four places.
        double v[7];
        const int n = type == "vec2" ? 2 : type == "vec3" ? 3 : type == "quat" ? 4 : 7;
        if (!ParseList(value, v, n)) return false;
        if (type == "vec2") f << Vector2{float(v[0]), float(v[1])};
        if (type == "vec3") f << Vector3{float(v[0]), float(v[1]), float(v[2])};
        if (type == "quat") {
            Quaternion q;
            q.x = float(v[0]);
            q.y = float(v[1]);
            q.z = float(v[2]);
            q.w = float(v[3]);
            f << q;
        }
        if (type == "wave") {
            Wave w;
            // The whole-number fields come from the same list of doubles, so the casts drop a
            // fraction: 2.7 becomes 2.
            w.iType = uint8_t(v[0]);
            w.iSpare8 = uint8_t(v[1]);
            w.iSpare16 = uint16_t(v[2]);
            w.fBase = float(v[3]);
            w.fAmplitude = float(v[4]);
            w.fPhase = float(v[5]);
            w.fFrequency = float(v[6]);
            f << w;
        }
    } else if (type == "time") {
        FileUtils::FileTime t;
        // This order is the order of the numbers in the text, with the day of the week before the
        // day of the month. ReadItem prints the same order, so its output can be used as a value
        // again.
        uint16_t* fields[] = {&t.year, &t.month, &t.dayOfWeek, &t.day,
                              &t.hour, &t.minute, &t.second, &t.milliseconds};
        const char* p = value;
        for (uint16_t* field : fields) {
            char* end;
            *field = uint16_t(std::strtoul(p, &end, 10));
            // When the text ends early, strtoul finds no digits and end stays at p, so fewer than
            // eight numbers fail.
            if (end == p) return false;
            p = *end == ',' ? end + 1 : end;
        }
        f << t;
    } else {
        // A long long holds the full range of both u32 and i32, so one parser serves all the
        // integer types.
        if (!ParseLong(value, n)) return false;
        // The cast selects the stream's << overload, and so the type that is written; without it
        // each of these would be passed as a long long.
        if (type == "u8") f << uint8_t(n);
        else if (type == "char") f << char(n);
        else if (type == "u16") f << uint16_t(n);
        else if (type == "i16") f << int16_t(n);
        else if (type == "u32") f << uint32_t(n);
        else if (type == "i32") f << int32_t(n);
        else return false;
    }
    return true;
}

// Reads one value and prints it. False means an unknown type, a malformed count or a section call
// that failed. The >> reads aren't checked here; their errors show in the status line main prints
// at the end.
bool ReadItem(File& f, const std::string& item) {
    if (item == "{") {
        if (!f.BeginReadSection()) return false;
        // The size belongs to the current section, so it can be asked for only after the section
        // has begun.
        std::printf("{ %u\n", f.GetCurrentSectionSize());
        return true;
    }
    if (item == "}") {
        // Printed before the call, so the line appears even when ending the section fails.
        std::printf("}\n");
        return f.EndReadSection();
    }
    const size_t colon = item.find(':');
    // Without a colon, find gives npos and substr returns the whole item, so plain "u32" works.
    // The count then stays 0.
    const std::string type = item.substr(0, colon);
    long long count = 0;
    if (colon != std::string::npos && !ParseLong(item.c_str() + colon + 1, count)) return false;
    if (type == "u8") { uint8_t v; f >> v; std::printf("u8 %u\n", v); }
    else if (type == "char") { char v; f >> v; std::printf("char %d\n", int(v)); }
    else if (type == "u16") { uint16_t v; f >> v; std::printf("u16 %u\n", v); }
    else if (type == "i16") { int16_t v; f >> v; std::printf("i16 %d\n", v); }
    else if (type == "u32") { uint32_t v; f >> v; std::printf("u32 %u\n", v); }
    else if (type == "i32") { int32_t v; f >> v; std::printf("i32 %d\n", v); }
    else if (type == "f32") { float v; f >> v; std::printf("f32 %.9g\n", double(v)); }
    else if (type == "str") {
        String s;
        f >> s;
        // Hex keeps the value on one line even if it contains newlines or zero bytes.
        std::printf("str %s\n", Hex(reinterpret_cast<const uint8_t*>(s.GetBuffer()), s.GetCharCount()).c_str());
    } else if (type == "time") {
        FileUtils::FileTime t;
        f >> t;
        std::printf("time %u,%u,%u,%u,%u,%u,%u,%u\n", t.year, t.month, t.dayOfWeek, t.day, t.hour,
                    t.minute, t.second, t.milliseconds);
    } else if (type == "vec2") {
        Vector2 v;
        f >> v;
        std::printf("vec2 %.9g,%.9g\n", double(v.x), double(v.y));
    } else if (type == "vec3") {
        Vector3 v;
        f >> v;
        std::printf("vec3 %.9g,%.9g,%.9g\n", double(v.x), double(v.y), double(v.z));
    } else if (type == "quat") {
        Quaternion v;
        f >> v;
        std::printf("quat %.9g,%.9g,%.9g,%.9g\n", double(v.x), double(v.y), double(v.z), double(v.w));
    } else if (type == "wave") {
        Wave w;
        f >> w;
        std::printf("wave %u,%u,%u,%.9g,%.9g,%.9g,%.9g\n", w.iType, w.iSpare8, w.iSpare16,
                    double(w.fBase), double(w.fAmplitude), double(w.fPhase), double(w.fFrequency));
    } else if (type == "raw" || type == "zblock") {
        // The extra byte gives the vector storage even when the count is 0.
        std::vector<uint8_t> bytes(size_t(count) + 1);
        const bool ok = type == "raw" ? f.ReadBuffer(bytes.data(), 1, uint32_t(count))
                                      : f.ReadCompressedBuffer(bytes.data(), 1, uint32_t(count));
        // A failed read prints "-" and still returns true, so the remaining types are tried.
        std::printf("%s %s\n", type.c_str(), ok ? Hex(bytes.data(), size_t(count)).c_str() : "-");
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before the argument count check, since --help alone has fewer arguments than a command
    // needs.
    if (TvqTools::ToolConsole::AsksForHelp(argc, argv)) return gConsole.Help();
    gConsole.RouteLog(false);
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    const char* path = argv[2];
    int first = 3;
    bool binary = true;
    // The option is recognized only directly after the path; further on it would be taken as an
    // item and rejected.
    if (argc > 3 && std::strcmp(argv[3], "--text") == 0) {
        binary = false;
        ++first;
    }
    File f;
    if (command == "write") {
        // The stream is built in memory and reaches OUT only after every item has been accepted,
        // so a bad item leaves an existing file as it was.
        f.OpenForSaveInMemory(binary);
        for (int i = first; i < argc; ++i) {
            if (!WriteItem(f, argv[i]))
                return gConsole.UsageError(std::string("not an item it can write: '") + argv[i] + "'");
        }
        if (f.HasError()) return gConsole.Fail(std::string("the stream refused an item for '") + path + "'");
        if (!f.GetStream().DumpToFile(path)) return gConsole.FailWithErrno("cannot write", path);
        return 0;
    }
    if (command == "read") {
        Buffer bytes;
        // Cleared so that a nonzero value after a failed load comes from the load; if it is still
        // zero, the message has no system reason to give.
        errno = 0;
        if (!bytes.LoadFromFile(path, 0, 0)) {
            if (errno) return gConsole.FailWithErrno("cannot read", path);
            return gConsole.Fail(std::string("cannot read '") + path + "'");
        }
        f.OpenForLoadFromMemory(bytes.GetData(), bytes.GetSize(), binary, "", false);
        for (int i = first; i < argc; ++i) {
            if (!ReadItem(f, argv[i]))
                return gConsole.UsageError(std::string("not a type it can read: '") + argv[i] + "'");
        }
        // The position beside the size shows how far into the input the listed types reached.
        std::printf("position %u size %u\nstatus %s\n", f.GetPosition(), f.GetSize(),
                    f.HasError() ? "error" : "ok");
        return 0;
    }
    return Usage();
}
