// Fuzz target for the job-state read-back: VirtualDub rewrites the job list while it runs. Any
// bytes: no crash, no hang; the job-by-job reader reads what the whole-list reader reads (and
// refuses what it refuses), and the jobs put back to Waiting read back so.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "jobs/jobstatus.h"

namespace {

bool Same(const ost::JobRecord& a, const ost::JobRecord& b) {
    return a.name == b.name && a.input == b.input && a.output == b.output && a.state == b.state &&
           a.warnings == b.warnings && a.error == b.error && a.start == b.start && a.end == b.end && a.id == b.id &&
           a.created == b.created && a.changed == b.changed && a.revised == b.revised && a.runner == b.runner;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ost::ReadListRevision(text);
    // A torn list is refused by both readers alike.
    if (ost::ShapeOf(text) == ost::ListShape::Torn) {
        for (int reader = 0; reader < 2; ++reader) {
            try {
                if (reader == 0) ost::ReadJobStates(text);
                if (reader == 1) ost::TJobStates::Read(text);
                std::abort();
            } catch (const ost::TornListError&) {
            }
        }
        return 0;
    }
    const auto jobs = ost::ReadJobStates(text);
    const auto states = ost::TJobStates::Read(text);
    if (jobs.has_value() != states.has_value()) std::abort();
    if (!jobs) return 0;
    if (states->Count() != jobs->size()) std::abort();
    ost::JobRecord job;
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < jobs->size(); ++i) {
        states->Get(i, job);
        if (!Same(job, (*jobs)[i])) std::abort();
        all.push_back(i);
    }
    ost::StatusOfFile(*jobs, 0, static_cast<int>(jobs->size()), false, [](int) { return true; });
    const auto waiting = ost::ReadJobStates(ost::WithJobsWaiting(text, all));
    if (!waiting || waiting->size() != jobs->size()) std::abort();
    for (const ost::JobRecord& j : *waiting)
        if (j.state != ost::JobState::Waiting || !j.error.empty() || !j.runner.empty() || j.start != 0 || j.end != 0)
            std::abort();
    return 0;
}
