/*
 * Decides how a shared job list is to change: which jobs to release, stop, hold, resume, remove,
 * retry, mark as interrupted or add. The edit functions change nothing themselves; they return a
 * SharedEdit whose numbers are positions in the jobs they were given, so an edit fits only that
 * same list. Those that must respect the order of passes first group the jobs with ChainsOf, where
 * a chain is the passes of one video, first to last. SharedListWithJobs goes the whole way from a
 * list's text to its new text, refusing files that other unfinished chains use, with TFileKeyOf
 * deciding when two names mean one file.
 */
#include "batch/listpolicy.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <unordered_map>

#include "common/errors.h"
#include "common/fileidentity.h"
#include "common/platform.h"
#include "common/text.h"
#include "jobs/jobwriter.h"

namespace ost {

namespace {

// Machine names compare as Windows compares them: ASCII letters without regard to case.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The states in which some instance holds the job. Aborting is one of them: the job has been told
// to stop but has not ended.
bool InHand(JobState s) {
    return s == JobState::InProgress || s == JobState::Starting || s == JobState::Aborting;
}

// The ends a retry may put back; Done, which HasEnded also counts, is not one of them.
bool Failed(JobState s) {
    return s == JobState::Error || s == JobState::Aborted;
}

}  // namespace

std::string LocalMachineName() {
    // Windows gives a program the host's first name, in capitals and at most 15 letters long.
    std::string name = sys::HostName();
    // "studio-workstation.lan" becomes "STUDIO-WORKSTAT". Without a dot, find gives npos and the
    // whole name is kept.
    name = name.substr(0, name.find('.'));
    return Upper(name.substr(0, 15));
}

bool IsLocalMachine(const std::string& runner) {
    // An empty runner is no machine; without this test it would equal a host name that came back
    // empty.
    return !runner.empty() && SameNoCase(runner, LocalMachineName());
}

// Gives the keys a file goes by; two names mean one file when they share a key. The answer is kept
// for each name, so a file created later does not change it for this object.
const std::vector<std::string>& TFileKeyOf::operator()(const std::string& name) {
    if (const auto it = known_.find(name); it != known_.end()) return it->second;
    const std::string path = toProgram_ ? toProgram_(name) : std::string();
    std::vector<std::string> keys;
    if (path.empty()) {
        // With no path for this program, only the name as the list writes it can be compared.
        keys.push_back(ListFileKey(name));
    } else {
        const FileKeys file = identities_.KeysOf(path);
        keys.push_back("@" + file.place);
        // Device and file number let two different paths to one existing file meet, through a link
        // for instance. The signs "@" and "#" keep a place from ever equalling such a number.
        if (file.exists) keys.push_back("#" + std::to_string(file.device) + ':' + std::to_string(file.file));
    }
    return known_.emplace(name, std::move(keys)).first->second;
}

// Turns the links to the pass before into links to the next one and follows them from each first
// pass. Each job ends up in exactly one chain. With job 0 first and jobs 1 and 2 both naming it as
// their pass before, the chains are {0, 1} and {2}.
TChains ChainsOf(const std::vector<JobRecord>& jobs) {
    TChains c;
    const std::vector<long long> before = PassesBefore(jobs);
    std::vector<long long> after(jobs.size(), -1);
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (before[i] >= 0) {
            // Two jobs claiming one pass before: the second starts a chain of its own.
            long long& next = after[static_cast<std::size_t>(before[i])];
            if (next < 0) next = static_cast<long long>(i);
        }
    // SIZE_MAX marks a job not yet in a chain; both loops below go by it.
    c.chainOf.assign(jobs.size(), SIZE_MAX);
    c.passOf.assign(jobs.size(), 0);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (c.chainOf[i] != SIZE_MAX) continue;
        const bool linked = before[i] >= 0 && after[static_cast<std::size_t>(before[i])] == static_cast<long long>(i);
        if (linked) continue;  // reached from its first pass
        std::vector<std::size_t> chain;
        for (long long j = static_cast<long long>(i); j >= 0 && c.chainOf[static_cast<std::size_t>(j)] == SIZE_MAX;
             j = after[static_cast<std::size_t>(j)]) {
            c.chainOf[static_cast<std::size_t>(j)] = c.chains.size();
            c.passOf[static_cast<std::size_t>(j)] = chain.size();
            chain.push_back(static_cast<std::size_t>(j));
        }
        c.chains.push_back(std::move(chain));
    }
    // A loop of passes (only a list edited by hand makes one) is a chain too.
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (c.chainOf[i] == SIZE_MAX) {
            // Each job of the loop gets a chain to itself, with passOf left at 0: two jobs naming
            // each other become two chains of one.
            c.chainOf[i] = c.chains.size();
            c.chains.push_back({i});
        }
    return c;
}

bool HasEnded(JobState s) {
    return s == JobState::Done || s == JobState::Error || s == JobState::Aborted;
}

// Tells which jobs can still come to run, where runs says whether a job in hand is really running;
// without it, it is taken to be. Passes are taken in order because a held pass depends on the
// answer for the one before: Waiting, Postponed, Postponed gives 1, 1, 1, but Error, Postponed
// gives 0, 0.
std::vector<char> MayRun(const std::vector<JobRecord>& jobs, const TChains& chains,
                         const std::function<bool(const JobRecord&)>& runs) {
    std::vector<char> may(jobs.size(), 0);
    for (const auto& chain : chains.chains) {
        for (std::size_t k = 0; k < chain.size(); ++k) {
            const JobRecord& job = jobs[chain[k]];
            const JobState s = job.state;
            if (s == JobState::Waiting) {
                may[chain[k]] = 1;
            } else if (InHand(s)) {
                may[chain[k]] = !runs || runs(job);
            } else if (s == JobState::Postponed) {
                // Held behind the pass before, or postponed by hand.
                const JobState b = k == 0 ? JobState::Waiting : jobs[chain[k - 1]].state;
                // The test of k comes first so that chain[k - 1] is not read for a first pass.
                may[chain[k]] = k == 0 || b == JobState::Done || may[chain[k - 1]];
            }
        }
    }
    return may;
}

// Wider than MayRun: a pass held behind a failed one still counts, so its files stay reserved.
std::vector<char> NotEnded(const std::vector<JobRecord>& jobs) {
    std::vector<char> live(jobs.size(), 0);
    for (std::size_t j = 0; j < jobs.size(); ++j) live[j] = !HasEnded(jobs[j].state);
    return live;
}

std::string ListFileKey(std::string_view name) {
    std::string key(name);
    // The list may write a path with either slash; "C:/a/b.avi" must get the key of its backslash
    // form.
    for (char& c : key)
        if (c == '/') c = '\\';
    return FoldedName(key);
}

// Frees the passes whose pass before is done. Of Done, Postponed, Postponed only the second is
// released; the third waits for a later call, once the second is done. A postponed first pass is
// not touched, as k starts at 1.
SharedEdit ReleaseEdit(const std::vector<JobRecord>& jobs) {
    SharedEdit edit;
    const TChains chains = ChainsOf(jobs);
    for (const auto& chain : chains.chains)
        for (std::size_t k = 1; k < chain.size(); ++k)
            if (jobs[chain[k]].state == JobState::Postponed && jobs[chain[k - 1]].state == JobState::Done)
                edit.states.emplace_back(chain[k], JobState::Waiting);
    return edit;
}

// Tells this machine's running jobs to abort, whatever queued holds, and takes back those still to
// come. A null queued means every job; otherwise only the ids in it are taken back. Waiting,
// Postponed is removed whole and stopped is 2; Done, Waiting becomes Done, Postponed and stopped
// is 0.
SharedEdit StopEdit(const std::vector<JobRecord>& jobs, const std::unordered_set<std::uint64_t>* queued,
                    std::size_t* stopped) {
    SharedEdit edit;
    std::size_t count = 0;
    const TChains chains = ChainsOf(jobs);
    const auto ours = [queued](const JobRecord& job) { return queued == nullptr || queued->count(job.id) > 0; };
    for (const auto& chain : chains.chains) {
        // Found before the passes are walked, because it decides for the whole chain between
        // removing and postponing.
        const bool started = std::any_of(chain.begin(), chain.end(), [&](std::size_t j) {
            return jobs[j].state != JobState::Waiting && jobs[j].state != JobState::Postponed;
        });
        for (std::size_t k = 0; k < chain.size(); ++k) {
            const std::size_t j = chain[k];
            const JobState s = jobs[j].state;
            if ((s == JobState::InProgress || s == JobState::Starting) && IsLocalMachine(jobs[j].runner)) {
                edit.states.emplace_back(j, JobState::Aborting);
            } else if (s == JobState::Waiting && ours(jobs[j])) {
                if (started) {
                    // Part of the chain has already run, so this pass stays in the list, where
                    // ResumeEdit can set it going again.
                    edit.states.emplace_back(j, JobState::Postponed);
                } else {
                    edit.removed.push_back(j);
                    ++count;
                }
            } else if (s == JobState::Postponed && k > 0 && !started && ours(jobs[j])) {
                edit.removed.push_back(j);
                ++count;
            }
        }
    }
    // Counts only the removed jobs, not those aborted or postponed.
    if (stopped) *stopped = count;
    return edit;
}

// Only waiting jobs are postponed; one in hand runs on to its end.
SharedEdit HoldEdit(const std::vector<JobRecord>& jobs, const std::unordered_set<std::uint64_t>* queued,
                    std::size_t* held) {
    SharedEdit edit;
    for (std::size_t j = 0; j < jobs.size(); ++j)
        if (jobs[j].state == JobState::Waiting && (queued == nullptr || queued->count(jobs[j].id) > 0))
            edit.states.emplace_back(j, JobState::Postponed);
    if (held) *held = edit.states.size();
    return edit;
}

SharedEdit ResumeEdit(const std::vector<JobRecord>& jobs, const std::unordered_set<std::uint64_t>* queued) {
    SharedEdit edit;
    const TChains chains = ChainsOf(jobs);
    for (const auto& chain : chains.chains)
        for (std::size_t k = 0; k < chain.size(); ++k) {
            const JobRecord& job = jobs[chain[k]];
            if (job.state != JobState::Postponed || (queued != nullptr && queued->count(job.id) == 0)) continue;
            // Only the pass whose turn it is goes back to Waiting. Those behind it stay Postponed
            // until ReleaseEdit finds the pass before them done.
            if (k == 0 || jobs[chain[k - 1]].state == JobState::Done)
                edit.states.emplace_back(chain[k], JobState::Waiting);
        }
    return edit;
}

// All or nothing for each chain: one id names the whole of it, but a single job in hand, ended or
// not in queued keeps all of it in the list.
SharedEdit RemoveChainsEdit(const std::vector<JobRecord>& jobs, const std::unordered_set<std::uint64_t>& ids,
                            const std::unordered_set<std::uint64_t>* queued, std::size_t* removed) {
    SharedEdit edit;
    const TChains chains = ChainsOf(jobs);
    for (const auto& chain : chains.chains) {
        const auto named = [&](std::size_t j) { return ids.count(jobs[j].id) > 0; };
        const auto untouched = [&](std::size_t j) {
            const JobState s = jobs[j].state;
            return (s == JobState::Waiting || s == JobState::Postponed) &&
                   (queued == nullptr || queued->count(jobs[j].id) > 0);
        };
        if (std::any_of(chain.begin(), chain.end(), named) && std::all_of(chain.begin(), chain.end(), untouched))
            edit.removed.insert(edit.removed.end(), chain.begin(), chain.end());
    }
    // Chains can lie between one another in the list: {0, 2} and {1} arrive as 0, 2, 1 and are put
    // back in list order.
    std::sort(edit.removed.begin(), edit.removed.end());
    if (removed) *removed = edit.removed.size();
    return edit;
}

// Puts a chain back from its first asked job that failed or was interrupted; passes before that
// one keep their state. With Done, Error, Postponed and the second asked for, the second becomes
// Waiting, the third needs no edit, and retried is 2.
SharedEdit RetryEdit(const std::vector<JobRecord>& jobs, const std::vector<std::uint64_t>& ids,
                     const std::function<bool(const JobRecord&)>& gone, std::size_t* retried,
                     const ToProgram& toProgram) {
    TFileKeyOf keyOf(toProgram);
    const std::unordered_set<std::uint64_t> asked(ids.begin(), ids.end());
    const TChains chains = ChainsOf(jobs);
    const std::vector<char> may = NotEnded(jobs);
    SharedEdit edit;
    std::size_t count = 0;
    // What the chains not ended read and write, chain by chain.
    TFileMap<std::size_t> liveChainOf;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        if (!may[j]) continue;
        // A chain's own files are entered too; HoldsOtherThan below leaves them out by the chain's
        // number.
        for (const std::string* name : {&jobs[j].input, &jobs[j].output})
            if (!name->empty()) liveChainOf.Add(keyOf(*name), chains.chainOf[j]);
    }
    for (std::size_t c = 0; c < chains.chains.size(); ++c) {
        const auto& chain = chains.chains[c];
        std::size_t first = chain.size();
        for (std::size_t k = 0; k < chain.size() && first == chain.size(); ++k) {
            const JobRecord& job = jobs[chain[k]];
            if (asked.count(job.id) == 0) continue;
            // Only this machine's jobs are put to gone. Without gone, a job in hand is never taken
            // as interrupted.
            const bool interrupted = InHand(job.state) && IsLocalMachine(job.runner) && gone && gone(job);
            if (Failed(job.state) || interrupted) first = k;
        }
        if (first == chain.size()) continue;
        // A job of the rest that runs is another instance's now; the chain is left to it.
        bool free = true;
        // Starts after first, which may itself still be marked as in hand when it was interrupted.
        for (std::size_t k = first + 1; k < chain.size() && free; ++k) free = !InHand(jobs[chain[k]].state);
        for (std::size_t k = first; k < chain.size() && free; ++k)
            for (const std::string* name : {&jobs[chain[k]].input, &jobs[chain[k]].output})
                if (!name->empty() && liveChainOf.HoldsOtherThan(keyOf(*name), c)) free = false;
        if (!free) continue;
        // Its files are this chain's now: another chain put back by the same retry must not meet them.
        for (std::size_t k = first; k < chain.size(); ++k)
            for (const std::string* name : {&jobs[chain[k]].input, &jobs[chain[k]].output})
                if (!name->empty()) liveChainOf.Add(keyOf(*name), c);
        for (std::size_t k = first; k < chain.size(); ++k) {
            // A later pass goes back to Postponed even if it was Done, since what it read is about
            // to be made again.
            const JobState to = k == first ? JobState::Waiting : JobState::Postponed;
            if (jobs[chain[k]].state != to) edit.states.emplace_back(chain[k], to);
            ++count;
        }
    }
    if (retried) *retried = count;
    return edit;
}

// Counts the jobs still to start. Those in hand are left out: InProgress, Postponed gives 1 while
// the first really runs.
std::size_t JobsToCome(const std::vector<JobRecord>& jobs, const std::function<bool(const JobRecord&)>& runs) {
    const TChains chains = ChainsOf(jobs);
    const std::vector<char> may = MayRun(jobs, chains, runs);
    std::size_t count = 0;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        const JobState s = jobs[j].state;
        // A job postponed by hand waits for its user, not for this run.
        const bool held = s == JobState::Postponed && chains.passOf[j] > 0;
        count += may[j] && (s == JobState::Waiting || held);
    }
    return count;
}

// Marks as Aborted the jobs this machine seems to hold but whose instance is gone, after which
// RetryEdit can take them as failed. Unlike there, gone must be set.
SharedEdit InterruptedEdit(const std::vector<JobRecord>& jobs, const std::function<bool(const JobRecord&)>& gone) {
    SharedEdit edit;
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (InHand(jobs[i].state) && IsLocalMachine(jobs[i].runner) && gone(jobs[i]))
            edit.states.emplace_back(i, JobState::Aborted);
    return edit;
}

// Returns the list's text with a chain added for each video not already queued, and appends one id
// per pass to ids, in the order of videos. A clash of files throws before ids is touched, though
// queuedCount and foundEach are set by then.
std::string SharedListWithJobs(std::string_view text, const std::vector<std::string>& videos, const tVCFs& passes,
                               std::vector<std::uint64_t>& ids, std::size_t* queuedCount,
                               const std::string& outputFolder, const ToProgram& toProgram,
                               std::vector<char>* foundEach) {
    TFileKeyOf keyOf(toProgram);
    const std::uint32_t signature = NewSignature();
    const auto passCount = static_cast<std::size_t>(passes.Count());
    std::string base;
    std::unordered_set<std::uint64_t> taken;
    // Per video, the ids of a chain of it already in the list that may still run: two instances
    // writing one output at once would spoil it, and a pass run again would rewrite what the next
    // pass of the first chain reads, so such a file is not queued again.
    std::vector<std::vector<std::uint64_t>> queued(videos.size());
    std::vector<char> found(videos.size(), 0);
    // What the jobs not ended read or write, and what they write: the name of a job at it.
    TFileMap<std::string> touched, written;
    if (!text.empty()) {
        const std::vector<JobRecord> jobs = WholeJobs(text);
        // Only a text with a revision, and whose jobs, if it has any, are shared, is carried on.
        // For anything else base stays empty and a new list is begun below.
        if (ReadListRevision(text) && (jobs.empty() || IsShared(jobs))) {
            base = std::string(text);
            const TChains chains = ChainsOf(jobs);
            const std::vector<char> may = NotEnded(jobs);
            for (std::size_t j = 0; j < jobs.size(); ++j) {
                // Ended jobs keep their ids taken, but their files are free again.
                taken.insert(jobs[j].id);
                if (!may[j]) continue;
                // An input goes into touched alone, since two jobs may read one file.
                if (!jobs[j].input.empty()) touched.Add(keyOf(jobs[j].input), jobs[j].name);
                if (!jobs[j].output.empty()) {
                    touched.Add(keyOf(jobs[j].output), jobs[j].name);
                    written.Add(keyOf(jobs[j].output), jobs[j].name);
                }
            }
            TFileMap<std::size_t> asked;
            for (std::size_t v = 0; v < videos.size(); ++v) asked.Add(keyOf(videos[v]), v);
            for (const auto& chain : chains.chains) {
                // A chain that has wholly ended does not stop its video from being queued again.
                if (std::none_of(chain.begin(), chain.end(), [&](std::size_t j) { return may[j] != 0; })) continue;
                // A chain belongs to the video its first pass reads; later passes read files made
                // on the way.
                const std::size_t* v = asked.Find(keyOf(jobs[chain.front()].input));
                if (v == nullptr || found[*v]) continue;
                found[*v] = 1;
                std::vector<std::uint64_t>& mine = queued[*v];
                // Made exactly passCount long: with three passes, a chain of ids 7 and 9 gives 7,
                // 9, 0. Zero stands for no job, as newId never gives it.
                for (std::size_t k = 0; k < passCount; ++k) mine.push_back(k < chain.size() ? jobs[chain[k]].id : 0);
            }
        }
    }
    if (base.empty()) base = EmptySharedList(signature, NewListRevision());
    if (queuedCount) *queuedCount = static_cast<std::size_t>(std::count(found.begin(), found.end(), 1));
    if (foundEach) *foundEach = found;
    std::vector<std::string> adding;
    TFileMap<std::string> touchedHere, writtenHere;  // by the chains added: the video's name
    for (std::size_t v = 0; v < videos.size(); ++v) {
        if (found[v]) continue;
        adding.push_back(videos[v]);
        // What the new chain reads and writes, against what the list's chains not ended do.
        const auto clash = [&](const std::string& file, bool writes) {
            // A write is checked against all files in use, a read only against those written, so
            // that reading alongside another reader is allowed.
            const std::string* job = (writes ? touched : written).Find(keyOf(file));
            if (job == nullptr) return;
            throw Error("\"" + videos[v] + "\" would " + (writes ? "write \"" : "read \"") + file +
                        "\", which the job \"" + *job +
                        "\" of the shared list, not ended yet, also reads or writes. Wait for it to end, or name "
                        "another output folder");
        };
        // And against the chains added with it: one of them may be another's output.
        const auto clashHere = [&](const std::string& file, bool writes) {
            const std::string* other = (writes ? touchedHere : writtenHere).Find(keyOf(file));
            if (other == nullptr) return;
            throw Error("\"" + videos[v] + "\" would " + (writes ? "write \"" : "read \"") + file + "\", which \"" +
                        *other + "\", queued with it, also reads or writes. Queue them one after the other");
        };
        clash(videos[v], false);
        clashHere(videos[v], false);
        std::string output;
        std::vector<std::string> outputs;
        for (std::size_t k = 0; k < passCount; ++k) {
            // The output of one pass is handed in for the next; it is empty for the first.
            output = PassOutputPath(videos[v], output, static_cast<int>(k), outputFolder);
            clash(output, true);
            clashHere(output, true);
            outputs.push_back(output);
        }
        // Entered only after all its passes were checked, or the chain would clash with itself.
        touchedHere.Add(keyOf(videos[v]), videos[v]);
        for (const std::string& o : outputs) {
            touchedHere.Add(keyOf(o), videos[v]);
            writtenHere.Add(keyOf(o), videos[v]);
        }
    }
    // The clock is mixed in because random_device may give the same numbers at every start on some
    // systems.
    std::mt19937_64 random(std::random_device{}() ^
                           static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    std::vector<std::uint64_t> added;
    SharedEdit edit;
    // Handed to EditSharedList, which supplies the revision and first number. It uses this
    // function's locals by reference, so it must not be called after the return.
    edit.added = [&](std::uint32_t revision, long long firstNumber, std::size_t& count) {
        SharedForm form;
        form.revision = revision;
        form.firstNumber = firstNumber;
        form.outputFolder = outputFolder;
        form.newId = [&] {
            // Starts at zero so that the loop draws at least once; insert fails for an id in the
            // list or already given out here.
            std::uint64_t id = 0;
            while (id == 0 || !taken.insert(id).second) id = random();
            return id;
        };
        // Were this called again, the ids of the earlier call must not stay in front of the new
        // ones.
        added.clear();
        std::string jobs = SharedJobsText(adding, passes, form, added);
        count = added.size();
        return jobs;
    };
    std::string out = EditSharedList(base, edit, signature);
    // The ids in added stand chain after chain, passCount to each, and next moves on only for a
    // video that was added. With two passes, the first video found and the second new, the second
    // gets added[0] and added[1].
    std::size_t next = 0;
    for (std::size_t v = 0; v < videos.size(); ++v) {
        if (found[v]) {
            ids.insert(ids.end(), queued[v].begin(), queued[v].end());
        } else {
            ids.insert(ids.end(), added.begin() + static_cast<std::ptrdiff_t>(next),
                       added.begin() + static_cast<std::ptrdiff_t>(next + passCount));
            next += passCount;
        }
    }
    return out;
}

}  // namespace ost
