// Fuzz target for the shared list's reading: other machines' VirtualDub instances rewrite that
// file. Any bytes: no crash, no hang; Make and Retry either refuse the text with an Error or give
// a list that reads whole again, each of its jobs once; and the batch's invariants hold: Make
// adds no job that writes what a job not ended reads or writes, Stop and Retry change no job
// another machine has in hand, and Stop takes no job in hand off the list.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "batch/listpolicy.h"
#include "common/errors.h"
#include "jobs/jobstatus.h"
#include "jobs/sharedlist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ost::tVCFs passes;
    passes.AddPass(std::make_unique<ost::TPass>(ost::TPass{"VirtualDub.Open(\"a\");"}));
    passes.AddPass(std::make_unique<ost::TPass>(ost::TPass{"VirtualDub.Open(\"b\");"}));
    std::vector<std::uint64_t> ids;
    try {
        const std::string made = ost::SharedListWithJobs(text, {"C:\\v\\one.avi", "C:\\v\\two.avi"}, passes, ids);
        const auto jobs = ost::ReadJobStates(made);
        if (!jobs) std::abort();
        // Every job made or found is in the list once (0 stands for a pass a chain found lacks).
        for (const std::uint64_t id : ids)
            if (id != 0 &&
                std::count_if(jobs->begin(), jobs->end(), [id](const ost::JobRecord& j) { return j.id == id; }) != 1)
                std::abort();
        // What the new jobs write, no job not ended that was there reads or writes.
        if (const auto before = ost::ReadJobStates(text)) {
            std::set<std::string> touched;
            for (const ost::JobRecord& j : *before)
                if (!ost::HasEnded(j.state)) touched.insert({ost::ListFileKey(j.input), ost::ListFileKey(j.output)});
            for (std::size_t j = before->size(); j < jobs->size(); ++j)
                if (touched.count(ost::ListFileKey((*jobs)[j].output)) > 0) std::abort();
        }
    } catch (const ost::Error&) {
    }
    // Whatever it was, what a repair makes of it is a whole list of its jobs, each id once.
    const ost::TSalvage salvage = ost::SalvagedList(text, 7);
    const auto salvaged = ost::ReadJobStates(salvage.text);
    if (!salvaged || salvaged->size() != salvage.kept.size()) std::abort();
    std::set<std::uint64_t> kept;
    for (const ost::JobRecord& j : *salvaged)
        if (j.id != 0 && !kept.insert(j.id).second) std::abort();
    if (ost::ShapeOf(text) == ost::ListShape::Torn) return 0;
    const auto jobs = ost::ReadJobStates(text);
    if (!jobs) return 0;
    std::vector<std::uint64_t> all;
    for (const ost::JobRecord& job : *jobs) all.push_back(job.id);
    const auto inHand = [](const ost::JobRecord& j) {
        return j.state == ost::JobState::InProgress || j.state == ost::JobState::Starting ||
               j.state == ost::JobState::Aborting;
    };
    for (const ost::SharedEdit& edit : {ost::RetryEdit(*jobs, all), ost::StopEdit(*jobs)}) {
        for (const auto& [j, state] : edit.states)
            if (j >= jobs->size() || (inHand((*jobs)[j]) && !ost::IsLocalMachine((*jobs)[j].runner))) std::abort();
        for (const std::size_t j : edit.removed)
            if (j >= jobs->size() || inHand((*jobs)[j])) std::abort();
    }
    for (const ost::SharedEdit& edit : {ost::RetryEdit(*jobs, all), ost::StopEdit(*jobs), ost::ReleaseEdit(*jobs)}) {
        try {
            if (!ost::ReadJobStates(ost::EditSharedList(text, edit, 7))) std::abort();
        } catch (const ost::Error&) {
        }
    }
    ost::JobsToCome(*jobs, [](const ost::JobRecord&) { return true; });
    return 0;
}
