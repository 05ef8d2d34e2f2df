/*
 * Frees disk space by deleting the intermediate outputs of finished multi-pass chains. At each
 * look, the size of a Done job's output is noted once, the files that must stay are gathered, and
 * then each chain with a finished result goes through SweepChain. That in turn has WrittenBy
 * compare the file on disk with the job's times and the noted size. The sizes, the chains already
 * handled and the bytes freed carry over between looks, so one TListSweep has to serve the whole
 * run.
 */
#include "batch/sweep.h"

#include <utility>

#include "batch/listpolicy.h"
#include "batch/outputs.h"
#include "common/paths.h"
#include "jobs/jobwriter.h"

namespace ost {

namespace {

// File systems keep a file's times coarser than VirtualDub's clock (FAT to two seconds), and a
// share's clock may run a little apart from the machine that ran the job.
constexpr std::uint64_t kTimeSlack = 3ull * 10000000ull;

// A job without an id is known by its name and output, with a line break between them so the two
// cannot run together.
std::string JobKey(const JobRecord& job) {
    return job.id != 0 ? std::to_string(job.id) : job.name + '\n' + job.output;
}

}  // namespace

// With the slack of 3 seconds, a job that ran from second 100 to 160 accepts a file changed from
// 97 to 163. The slack is added on both sides, not subtracted, because the times are unsigned.
bool WrittenBy(const JobRecord& job, const sys::Stamp& st, std::uint64_t sizeSeen) {
    if (job.state != JobState::Done || job.start == 0 || job.end < job.start) return false;
    if (!st.exists || st.kind != sys::Kind::Regular || sizeSeen == 0 || st.size != sizeSeen) return false;
    const std::uint64_t changed = sys::ChangedFileTime(st);
    return changed + kTimeSlack >= job.start && changed <= job.end + kTimeSlack;
}

std::string SweepChain(const std::string& video, const std::vector<TSweepPass>& passes, const TFileSet& keep,
                       TFileIdentities& identities, std::uint64_t& freed) {
    std::string names;
    std::uint64_t bytes = 0;
    // Stops before the last pass, which is the result; written as k + 1 so that an empty list does
    // not wrap around.
    for (std::size_t k = 0; k + 1 < passes.size(); ++k) {
        const TSweepPass& pass = passes[k];
        if (pass.job == nullptr || pass.output.empty() || keep.Holds(identities.KeysOf(pass.output))) continue;
        const sys::Stamp st = sys::StampOf(pass.output);
        if (!WrittenBy(*pass.job, st, pass.sizeSeen) || !sys::RemoveFile(pass.output)) continue;
        bytes += st.size;
        names += (names.empty() ? "\"" : ", \"") + pass.output + "\"";
    }
    if (names.empty()) return {};
    freed += bytes;
    return "Kept only the result of \"" + video + "\": deleted " + names + ", " + BytesText(bytes) + " freed";
}

TListSweep::TListSweep(std::function<std::string(const std::string&)> toProgram) : toProgram_(std::move(toProgram)) {}

std::vector<std::string> TListSweep::Look(const std::vector<JobRecord>& jobs) {
    std::vector<std::string> lines;
    // Each Done job's output as it was when this program first saw the job ended.
    for (const JobRecord& job : jobs) {
        if (job.state != JobState::Done) continue;
        const std::string key = JobKey(job);
        // The first size seen stands: refreshing it would let a file replaced later pass as the
        // job's own.
        if (sizeSeen_.count(key) > 0) continue;
        const std::string output = toProgram_(job.output);
        const sys::Stamp st = output.empty() ? sys::Stamp{} : sys::StampOf(output);
        sizeSeen_.emplace(key, st.exists ? st.size : 0);
    }
    const TChains chains = ChainsOf(jobs);
    const std::vector<char> may = NotEnded(jobs);
    TFileIdentities identities;
    TFileSet keep;
    // Every chain's input, and whatever a job that may still run reads or writes.
    for (const auto& chain : chains.chains) {
        const std::string input = toProgram_(jobs[chain.front()].input);
        // All of `keep` is filled before the first deletion, since one chain's pass output may be
        // another chain's input.
        if (!input.empty()) keep.Add(identities.KeysOf(input));
    }
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        if (!may[j]) continue;
        for (const std::string* name : {&jobs[j].input, &jobs[j].output})
            if (const std::string path = toProgram_(*name); !path.empty()) keep.Add(identities.KeysOf(path));
    }
    for (const auto& chain : chains.chains) {
        const JobRecord& head = jobs[chain.front()];
        if (chain.size() < 2 || taken_.count(JobKey(head)) > 0) continue;
        const JobRecord& last = jobs[chain.back()];
        if (last.state != JobState::Done) continue;
        // Only a chain under this program's names: a job list made by hand is not ours to clear.
        const std::string name = ExtractFileName(head.input);
        std::string expected;
        std::vector<TSweepPass> passes;
        bool ours = true;
        for (std::size_t k = 0; k < chain.size() && ours; ++k) {
            const JobRecord& job = jobs[chain[k]];
            // Each pass's expected name is built from the one before, and a single mismatch rules
            // out the whole chain. Only file names are compared, not folders.
            expected = PassOutputPath(name, expected, static_cast<int>(k));
            ours = ExtractFileName(job.output) == expected;
            const auto seen = sizeSeen_.find(JobKey(job));
            passes.push_back({toProgram_(job.output), &job, seen == sizeSeen_.end() ? 0 : seen->second});
        }
        if (!ours || passes.back().output.empty()) continue;
        const sys::Stamp result = sys::StampOf(passes.back().output);
        // Not marked as taken yet, so a result that appears later is still acted on at a following
        // look.
        if (!result.exists || result.size == 0) continue;
        taken_.insert(JobKey(head));
        std::string line = SweepChain(toProgram_(head.input), passes, keep, identities, freed_);
        if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace ost
