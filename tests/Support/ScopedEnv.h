// ScopedEnv: sets (or, for null, unsets) environment variables and restores
// them, in reverse order, when it goes.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace Tarvex {
namespace Testing {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    void Set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        aSaved.push_back({name, old != nullptr, old ? old : ""});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        for (auto it = aSaved.rbegin(); it != aSaved.rend(); ++it) {
            if (it->had)
                setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                unsetenv(it->name.c_str());
        }
    }

private:
    struct Saved {
        std::string name;
        bool had;
        std::string value;
    };
    std::vector<Saved> aSaved;
};

}  // namespace Testing
}  // namespace Tarvex
