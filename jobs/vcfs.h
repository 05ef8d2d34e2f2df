#pragma once
// The pass list and the reading of settings sources into it.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ost {

// One pass: VirtualDub script lines, exactly as read.
using TPass = std::vector<std::string>;

class tVCFs {
public:
    void AddPass(std::unique_ptr<TPass> pass) { passes_.push_back(std::move(pass)); }
    const TPass& GetPass(int index) const { return *passes_[static_cast<std::size_t>(index)]; }
    int Count() const { return static_cast<int>(passes_.size()); }
    void Clear() { passes_.clear(); }

private:
    std::vector<std::unique_ptr<TPass>> passes_;
};

// The settings-source rows as the window holds them; read and rewritten live, never cached.
class ISourceRows {
public:
    virtual ~ISourceRows() = default;
    virtual int Count() const = 0;
    virtual std::string Row(int index) const = 0;
    virtual void SetRow(int index, const std::string& text) = 0;
};

class ILog {
public:
    virtual ~ILog() = default;
    virtual void Clear() = 0;
    virtual void LogLine(const std::string& line) = 0;
};

// A line VirtualDub's loader would obey as a directive: "//" and then "$", blanks (space, tab,
// vertical tab, form feed) allowed before each. No pass carries one.
bool IsVirtualDubDirective(std::string_view line);

// Rebuilds `passes` from the settings sources: missing sources get their row emptied, ".jobs"
// sources give one pass per job (its lines up to its output call), every other source one pass of
// all its lines. No pass carries a directive, nor a statement that opens, appends, saves or closes
// a file: the Log says how many lines of each source were left out.
void ParseVCFsClick(tVCFs& passes, ISourceRows& rows, ILog& log);

// Appends one pass per job of the job list at `path`.
void ParseJobsFile(tVCFs& passes, const std::string& path, ILog& log);

}  // namespace ost
