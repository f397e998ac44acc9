// The player's version, as the settings file ("CurrentVersion"), the About box
// and the start-up log show it. A macro so texts can be joined to it at compile time.
#pragma once

#define TVQ_CLIENT_VERSION "2.1.5.4"

namespace Tarvex {
namespace ClientCore {

constexpr const char kClientVersion[] = TVQ_CLIENT_VERSION;

}  // namespace ClientCore
}  // namespace Tarvex
