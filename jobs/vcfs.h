#pragma once
// The pass list and the reading of settings sources into it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

// A line of script as VirtualDub's interpreter reads it: statements parted by ";", tokens parted
// by any blanks, names of ASCII letters, digits and "_" compared with case, string literals and
// comments as data.
namespace script {

struct Token {
    enum Kind { Name, String, Number, Symbol } kind = Symbol;
    std::size_t begin = 0, end = 0;
    std::string_view text;
};

struct LineTokens {
    std::vector<Token> tokens;
    // Where reading ended: the line's end, a comment, or a character the interpreter refuses
    // (`refused`), where it stops the line with its error.
    std::size_t stop = 0;
    bool refused = false;
};
LineTokens Tokenize(std::string_view line);

// What a statement does to a job made from a source.
enum class Call {
    None,
    Open,    // opens an input: starts a job of a job list
    Output,  // writes an output: ends a job of a job list
    File,    // appends to the input, closes it, or opens a test picture in its place
    Ending,  // ends VirtualDub, or starts something outside the job that waits
};

struct Statement {
    std::size_t begin = 0, end = 0;  // its first token, to its ";" (or its last token)
    Call call = Call::None;
    std::string method;   // the method of `call`
    std::string refusal;  // non-empty: what makes the statement impossible to read safely
};

struct LineReading {
    std::vector<Statement> statements;  // those holding a token
    std::size_t stop = 0;
    bool refused = false;
};
LineReading Read(std::string_view line);

}  // namespace script

// Rebuilds `passes` from the settings sources: missing sources get their row emptied, ".jobs"
// sources give one pass per job (its statements up to its output call), every other source one
// pass of all its lines. No pass carries a directive, nor a statement that opens, appends, saves
// or closes a file, nor one that ends VirtualDub or starts something outside the job: a line
// keeps its other statements, and the Log says how many of each source were left out. Throws
// Error naming the source and the line where a statement gives VirtualDub's object another name
// or calls a method through a name, since what it does cannot be told.
void ParseVCFsClick(tVCFs& passes, ISourceRows& rows, ILog& log);

// Appends one pass per job of the job list at `path`; a job that leaves nothing for its pass
// ends the reading.
void ParseJobsFile(tVCFs& passes, const std::string& path, ILog& log);

// The file version in a Windows program's version resource.
struct ProgramVersion {
    std::uint32_t major = 0, minor = 0, build = 0, revision = 0;
};
std::optional<ProgramVersion> ReadProgramVersion(std::string_view programBytes);

// Where the VirtualDub named on the Settings page (`virtualDub` gives its path as this program
// opens it, or throws Error) says by its version that it is not VirtualDub2, the Log names the
// VirtualDub2 calls the passes make, with the first pass of each.
void LogCallsVirtualDubLacks(const tVCFs& passes, const std::function<std::string()>& virtualDub, ILog& log);

}  // namespace ost
