#include "batch/sharedrun.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <utility>

#include "batch/runreading.h"
#include "common/errors.h"
#include "common/fileidentity.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/textfile.h"

namespace ost {

namespace {

// A reply of the helper: its first line, then as many bytes as that line says.
std::string ReadReply(sys::Process& helper, const std::string& list, const std::function<bool()>& keepWaiting) {
    auto fail = [&](const std::string& why) {
        helper.Kill();
        helper.Wait(5000);
        throw Error("The shared job list \"" + list + "\" could not be changed: " + why);
    };
    std::string got;
    bool ended = false;
    auto more = [&](const char* why) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!helper.ReadSome(got, 100, ended)) {
            if (ended || std::chrono::steady_clock::now() >= until) fail(why);
            if (keepWaiting && !keepWaiting()) {
                // It has not written anything yet.
                helper.Kill();
                helper.Wait(5000);
                throw StoppedError();
            }
        }
    };
    while (got.find('\n') == std::string::npos) more("the helper under Wine did not answer");
    const std::size_t newline = got.find('\n');
    const std::string head = got.substr(0, newline);
    if (head.rfind("E ", 0) == 0) {
        const int code = std::atoi(head.c_str() + 2);
        fail(code == 32 ? "VirtualDub held it for longer than 30 seconds"
                        : "Windows error " + std::to_string(code) + " on opening it");
    }
    char* stop = nullptr;
    const unsigned long long size = std::strtoull(head.c_str(), &stop, 10);
    if (head.empty() || *stop != '\0') fail("the helper under Wine answered \"" + head + "\"");
    got.erase(0, newline + 1);
    while (got.size() < size) more("the helper under Wine stopped answering");
    return got;
}

}  // namespace

int MaxInstances() {
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

TListUpdater::TListUpdater(const TWineSetup& setup) : setup_(std::make_shared<TWineSetup>(setup)) {
    if (setup_->WineMode()) helper_ = sys::ProgramFolder() + sys::kPathSeparator + "ostrevin-listlock.exe";
}

void TListUpdater::Update(const std::string& list, const sys::ChangeBytes& given,
                          const std::function<bool()>& keepWaiting) const {
    // A pipe or a device is no list: reading one would wait for ever (under Wine, in the helper).
    if (sys::KindOf(list) == sys::Kind::Other) throw FileOpenError(list, sys::kNotRegularFile);
    const sys::ChangeBytes change = Journaled(list, given);
    if (!setup_->WineMode()) {
        if (!keepWaiting) {
            sys::UpdateExclusively(list, change, 30000, [&list] { DropJournal(list); });
            return;
        }
        // Waited for in short turns, so that a stop is heard while an instance holds the list.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            if (keepWaiting && !keepWaiting()) throw StoppedError();
            try {
                sys::UpdateExclusively(list, change, 200, [&list] { DropJournal(list); });
                return;
            } catch (const FileOpenError&) {
                // Held, or not there: which it is, the last try says.
                if (std::chrono::steady_clock::now() >= until || !sys::IsRegularFile(list)) throw;
            }
        }
    }
    if (!sys::IsRegularFile(helper_))
        throw Error("The shared job list \"" + list +
                    "\" cannot be changed while VirtualDub runs under Wine: the helper \"" + helper_ +
                    "\" is missing. Install Ostrevin again");
    const std::string wine = sys::FindOnPath("wine");
    if (wine.empty()) throw Error("Wine is not installed: no \"wine\" program was found on the PATH");
    sys::ProcessSpec launch;
    launch.program = wine;
    // The helper removes the copy itself, while it still holds the list.
    launch.arguments = {helper_, setup_->ForJobList(list), setup_->ForJobList(JournalOf(list))};
    launch.environment = {{"WINEPREFIX", setup_->Prefix()->Folder()}, {"WINEDEBUG", "-all"}};
    launch.pipes = true;
    sys::Process helper;
    std::string why;
    if (sys::StartProcess(launch, helper, why) != 0) throw Error("Wine could not be started: " + why);
    const std::string old = ReadReply(helper, list, keepWaiting);
    std::string next;
    bool changed = false;
    try {
        changed = change(old, next);
    } catch (...) {
        helper.Write("-\n");
        helper.CloseInput();
        if (!helper.Wait(30000)) helper.Kill();
        throw;
    }
    helper.Write(changed ? std::to_string(next.size()) + "\n" : std::string("-\n"));
    if (changed) helper.Write(next);
    helper.CloseInput();
    std::string said;
    bool ended = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!ended && std::chrono::steady_clock::now() < until) helper.ReadSome(said, 250, ended);
    if (!helper.Wait(ended ? 5000 : 0)) helper.Kill();
    if (helper.Running() || helper.ExitCode() != 0) {
        while (!said.empty() && static_cast<unsigned char>(said.back()) <= ' ') said.pop_back();
        throw Error("The shared job list \"" + list + "\" could not be written (" +
                    (said.empty() ? std::string("the helper under Wine failed") : said) + ")");
    }
}

TSharedTarget SharedTarget(const TWineSetup& setup, const TSharedSettings& settings, const std::string& jobListPath,
                           const std::string& virtualDubPath) {
    TSharedTarget target;
    target.list = setup.Resolve(settings.sharedList.empty() ? jobListPath : settings.sharedList);
    if (target.list.empty()) throw Error("No shared job list is named. Name one on the Settings page");
    // VirtualDub's own list is the one every instance also keeps for itself. A VirtualDub path
    // that cannot be resolved is said when the batch is run.
    std::string program;
    try {
        program = virtualDubPath.empty() ? std::string() : setup.Resolve(virtualDubPath);
    } catch (const Error&) {
    }
    if (!program.empty() && SameFile(target.list, ExtractFilePath(program) + "VirtualDub.jobs"))
        throw Error("Several VirtualDub instances cannot share VirtualDub's own job list \"" + target.list +
                    "\". Name a \"Shared job list\" on the Settings page");
    target.forVirtual = setup.ForJobList(target.list);
    return target;
}

namespace {

// The names a path below a mapped folder holds, as this system separates them: on Linux a
// backslash is a character of a name, which the other machines would take for a separator.
std::vector<std::string> NamesOf(std::string_view below) {
#ifdef _WIN32
    constexpr std::string_view kSeparators = "\\/";
#else
    constexpr std::string_view kSeparators = "/";
#endif
    std::vector<std::string> names;
    std::string name;
    for (const char c : below) {
        if (kSeparators.find(c) == std::string_view::npos) {
            name += c;
        } else if (!name.empty()) {
            names.push_back(std::move(name));
            name.clear();
        }
    }
    if (!name.empty()) names.push_back(std::move(name));
    return names;
}

}  // namespace

std::vector<std::string> SharedNames(const std::vector<std::string>& videos, const TSharedSettings& settings,
                                     const TWineSetup& setup) {
    std::vector<std::string> names;
    names.reserve(videos.size());
    if (settings.sharedList.empty()) {
        for (const auto& v : videos) names.push_back(setup.ForJobList(v));
        return names;
    }
    const TPathMap map = TPathMap::Parse(settings.pathMap);
    for (const auto& v : videos) {
        std::string_view below;
        std::optional<std::string> name = map.ForOtherMachines(v, &below);
        if (!name)
            throw Error("The file \"" + v +
                        "\" is in no folder of the path map, so other machines could not find it. Add its folder "
                        "and the name every machine knows it by to the path map on the Settings page");
        if (const std::string why = WindowsNameProblem(NamesOf(below)); !why.empty())
            throw Error("The file \"" + v +
                        "\" cannot be given to VirtualDub on the other machines: a Windows name cannot hold " + why);
        names.push_back(std::move(*name));
    }
    return names;
}

ToProgram ProgramNames(const TWineSetup& setup) {
    return [setup](const std::string& name) {
        try {
            return setup.Resolve(name);
        } catch (const Error&) {
            return std::string();
        }
    };
}

std::vector<std::uint64_t> AddSharedJobs(const TSharedTarget& target, const std::vector<std::string>& names,
                                         const tVCFs& passes, const TListUpdater& updater, std::size_t* queued,
                                         const std::function<bool()>& keepWaiting, const std::string& outputFolder,
                                         const ToProgram& toProgram, std::vector<char>* foundEach) {
    if (sys::KindOf(target.list) == sys::Kind::Missing) {
        // A list of no jobs, put in place only where none is, so that the jobs go in under the
        // lock as every change does: another writer may be making the list at the same time.
        const std::string fresh = target.list + ".ostrevin-new-" + std::to_string(NewSignature());
        try {
            WriteFileAtomic(fresh, EmptySharedList(NewSignature(), NewListRevision()));
        } catch (const FileCreateError& e) {
            throw FileCreateError(target.list, e.error());  // the name the user gave
        }
        if (!sys::RenameNoReplace(fresh, target.list)) sys::RemoveFile(fresh);
    }
    std::vector<std::uint64_t> ids;
    try {
        updater.Update(
            target.list,
            [&](const std::string& old, std::string& next) {
                ids.clear();
                next = SharedListWithJobs(old, names, passes, ids, queued, outputFolder, toProgram, foundEach);
                return true;
            },
            keepWaiting);
    } catch (const TornListError& e) {
        throw e.Named(target.list);
    }
    return ids;
}

bool StartQueue(const TQueueCommand& command, sys::Process& process, std::string& why) {
    return sys::StartProcess(command, process, why) == 0;
}

namespace {

// The file name of the VirtualDub a queue command starts: the ".exe" Wine is given, or the program.
[[maybe_unused]] std::string QueueProgramName(const TQueueCommand& command) {
    std::string name;
    for (const std::string& argument : command.arguments)
        if (argument.size() > 4 && SameNoCase(std::string_view(argument).substr(argument.size() - 4), ".exe"))
            name = ExtractFileName(argument);
    return name.empty() ? ExtractFileName(command.program) : name;
}

}  // namespace

std::function<bool(const JobRecord&)> RunnerGone(const TQueueCommand& command) {
#ifdef _WIN32
    (void)command;
    return [](const JobRecord& job) { return job.runnerId == 0 || !sys::ProcessRuns(job.RunnerProcess()); };
#else
    // Under Wine a runner's process number is Wine's own, which this side cannot look up: a job is
    // taken for interrupted only while no VirtualDub of that name runs on this machine at all.
    const std::string name = QueueProgramName(command);
    // The instances run in the keeper's prefix; a VirtualDub of another prefix is none of its.
    std::string prefix;
    for (const auto& [key, value] : command.environment)
        if (key == "WINEPREFIX") prefix = key + "=" + value;
    return [name, prefix](const JobRecord&) { return !sys::ProgramNamedRuns(name, prefix); };
#endif
}

struct TInstanceKeeper::Core {
    Core(Setup setup, TListUpdater updater) : setup_(std::move(setup)), updater_(std::move(updater)) {}
    void Keep();
    void Fail(const std::string& why) {
        const std::lock_guard lock(mutex_);
        if (failure_.empty()) failure_ = why;
    }
    bool LocalRuns() const {
        const std::lock_guard lock(mutex_);
        return !instances_.empty();
    }
    // Whether the VirtualDub that had a job of this machine in hand is gone.
    std::function<bool(const JobRecord&)> Gone() const { return RunnerGone(setup_.command); }
    void EditUnderLock(const std::function<SharedEdit(const std::vector<JobRecord>&)>& edit) {
        // Decided again on the list as it is under the lock: an instance may have changed it since.
        updater_.Update(
            setup_.list,
            [&edit](const std::string& old, std::string& next) {
                const auto jobs = ReadJobStates(old);
                if (!jobs) return false;
                const SharedEdit change = edit(*jobs);
                if (change.Empty()) return false;
                next = EditSharedList(old, change, NewSignature());
                return true;
            },
            [this] { return !quit_; });
    }

    const Setup setup_;
    const TListUpdater updater_;
    std::atomic<bool> stop_{false}, quit_{false}, ended_{false};
    std::atomic<Hold> hold_{Hold::None};
    std::atomic<int> started_{0};
    std::atomic<std::size_t> stoppedJobs_{0};
    mutable std::mutex mutex_;
    std::condition_variable endedNow_;
    std::vector<std::unique_ptr<sys::Process>> instances_;
    std::string failure_;
    // What one whole reading shows of the jobs watched and of the machines that run them.
    void Look(const std::vector<JobRecord>& jobs);
    std::vector<std::string> notices_, vanished_;
    // Kept on the keeper's thread: the jobs watched not ended at the last reading, by id.
    std::vector<std::pair<std::uint64_t, std::string>> watching_;
    bool machinesSaid_ = false, prefixSaid_ = false;
    std::chrono::steady_clock::time_point prefixesLooked_{};
};

TInstanceKeeper::TInstanceKeeper(Setup setup, TListUpdater updater)
    : core_(std::make_shared<Core>(std::move(setup), std::move(updater))) {}

TInstanceKeeper::~TInstanceKeeper() {
    core_->quit_ = true;
    if (!thread_.joinable()) return;
    std::unique_lock lock(core_->mutex_);
    const bool ended =
        core_->endedNow_.wait_for(lock, std::chrono::seconds(2), [this] { return core_->ended_.load(); });
    lock.unlock();
    if (ended)
        thread_.join();
    else
        thread_.detach();
}

void TInstanceKeeper::Start() {
    thread_ = std::thread([core = core_] { core->Keep(); });
}

void TInstanceKeeper::Stop() {
    core_->stop_ = true;
}

void TInstanceKeeper::SetHold(Hold hold) {
    core_->hold_ = hold;
}

TInstanceKeeper::Hold TInstanceKeeper::Held() const {
    return core_->hold_;
}

bool TInstanceKeeper::Ended() const {
    return core_->ended_;
}

bool TInstanceKeeper::Stopping() const {
    return core_->stop_;
}

int TInstanceKeeper::Started() const {
    return core_->started_;
}

std::size_t TInstanceKeeper::StoppedJobs() const {
    return core_->stoppedJobs_;
}

bool TInstanceKeeper::LocalRuns() const {
    return core_->LocalRuns();
}

std::vector<std::int64_t> TInstanceKeeper::Processes() const {
    const std::lock_guard lock(core_->mutex_);
    std::vector<std::int64_t> ids;
    for (const auto& p : core_->instances_) ids.push_back(p->Id());
    return ids;
}

std::string TInstanceKeeper::Failure() const {
    const std::lock_guard lock(core_->mutex_);
    return core_->failure_;
}

std::vector<std::string> TInstanceKeeper::TakeNotices() {
    const std::lock_guard lock(core_->mutex_);
    return std::exchange(core_->notices_, {});
}

std::vector<std::string> TInstanceKeeper::Vanished() const {
    const std::lock_guard lock(core_->mutex_);
    return core_->vanished_;
}

std::string VanishedText(const std::vector<std::string>& names) {
    std::string text =
        std::to_string(names.size()) + (names.size() == 1 ? " job queued here is no longer in the list: "
                                                          : " jobs queued here are no longer in the list: ");
    for (std::size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : ", ") + names[i];
    return text;
}

void TInstanceKeeper::Core::Look(const std::vector<JobRecord>& jobs) {
    std::unordered_set<std::uint64_t> present;
    std::vector<std::pair<std::uint64_t, std::string>> open;
    std::vector<std::string> machines;
    for (const JobRecord& j : jobs) {
        present.insert(j.id);
        const bool ended = j.state == JobState::Done || j.state == JobState::Error || j.state == JobState::Aborted;
        if (!ended && j.id != 0 && (!setup_.queued || setup_.queued->count(j.id) != 0)) open.emplace_back(j.id, j.name);
        if (!j.runner.empty() && std::find(machines.begin(), machines.end(), j.runner) == machines.end())
            machines.push_back(j.runner);
    }
    std::vector<std::string> gone;
    // "Stop" takes the waiting jobs off the list itself.
    if (!stop_)
        for (const auto& [id, name] : watching_)
            if (present.count(id) == 0) gone.push_back(name);
    watching_ = std::move(open);
    // Under Wine the instances exclude each other only within one wineserver: one machine, one
    // user, one prefix. Runners of other machines share nothing of it.
    const bool wine = std::any_of(setup_.command.environment.begin(), setup_.command.environment.end(),
                                  [](const auto& e) { return e.first == "WINEPREFIX"; });
    std::string otherPrefix;
#ifndef _WIN32
    // A VirtualDub of another prefix on this list runs under another wineserver, whatever its
    // runner name says: looked for now and then, as it reads every process of the machine.
    const auto now = std::chrono::steady_clock::now();
    if (wine && !prefixSaid_ && now - prefixesLooked_ >= std::chrono::seconds(2)) {
        prefixesLooked_ = now;
        std::string own, listName;
        for (const auto& [key, value] : setup_.command.environment)
            if (key == "WINEPREFIX") own = value;
        const std::vector<std::string>& arguments = setup_.command.arguments;
        for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
            if (arguments[i] == "/master" || arguments[i] == "/slave") listName = arguments[i + 1];
        const char* home = std::getenv("HOME");
        for (const auto& seen : sys::EnvironmentOfRunning(QueueProgramName(setup_.command), listName, "WINEPREFIX")) {
            if (!seen) {
                otherPrefix = "another user's";
                break;
            }
            // Without one it is Wine's own default.
            const std::string prefix = seen->empty() ? std::string(home ? home : "") + "/.wine" : *seen;
            if (!SameFile(prefix, own)) {
                otherPrefix = prefix;
                break;
            }
        }
    }
#endif
    std::lock_guard lock(mutex_);
    if (!otherPrefix.empty()) {
        prefixSaid_ = true;
        notices_.push_back("A second Wine prefix of this machine (" + otherPrefix +
                           ") runs VirtualDub on the shared job list \"" + setup_.list +
                           "\", but under Wine only the instances of one wineserver (one machine, one user, one "
                           "prefix) exclude each other: jobs may be lost or run twice and the list torn. Run every "
                           "instance of this list in one prefix");
    }
    if (!gone.empty()) {
        vanished_.insert(vanished_.end(), gone.begin(), gone.end());
        notices_.push_back(VanishedText(gone));
    }
    if (wine && machines.size() > 1 && !machinesSaid_) {
        machinesSaid_ = true;
        std::string names;
        for (std::size_t i = 0; i < machines.size(); ++i) names += (i == 0 ? "" : ", ") + machines[i];
        notices_.push_back("The shared job list \"" + setup_.list + "\" is worked by VirtualDub on several machines (" +
                           names +
                           "), but under Wine only the instances of one wineserver (one machine, one user, "
                           "one prefix) exclude each other: jobs may be lost or run twice and the list torn. Give "
                           "each Linux machine a list of its own");
    }
}

void TInstanceKeeper::Core::Keep() {
    using clock = std::chrono::steady_clock;
    auto lastStart = clock::now() - setup_.stagger;
    bool stopped = false;
    int fruitless = 0;             // instances in a row that ended with no job taken up meanwhile
    std::size_t takenAtStart = 0;  // jobs taken up or ended when the last instance started
    std::size_t waitingNow = 0, takenNow = 0;
    auto lastWhole = clock::now();
    bool mended = false;
    // What a pause or a stop-after of an earlier run held is let go by this one; only jobs this
    // window queued, since others' may be postponed by their users.
    bool letGo = setup_.queued == nullptr;
    Hold held = Hold::None;
    while (!quit_) {
        // Instances that ended.
        bool someEnded = false, noneRuns = false;
        {
            std::lock_guard lock(mutex_);
            const auto before = instances_.size();
            instances_.erase(std::remove_if(instances_.begin(), instances_.end(),
                                            [](const std::unique_ptr<sys::Process>& p) { return !p->Running(); }),
                             instances_.end());
            someEnded = instances_.size() != before;
            noneRuns = instances_.empty();
        }
        try {
            // An instance of ours that died leaves its job in progress, and no VirtualDub marks
            // it while none loads the list again: with none of ours left, the jobs this machine
            // had in hand were interrupted.
            if (someEnded && noneRuns)
                EditUnderLock([this](const std::vector<JobRecord>& jobs) { return InterruptedEdit(jobs, Gone()); });
            if (stop_ && !stopped) {
                EditUnderLock([this, held](const std::vector<JobRecord>& jobs) {
                    std::size_t count = 0;
                    if (held == Hold::None) {
                        SharedEdit edit = StopEdit(jobs, setup_.queued.get(), &count);
                        stoppedJobs_ = count;
                        return edit;
                    }
                    // What is held is stopped as what waits: a file none of whose passes ran goes.
                    std::vector<JobRecord> let = jobs;
                    for (const auto& [j, state] : ResumeEdit(jobs, setup_.queued.get()).states) let[j].state = state;
                    SharedEdit edit = StopEdit(let, setup_.queued.get(), &count);
                    stoppedJobs_ = count;
                    return edit;
                });
                stopped = true;
            }
            if (stopped) {
                if (!LocalRuns()) break;
                std::this_thread::sleep_for(setup_.tick);
                continue;
            }
            if (!letGo) {
                EditUnderLock(
                    [this](const std::vector<JobRecord>& jobs) { return ResumeEdit(jobs, setup_.queued.get()); });
                letGo = true;
            }
            if (const Hold asked = hold_; asked != held) {
                const bool holding = asked != Hold::None;
                EditUnderLock([this, holding](const std::vector<JobRecord>& jobs) {
                    return holding ? HoldEdit(jobs, setup_.queued.get()) : ResumeEdit(jobs, setup_.queued.get());
                });
                held = asked;
            }
            if (held != Hold::None) {
                // The instances finish what they hold; none is started, nothing let go.
                if (held == Hold::StopAfter && !LocalRuns()) break;
                std::this_thread::sleep_for(setup_.tick);
                continue;
            }
            std::string bytes;
            const bool settled = ReadSettled(setup_.list, bytes);
            const auto jobs = settled ? ReadJobStates(bytes) : std::nullopt;
            if (!jobs) {
                // A write under way passes in a moment. A list left cut by a writer that was
                // killed is finished from its copy when there is one; else it cannot be worked.
                if (clock::now() - lastWhole > setup_.patience) {
                    if (!sys::IsRegularFile(setup_.list)) {
                        Fail("The shared job list \"" + setup_.list + "\" was not found");
                        break;
                    }
                    if (mended || !settled) {
                        Fail("The shared job list \"" + setup_.list +
                             "\" is not whole (it does not end in \"// $done\"), so no VirtualDub can work it");
                        break;
                    }
                    mended = true;
                    EditUnderLock([](const std::vector<JobRecord>&) { return SharedEdit{}; });
                }
            } else {
                lastWhole = clock::now();
                mended = false;
                Look(*jobs);
                if (!ReleaseEdit(*jobs).Empty()) {
                    EditUnderLock(ReleaseEdit);
                    continue;  // read again: the released passes wait now
                }
                waitingNow = static_cast<std::size_t>(std::count_if(
                    jobs->begin(), jobs->end(), [](const JobRecord& j) { return j.state == JobState::Waiting; }));
                takenNow = static_cast<std::size_t>(std::count_if(jobs->begin(), jobs->end(), [](const JobRecord& j) {
                    return j.state != JobState::Waiting && j.state != JobState::Postponed;
                }));
                if (someEnded) {
                    // An instance that finds the list locked or empty may end at once; when they
                    // end again and again with jobs waiting and none taken up, they cannot run them.
                    fruitless = waitingNow > 0 && takenNow <= takenAtStart ? fruitless + 1 : 0;
                    if (fruitless >= 3) {
                        Fail("VirtualDub ended three times without taking up a job of \"" + setup_.list + "\"");
                        break;
                    }
                }
                const bool localRuns = LocalRuns();
                const std::size_t toCome = JobsToCome(
                    *jobs, [localRuns](const JobRecord& j) { return !IsLocalMachine(j.runner) || localRuns; });
                const auto now = clock::now();
                std::size_t running;
                {
                    std::lock_guard lock(mutex_);
                    running = instances_.size();
                }
                if (waitingNow > 0 && running < static_cast<std::size_t>(setup_.instances) &&
                    now - lastStart >= setup_.stagger) {
                    std::string why;
                    auto instance = std::make_unique<sys::Process>();
                    if (!StartQueue(setup_.command, *instance, why)) {
                        Fail("VirtualDub could not be started: " + why);
                        break;
                    }
                    {
                        std::lock_guard lock(mutex_);
                        instances_.push_back(std::move(instance));
                    }
                    ++started_;
                    lastStart = now;
                    takenAtStart = takenNow;
                } else if (running == 0 && toCome == 0) {
                    break;
                }
            }
        } catch (const StoppedError&) {
            break;  // the keeping ends
        } catch (const TornListError& e) {
            // No instance is started on it: VirtualDub may crash loading it, or lose its jobs.
            Fail(e.Named(setup_.list).what());
            break;
        } catch (const std::exception& e) {
            Fail(e.what());
            break;
        }
        std::this_thread::sleep_for(setup_.tick);
    }
    {
        const std::lock_guard lock(mutex_);
        ended_ = true;
    }
    endedNow_.notify_all();
}

}  // namespace ost
