#pragma once
// The VirtualDub job list writer: one job per video file and pass, passes chained.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/vcfs.h"

namespace ost {

// Every occurrence of `search` replaced, scanning left to right without overlap or rescanning.
std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement);

// Every "\" written twice.
std::string EscapeBackslashes(std::string_view path);

// A path as a script string literal's content: backslashes doubled and quotes escaped, so that
// no file name can end the literal.
std::string EscapeScriptString(std::string_view path);

// The Windows device a name stands for ("CON", "nul.txt" and "com1 " give CON, NUL, COM1), or "".
std::string WindowsDeviceName(std::string_view name);

// Why Windows cannot hold the names `names` (the parts of one file's path, each name alone), or
// "": "the character :" (or another it refuses, a backslash among them), "a control character",
// "a name that ends in a dot or a space", "the name of the device CON".
std::string WindowsNameProblem(const std::vector<std::string>& names);

// The output of pass `k` for a file whose previous pass wrote `previous` (empty for pass 0,
// where `video` is the input). With `folder`, pass 0 writes into that folder under the name it
// would have beside the input, and the later passes follow it there.
std::string PassOutputPath(const std::string& video, const std::string& previous, int k, std::string_view folder = {});

// `name` in `folder`, joined by the separator the folder is written with.
std::string InFolder(std::string_view folder, std::string_view name);

// The whole job list for `videos` and the passes, as written to disk (CR LF line ends); the
// outputs in `outputFolder` when one is given.
std::string BuildJobList(const std::vector<std::string>& videos, const tVCFs& passes,
                         const std::string& outputFolder = {});

// The form a list shared by several VirtualDub instances takes: every job with a unique id and
// the list revision it was made in; passes after the first held back (Postponed).
struct SharedForm {
    std::uint32_t revision = 1;
    long long firstNumber = 1;  // of "Auto-Job N"
    std::function<std::uint64_t()> newId;
    std::string outputFolder;  // as VirtualDub names it; "" beside the inputs
};
// The jobs alone, without header or last line, in the shared form; their ids appended to `ids`.
std::string SharedJobsText(const std::vector<std::string>& videos, const tVCFs& passes, const SharedForm& form,
                           std::vector<std::uint64_t>& ids);

// Asked as the jobs are made, with the number made so far; no stops the writing.
using JobProgress = std::function<bool(std::size_t jobsDone)>;

// How VirtualDub names a file that the program knows by `path`: the same name, or another where
// it sees the files differently (under Wine).
class IJobListSpelling {
public:
    virtual ~IJobListSpelling() = default;
    virtual std::string ForJobList(const std::string& path) const = 0;
};

// Replaces the file at `outputPath` with the job list, made and written piece by piece, every
// video named as `spelling` says (as it is without one), the outputs in `outputFolder` (the
// program's path, spelled the same way) when one is given. Returns false, with the old file
// untouched, when `keepGoing` said no.
bool WriteJobList(const std::string& outputPath, const std::vector<std::string>& videos, const tVCFs& passes,
                  const JobProgress& keepGoing = {}, const IJobListSpelling* spelling = nullptr,
                  const std::string& outputFolder = {});

// "Make virtualdub.jobs": rebuilds the passes from the settings sources, builds the job list and
// replaces the file at `outputPath` with it in one piece.
void suitempMakeJobsFileClick(const std::vector<std::string>& videos, ISourceRows& rows, ILog& log, tVCFs& passes,
                              const std::string& outputPath);

}  // namespace ost
