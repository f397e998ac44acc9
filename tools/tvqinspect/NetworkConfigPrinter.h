// tvqinspect's reader of network configuration documents (NAME.xml): what
// the client would apply, entry by entry (servers and users), printed as JSON.
// Session cookies are secrets: the output says only whether an entry has one.
#pragma once

#include <string>

namespace TvqInspect {

// Loads `relative` (under the work folder or from the pack), prints it, and
// with `savePath` writes the parsed document back there as the engine's XML
// writer lays it out. True when it loaded; problems are logged as warnings
// ("corrupt..."); `saved` is false when a save was asked for and failed.
bool InspectNetworkConfiguration(const std::string& relative, const std::string& name, const char* savePath,
                                 bool& saved);

}  // namespace TvqInspect
