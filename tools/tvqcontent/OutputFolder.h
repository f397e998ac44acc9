// OutputFolder: the folder a run of tvqcontent writes into, so that the folder
// named on the command line only ever holds the whole output of one run.
//
// Begin makes a fresh folder beside the target,
// ".<name>.tvqcontent.<pid>.<random>", locked (flock) for as long as the object
// lives, after removing those that runs now gone (killed) left there: the
// ones whose lock nobody holds. The run writes
// into it; Commit then puts it in the target's place in one step: a rename when
// there is no target, an exchange of the two folders when there is one (the
// old output, now under the fresh name, is removed afterwards). A kill at any
// point leaves the target as it was or whole and new, and at most a fresh
// folder that the next run removes.
//
// A target is only replaced when it is a folder (a link to one stands for the
// folder it names) holding nothing at its top that the new output does not
// also hold: an empty folder or an earlier output, never a folder of other
// files. Whatever is not committed is removed with the object.
//
// Main thread only; one run at a time per target.
#pragma once

#include <string>

namespace TvqContent {

class OutputFolder {
public:
    explicit OutputFolder(const std::string& target) : sTarget(target) {}
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Makes the fresh folder (and the target's parent when missing); false
    // with the reason in `error`.
    bool Begin(std::string& error);
    // The fresh folder to write into, once begun.
    const std::string& GetPath() const { return sFresh; }
    // Puts the fresh folder in the target's place; false with the reason in
    // `error`, the target then as it was.
    bool Commit(std::string& error);

private:
    void RemoveStale() const;

    std::string sTarget;
    std::string sParent;  // the target's folder, resolved
    std::string sName;    // the target's last name
    std::string sFresh;
    int iLock = -1;  // holds the fresh folder's lock, also once committed
    bool bCommitted = false;
};

}  // namespace TvqContent
