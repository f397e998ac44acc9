// Large network configuration documents on the network manager's parse
// worker: two downloads that end together, frames that copy a document without
// mapping its pages, and quitting at any point of a parse.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Messaging/NetworkConfigParse.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "../Network/MultiplayerTestSupport.h"

namespace {

using ParseStage = Tarvex::ClientCore::NetworkConfigParse::Stage;
using SteadyClock = std::chrono::steady_clock;

// A client side whose kernel record is its own, offered documents as downloads
// offer them: once per frame each, then the network manager's frame.
struct LargeDocumentSide : Tarvex::ClientCore::Testing::MultiplayerSide {
    Tarvex::EngineCore::Kernel::NetworkInfos kernel;
    LargeDocumentSide() : MultiplayerSide(false, 0) { network.SetKernelNetworkInfosForTesting(&kernel); }
    ~LargeDocumentSide() { network.SetKernelNetworkInfosForTesting(nullptr); }
    int Offer(const std::string& text) {
        return Tarvex::ClientCore::ProcessXML(text.data(), text.size(), text.size(), true, "", nullptr, &network);
    }
    Tarvex::ClientCore::NetworkConfigParse& Parse() { return *network.GetConfigParse(); }
};

// A document naming one server and `elements` more elements of `padding`
// bytes of URL-escaped text each (well within the default node budget).
std::string LargeDocument(const char* server, int elements, size_t padding) {
    const std::string value = std::string(padding, 'x') + "%20%3F";
    std::string text = "<C><N><SS n=\"" + std::string(server) + "\" u=\"h\"/>";
    text.reserve(size_t(elements) * (value.size() + 12) + 64);
    for (int i = 0; i < elements; ++i) text += "<X v=\"" + value + "\"/>";
    return text + "</N></C>";
}

// Two documents too large for a frame offered in the same frames (two
// downloads ending together): the second waits for the first's parse instead
// of restarting it, then goes; both apply, the first first, so the game
// manager is left with the second. Each is longer than one frame's copy.
TEST(NetworkConfigDocumentThreaded, TwoLargeDocumentsOfferedTogetherBothApply) {
    const std::string texts[2] = {LargeDocument("first", 30000, 100), LargeDocument("second", 30000, 100)};
    ASSERT_GT(texts[0].size(), 1.5 * Tarvex::ClientCore::NetworkConfigParse::kCopyStep);
    LargeDocumentSide side;
    int results[2] = {-16, -16};
    double slowest = 0;
    const auto giveUp = SteadyClock::now() + std::chrono::seconds(60);
    while ((results[0] == -16 || results[1] == -16) && SteadyClock::now() < giveUp) {
        const auto start = SteadyClock::now();
        for (int i = 0; i < 2; ++i)
            if (results[i] == -16) results[i] = side.Offer(texts[i]);
        side.network.RunOneFrame();
        slowest = std::max(slowest, std::chrono::duration<double>(SteadyClock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    auto* infos = side.network.GetNetworkInfos();
    EXPECT_NE(infos->oServers.GetValue(Tarvex::EngineCore::Crc32::Compute("first")), nullptr);
    EXPECT_NE(infos->oServers.GetValue(Tarvex::EngineCore::Crc32::Compute("second")), nullptr);
    const Tarvex::EngineCore::XMLNode* root = side.game.xml.GetDocument()->RootElement();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->GetChild("N")->GetChild("SS")->Attribute("n"), "second");
    EXPECT_EQ(side.Parse().GetStage(), ParseStage::kStageIdle);
    RecordProperty("slowest_frame_us", int(slowest * 1e6));
}

// The frames that copy a large document into the parse's block write only into
// pages the worker has already mapped: a fresh page costs the frame the
// system's mapping (up to 100 ms for 2 MB on some machines), which the worker
// pays instead. Counted as the main thread's page faults, which do not depend
// on the machine's load.
TEST(NetworkConfigDocumentThreaded, FramesThatCopyALargeDocumentMapNoPageOfIt) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer maps its own record of every byte the copy writes";
#else
    // The calling thread's minor page faults so far.
    const auto minorFaults = [] {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return long(usage.ru_minflt);
    };
    const std::string text = LargeDocument("copied", 20000, 400);  // about 8 MB
    const long pages = long(text.size() / 4096);
    LargeDocumentSide side;
    ASSERT_EQ(side.Offer(text), -16);  // begun: the worker starts mapping
    long faults = 0;
    int frames = 0;
    while (side.Parse().GetStage() == ParseStage::kStageCopying && frames < 100000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const long before = minorFaults();
        EXPECT_EQ(side.Offer(text), -16);
        faults += minorFaults() - before;
        ++frames;
    }
    ASSERT_NE(side.Parse().GetStage(), ParseStage::kStageCopying);
    // Copying into fresh pages takes one fault a page; the margin is for the
    // address sanitizer's own records.
    EXPECT_LT(faults, pages / 8) << "over " << frames << " frames, " << pages << " pages";
    RecordProperty("main_thread_faults", int(faults));
#endif
}

// Quitting (the network side destroyed) at any point of a large document's
// handling stops the worker at once: right after the document is offered (the worker
// just started), while the frames copy the bytes, while the worker decodes
// and parses them, and while it reads the servers of a document that lists
// 16,000. A try that finds the worker already past the step it waits for
// starts again.
TEST(NetworkConfigDocumentThreaded, DestroyingTheNetworkSideStopsTheParseAtEveryStage) {
    // The process's processor time: every thread's, the worker's included.
    const auto processorSeconds = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    };
    const std::string text = LargeDocument("big", 40000, 400);  // about 16 MB, eight frames of copy at least
    std::string servers = "<C><N>";  // about 17 MB as well
    for (int i = 0; i < 16000; ++i)
        servers += "<SS n=\"s" + std::to_string(i) + "\" u=\"h:1\" s=\"" + std::string(1000, 'a' + i % 26) + "\"/>";
    servers += "</N></C>";
    struct Point {
        const char* name;
        ParseStage stage;
        int copyFrames;  // frames offered before the stop, while copying
        const std::string& text;
    };
    const Point points[] = {{"before", ParseStage::kStageCopying, 0, text},
                            {"copy", ParseStage::kStageCopying, 3, text},
                            {"decode", ParseStage::kStageDecoding, 0, text},
                            {"parse", ParseStage::kStageParsing, 0, text},
                            {"read", ParseStage::kStageReading, 0, servers}};
    for (const Point& point : points) {
        SCOPED_TRACE(point.name);
        bool caught = false;
        double seconds = 0, processor = 0;
        for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
            auto side = std::make_unique<LargeDocumentSide>();
            ASSERT_EQ(side->Offer(point.text), -16);
            Tarvex::ClientCore::NetworkConfigParse& parse = side->Parse();
            for (int frame = 0; frame < point.copyFrames; ++frame) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                ASSERT_EQ(side->Offer(point.text), -16);
            }
            // Frames until the worker has the whole copy, then wait for the step.
            if (point.stage != ParseStage::kStageCopying) {
                while (parse.GetStage() == ParseStage::kStageCopying) ASSERT_EQ(side->Offer(point.text), -16);
                while (parse.GetStage() < point.stage) std::this_thread::yield();
            }
            caught = parse.GetStage() == point.stage;
            const auto start = SteadyClock::now();
            const double processorAtStart = processorSeconds();
            side.reset();
            processor = processorSeconds() - processorAtStart;
            seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
        }
        EXPECT_TRUE(caught);
        // A worker that does not check goes on decoding or parsing the 16 MB:
        // a second or more of processor time under the sanitizers. A stop that
        // is seen costs 10-30 ms, and up to a quarter of a second releasing a
        // half-parsed tree under the thread sanitizer. Processor time, not the
        // wall clock: on a loaded machine the thread sanitizer's stop in the
        // parse took 1.2 s of wall time while the process used far less.
        EXPECT_LT(processor, 1.0) << seconds << " s of wall time";
        // A worker that waits without checking holds the stop for the whole
        // bound of the wait: far longer than the slowest machine's release.
        EXPECT_LT(seconds, Tarvex::ClientCore::NetworkConfigParse::kStopWaitMilliseconds / 2000.0);
        RecordProperty(std::string("stop_us_") + point.name, int(seconds * 1e6));
        RecordProperty(std::string("stop_processor_us_") + point.name, int(processor * 1e6));
    }
}

// A download that ends without waiting for its document's parse (cancelled,
// timed out) leaves it behind: the first frame in which it did not call again
// drops it, and a document waiting behind it goes ahead.
TEST(NetworkConfigDocumentThreaded, AParseItsDownloadLeftIsDroppedAtTheFrameEnd) {
    const std::string left = LargeDocument("left", 20000, 20), waiting = LargeDocument("waiting", 20000, 20);
    LargeDocumentSide side;
    EXPECT_EQ(side.Offer(left), -16);
    EXPECT_EQ(side.Offer(waiting), -16);
    side.network.RunOneFrame();  // both called in this frame
    EXPECT_EQ(side.Offer(waiting), -16);
    EXPECT_TRUE(side.Parse().IsFor(left.data(), uint32_t(left.size())));
    side.network.RunOneFrame();  // `left` did not call: dropped
    EXPECT_EQ(side.Parse().GetStage(), ParseStage::kStageIdle);
    int result = -16;
    const auto giveUp = SteadyClock::now() + std::chrono::seconds(60);
    while (result == -16 && SteadyClock::now() < giveUp) {
        result = side.Offer(waiting);
        side.network.RunOneFrame();
    }
    EXPECT_EQ(result, 0);
    auto* infos = side.network.GetNetworkInfos();
    EXPECT_EQ(infos->oServers.GetValue(Tarvex::EngineCore::Crc32::Compute("left")), nullptr);
    EXPECT_NE(infos->oServers.GetValue(Tarvex::EngineCore::Crc32::Compute("waiting")), nullptr);
}

}  // namespace
