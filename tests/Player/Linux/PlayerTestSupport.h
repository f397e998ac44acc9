// Helpers for the player tests: a temporary folder removed afterwards, with
// files made in it by name.
#pragma once

#include "tests/Support/TempFolder.h"

namespace Tarvex {
namespace Player {
namespace Testing {

using ::Tarvex::Testing::TempFolder;

}  // namespace Testing
}  // namespace Player
}  // namespace Tarvex
