#include "batch/timeleft.h"

#include <algorithm>
#include <chrono>

#include "batch/listpolicy.h"
#include "batch/runreading.h"

namespace ost {

namespace {

// The frames of a job: its dialog's count, else its file's; a file known by its duration alone
// counts at the frame rate of the files whose both are known (0 while none is).
std::optional<double> FramesOf(const MediaLength& length, const std::optional<TJobProgress>& progress,
                               double frameRate) {
    if (progress && progress->framesTotal && *progress->framesTotal > 0)
        return static_cast<double>(*progress->framesTotal);
    if (length.frames && *length.frames > 0) return static_cast<double>(*length.frames);
    if (length.seconds && *length.seconds > 0 && frameRate > 0) return *length.seconds * frameRate;
    return std::nullopt;
}

// How long the job has written its frames, by its dialog.
std::optional<double> DialogSeconds(const TJobProgress& p) {
    if (p.starting || !p.framesDone) return std::nullopt;
    if (p.elapsedSeconds && *p.elapsedSeconds > 0) return static_cast<double>(*p.elapsedSeconds);
    if (p.fps && *p.fps > 0 && *p.framesDone > 0) return static_cast<double>(*p.framesDone) / *p.fps;
    return std::nullopt;
}

}  // namespace

double SecondsLeft(const TTimeLeftJobs& jobs) {
    const std::size_t left = jobs.running.size() + jobs.waiting.size();
    if (left == 0) return 0;
    // Frames per second of video, from the lengths that say both.
    double framesSaid = 0, secondsSaid = 0;
    const auto said = [&](const MediaLength& length, const std::optional<TJobProgress>& progress) {
        const std::optional<double> frames = FramesOf(length, progress, 0);
        if (frames && length.seconds && *length.seconds > 0) {
            framesSaid += *frames;
            secondsSaid += *length.seconds;
        }
    };
    for (const auto& f : jobs.finished) said(f.length, std::nullopt);
    for (const auto& r : jobs.running) said(r.length, r.progress);
    for (const auto& w : jobs.waiting) said(w, std::nullopt);
    const double frameRate = secondsSaid > 0 ? framesSaid / secondsSaid : 0;

    // A job whose frames are not known counts as many as the mean of those known.
    double known = 0;
    std::size_t knownCount = 0;
    const auto count = [&](const std::optional<double>& frames) {
        if (!frames) return;
        known += *frames;
        ++knownCount;
    };
    for (const auto& f : jobs.finished) count(FramesOf(f.length, std::nullopt, frameRate));
    for (const auto& r : jobs.running) count(FramesOf(r.length, r.progress, frameRate));
    for (const auto& w : jobs.waiting) count(FramesOf(w, std::nullopt, frameRate));

    // The speed of one instance: the frames written in this run over the time they took.
    double written = 0, spent = 0;
    for (const auto& f : jobs.finished)
        if (f.done && f.thisRun && f.seconds > 0)
            if (const auto frames = FramesOf(f.length, std::nullopt, frameRate)) {
                written += *frames;
                spent += f.seconds;
            }
    for (const auto& r : jobs.running)
        if (r.progress)
            if (const auto seconds = DialogSeconds(*r.progress)) {
                written += static_cast<double>(*r.progress->framesDone);
                spent += *seconds;
            }
    const std::size_t runningNow = std::max<std::size_t>(jobs.running.size(), 1);
    const double working = static_cast<double>(std::min(
        std::max<std::size_t>(static_cast<std::size_t>(std::max(jobs.instances, 1)), jobs.running.size()), left));

    if (written > 0 && spent > 0 && knownCount > 0) {
        const double speed = written / spent, mean = known / static_cast<double>(knownCount);
        double frames = 0, longest = 0;
        for (const auto& r : jobs.running) {
            const double total = FramesOf(r.length, r.progress, frameRate).value_or(mean);
            double rest;
            if (r.progress && r.progress->framesDone && !r.progress->starting)
                rest = total - static_cast<double>(*r.progress->framesDone);
            else
                rest = total - speed * r.seconds;
            rest = std::max(rest, 0.0);
            frames += rest;
            longest = std::max(longest, rest);
        }
        for (const auto& w : jobs.waiting) {
            const double total = FramesOf(w, std::nullopt, frameRate).value_or(mean);
            frames += total;
            longest = std::max(longest, total);
        }
        // However many instances there are, a job runs in one.
        return std::max(frames / (speed * working), longest / speed);
    }

    // Nothing measured yet: the jobs that ended, each as long as their mean, shared by the
    // instances at work. Kept whole: cut to seconds first, jobs shorter than a second would leave
    // nothing to wait for.
    double total = 0;
    std::size_t ended = 0;
    for (const auto& f : jobs.finished)
        if (f.seconds > 0) {
            total += f.seconds;
            ++ended;
        }
    if (ended == 0) return -1;
    return total / static_cast<double>(ended) * static_cast<double>(left) / static_cast<double>(runningNow);
}

std::uint64_t FileTimeNow() {
    using namespace std::chrono;
    const auto since = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return static_cast<std::uint64_t>(since / 100) + 116444736000000000ull;
}

double SecondsLeftOf(const TRunTrack& track, const TRunReading& r, TTimeLeftIn& in) {
    const std::uint64_t now = in.now != 0 ? in.now : FileTimeNow();
    // Each job's file: the one the window queued, or the first input of its chain.
    std::vector<const std::string*> fileOf(r.jobs.size(), nullptr);
    std::vector<std::string> named;
    if (track.passes > 0 && track.files) {
        const auto p = static_cast<std::size_t>(track.passes);
        for (std::size_t at = 0; at < track.files->size() * p; ++at) {
            long long j = static_cast<long long>(at);
            if (track.ids) j = at < r.jobIndex.size() ? r.jobIndex[at] : -1;
            if (j >= 0 && static_cast<std::size_t>(j) < fileOf.size())
                fileOf[static_cast<std::size_t>(j)] = &(*track.files)[at / p];
        }
    } else {
        const TChains chains = ChainsOf(r.jobs);
        named.reserve(chains.chains.size());
        for (const auto& chain : chains.chains) {
            const std::string& input = r.jobs[chain.front()].input;
            named.push_back(track.toProgram ? track.toProgram(input) : input);
        }
        for (std::size_t c = 0; c < chains.chains.size(); ++c)
            if (!named[c].empty())
                for (const std::size_t j : chains.chains[c]) fileOf[j] = &named[c];
    }
    std::size_t reads = 0;
    const auto lengthOf = [&](std::size_t j) -> MediaLength {
        if (!in.lengths || fileOf[j] == nullptr) return {};
        const auto it = in.lengths->known.find(*fileOf[j]);
        if (it != in.lengths->known.end()) return it->second;
        if (reads >= in.readsPerLook) return {};
        ++reads;
        return in.lengths->known.emplace(*fileOf[j], ReadLength(*fileOf[j])).first->second;
    };

    TTimeLeftJobs jobs;
    jobs.instances = in.instances;
    for (std::size_t j = 0; j < r.jobs.size(); ++j) {
        const JobRecord& job = r.jobs[j];
        switch (job.state) {
            case JobState::Done:
            case JobState::Error:
                if (job.start != 0 && job.end > job.start)
                    jobs.finished.push_back({static_cast<double>(job.end - job.start) / 1e7, lengthOf(j),
                                             job.state == JobState::Done, job.start >= in.runBegan});
                break;
            case JobState::InProgress: {
                TTimeLeftJobs::Running running;
                running.length = lengthOf(j);
                if (job.start != 0 && now > job.start) running.seconds = static_cast<double>(now - job.start) / 1e7;
                for (const TJobProgress& p : in.progress)
                    if (p.pid != 0 && p.pid == job.RunnerProcess()) running.progress = p;
                jobs.running.push_back(std::move(running));
                break;
            }
            case JobState::Waiting:
            case JobState::Starting: jobs.waiting.push_back(lengthOf(j)); break;
            case JobState::Postponed:
            case JobState::Aborted:
            case JobState::Aborting: break;
        }
    }
    return SecondsLeft(jobs);
}

}  // namespace ost
