#pragma once
// The time left of a batch that runs: the frames still to write over the speed measured in this
// run, for as many instances as work at once; before any speed is known, the mean time of the
// jobs that finished. The estimate takes plain numbers, so that a simulated run can drive it; the
// list's reading fills them from the jobs, their files' headers and VirtualDub's dialogs.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "batch/jobprogress.h"
#include "media/format.h"

namespace ost {

struct TRunTrack;
struct TRunReading;

struct TTimeLeftJobs {
    // A job that ended: how long it took, and the length of its file.
    struct Finished {
        double seconds = 0;
        MediaLength length;
        bool done = true;     // it wrote every frame; a failed job's time counts for the mean only
        bool thisRun = true;  // ran in this run: only those measure its speed
    };
    // A job that runs: how far its dialog says it is, where read; how long it has run, on a clock
    // that stops with the job.
    struct Running {
        std::optional<TJobProgress> progress;
        MediaLength length;
        double seconds = 0;
    };
    std::vector<Finished> finished;
    std::vector<Running> running;
    std::vector<MediaLength> waiting;
    int instances = 1;  // that may work at once; more run when other machines work the list too
};

// The seconds left, not cut; -1 while nothing tells. Never negative otherwise.
double SecondsLeft(const TTimeLeftJobs& jobs);

// The header lengths of the files read so far, by path as this program opens them; carried from
// one reading of a list to the next, so that each file is read once.
struct TLengthCache {
    std::unordered_map<std::string, MediaLength> known;
};

// What the list's reading gives the estimate besides the list: the dialogs read, the clock, and
// when this run began. Carried in the reading.
struct TTimeLeftIn {
    std::vector<TJobProgress> progress;  // one per instance read, matched to its job by process
    std::uint64_t now = 0;               // a Windows file time; 0: the system's clock
    std::uint64_t runBegan = 0;          // jobs begun before it do not measure the speed; 0: every one
    int instances = 1;
    std::shared_ptr<TLengthCache> lengths;  // null: no file is read, lengths unknown
    std::size_t readsPerLook = 200;         // files' headers read at most per reading; the rest later
};

// The seconds left of the run `reading` holds (its jobs read already), -1 while nothing tells.
double SecondsLeftOf(const TRunTrack& track, const TRunReading& reading, TTimeLeftIn& in);

// The system's clock as a Windows file time.
std::uint64_t FileTimeNow();

}  // namespace ost
