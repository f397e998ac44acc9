// CacheOptions: the download cache's settings: emptied on quit, size in
// megabytes, parallel download channels. A plain record of the OptionsManager.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace ClientCore {

struct CacheOptions {
    bool bEmptyCacheOnQuit = false;
    uint16_t iCacheSizeInMB = 100;
    uint16_t iDownloadChannel = 1;
};

}  // namespace ClientCore
}  // namespace Tarvex
