#include "jobs/vcfs.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "common/errors.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/textfile.h"

namespace ost {

namespace {

// Windows names files without regard to case, so "QUEUE.JOBS" is a job list too; read whole as
// one pass its job ends would sit inside every job and break VirtualDub's loader.
bool IsJobList(const std::string& path) {
    return SameNoCase(ExtractFileExt(path), ".jobs");
}

// VirtualDub's loader and its interpreter take every C blank as a blank: vertical tab and form
// feed too, before "//", before "$", between the tokens of a statement. One rule, so that no line
// is read as one thing here and as another there.
constexpr std::string_view kBlanks = " \t\v\f\r\n";

bool IsBlank(char c) {
    return kBlanks.find(c) != std::string_view::npos && c != '\0';
}

std::string_view WithoutLeadingBlanks(std::string_view line) {
    const std::size_t first = line.find_first_not_of(kBlanks);
    return first == std::string_view::npos ? std::string_view() : line.substr(first);
}

std::string_view WithoutTrailingBlanks(std::string_view line) {
    const std::size_t last = line.find_last_not_of(kBlanks);
    return last == std::string_view::npos ? std::string_view() : line.substr(0, last + 1);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// VirtualDub's loader obeys every "// $..." line of a job list wherever it stands, so a pass that
// carried one could end its job early, drop its Open or make the whole list unloadable.
bool IsVirtualDubDirective(std::string_view line) {
    line = WithoutLeadingBlanks(line);
    return StartsWith(line, "//") && StartsWith(WithoutLeadingBlanks(line.substr(2)), "$");
}

namespace script {

namespace {

// The interpreter's character classes are those of the C locale: ASCII only.
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
bool IsNameChar(char c) {
    return IsLetter(c) || IsDigit(c) || c == '_';
}

constexpr std::size_t kMaxNameChars = 64;  // a longer name is the interpreter's error

}  // namespace

LineTokens Tokenize(std::string_view line) {
    LineTokens out;
    const std::size_t n = line.size();
    std::size_t i = 0;
    auto refuse = [&](std::size_t at) {
        out.stop = at;
        out.refused = true;
        return out;
    };
    for (;;) {
        while (i < n && IsBlank(line[i])) ++i;
        if (i == n) {
            out.stop = n;
            return out;
        }
        const std::size_t begin = i;
        const char c = line[i];
        Token t;
        t.begin = begin;
        if (c == '/' && i + 1 < n && line[i + 1] == '/') {
            out.stop = begin;  // a comment: data to the line's end
            return out;
        }
        if (c == '"') {
            // A literal runs to its closing quote, or to the line's end; "\x" takes two hex digits.
            ++i;
            while (i < n && line[i] != '"') {
                if (line[i] == '\\') {
                    if (++i == n) return refuse(begin);
                    if (line[i] == 'x') {
                        if (i + 2 >= n || !IsHexDigit(line[i + 1]) || !IsHexDigit(line[i + 2])) return refuse(begin);
                        i += 2;
                    }
                }
                ++i;
            }
            if (i < n) ++i;
            t.kind = Token::String;
        } else if ((c == 'u' || c == 'U') && i + 1 < n && line[i + 1] == '"') {
            // VirtualDub2's literal without escapes: it must be closed on its line.
            const std::size_t close = line.find('"', i + 2);
            if (close == std::string_view::npos) return refuse(begin);
            i = close + 1;
            t.kind = Token::String;
        } else if (IsLetter(c) || c == '_') {
            while (i < n && IsNameChar(line[i])) ++i;
            if (i - begin > kMaxNameChars) return refuse(begin);
            t.kind = Token::Name;
        } else if (IsDigit(c)) {
            ++i;
            if (c == '0' && i < n && line[i] == 'x') {
                ++i;
                while (i < n && IsHexDigit(line[i])) ++i;
            } else if (c == '0' && i < n && IsDigit(line[i])) {
                while (i < n && line[i] >= '0' && line[i] <= '7') ++i;
            } else {
                std::size_t s = i;
                while (s < n && IsDigit(line[s])) ++s;
                if (s < n && (line[s] == '.' || line[s] == 'e' || line[s] == 'E')) {
                    // A floating-point number, as strtod reads it.
                    i = s;
                    if (i < n && line[i] == '.') {
                        ++i;
                        while (i < n && IsDigit(line[i])) ++i;
                    }
                    if (i < n && (line[i] == 'e' || line[i] == 'E')) {
                        std::size_t e = i + 1;
                        if (e < n && (line[e] == '+' || line[e] == '-')) ++e;
                        if (e < n && IsDigit(line[e])) {
                            while (e < n && IsDigit(line[e])) ++e;
                            i = e;
                        }
                    }
                } else {
                    i = s;
                }
            }
            t.kind = Token::Number;
        } else if (std::string_view("!<>=&|").find(c) != std::string_view::npos) {
            ++i;
            const char second = c == '&' || c == '|' ? c : '=';
            if (i < n && line[i] == second) ++i;
            t.kind = Token::Symbol;
        } else if (std::string_view("+-*/^[]~;%(),.").find(c) != std::string_view::npos) {
            ++i;
            t.kind = Token::Symbol;
        } else {
            return refuse(begin);
        }
        t.end = i;
        t.text = line.substr(begin, i - begin);
        out.tokens.push_back(t);
    }
}

namespace {

bool Is(const Token& t, std::string_view symbol) {
    return t.kind == Token::Symbol && t.text == symbol;
}

bool IsName(const Token& t, std::string_view name) {
    return t.kind == Token::Name && t.text == name;
}

bool OneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The methods of VirtualDub's application object, from its method tables (1.10 and VirtualDub2),
// by what they do to a job made from a source.
Call CallOf(std::string_view method) {
    // Each starts the job's input over.
    if (OneOf(method, {"Open", "OpenSequence"})) return Call::Open;
    // Each writes an output and with it ends the job; RunNullVideoPass analyses and writes
    // nothing, yet ends its job the same way. SaveFormat, SaveFormatAVI and SaveAudioFormat only
    // choose the format and belong to the settings.
    if (OneOf(method, {"SaveAVI", "SaveCompatibleAVI", "SaveSegmentedAVI", "SaveWAV", "SaveAudio", "SaveRawAudio",
                       "SaveRawVideo", "SaveImageSequence", "SaveImageSequence2", "SaveAnimatedGIF", "SaveAnimatedPNG",
                       "ExportViaEncoderSet", "RunNullVideoPass"}))
        return Call::Output;
    // The job's input changed or closed: a test picture in its place, more appended.
    if (OneOf(method, {"Append", "AppendSequence", "Close", "__OpenTest"})) return Call::File;
    // VirtualDub quits (and the list stops with it), plays the video in a window that waits for
    // the user, or serves the video to other programs until told to stop.
    if (OneOf(method, {"Exit", "Preview", "StartServer"})) return Call::Ending;
    return Call::None;
}

int Rank(Call c) {
    switch (c) {
        case Call::Output: return 4;
        case Call::Open: return 3;
        case Call::File: return 2;
        case Call::Ending: return 1;
        case Call::None: break;
    }
    return 0;
}

// What one statement (tokens [first, last)) does with VirtualDub's object.
void Classify(const std::vector<Token>& tokens, std::size_t first, std::size_t last, Statement& s) {
    auto at = [&](std::size_t k) -> const Token* { return k < last ? &tokens[k] : nullptr; };
    for (std::size_t k = first; k < last; ++k) {
        const Token& t = tokens[k];
        const bool member = k > first && Is(tokens[k - 1], ".");
        if (IsName(t, "VirtualDub") && !member) {
            const Token* dot = at(k + 1);
            const Token* name = at(k + 2);
            if (!dot || !Is(*dot, ".") || !name || name->kind != Token::Name) {
                if (s.refusal.empty()) s.refusal = "gives VirtualDub's object another name";
                continue;
            }
            const Token* paren = at(k + 3);
            const Call call = CallOf(name->text);
            // A method named without a call does nothing, but at the start of a statement it
            // has always been read as the call.
            if (call != Call::None && ((paren && Is(*paren, "(")) || k == first) && Rank(call) > Rank(s.call)) {
                s.call = call;
                s.method = std::string(name->text);
            }
        } else if (Is(t, "(") && k > first) {
            // A call of what is not a member: a method kept under a name of the script's own.
            const Token& before = tokens[k - 1];
            const bool cast =
                Is(before, ")") && k >= first + 3 && Is(tokens[k - 3], "(") &&
                (IsName(tokens[k - 2], "int") || IsName(tokens[k - 2], "long") || IsName(tokens[k - 2], "double"));
            const bool byName = before.kind == Token::Name && !(k - 1 > first && Is(tokens[k - 2], ".")) &&
                                !OneOf(before.text, {"declare", "int", "long", "double", "true", "false"});
            if ((byName || Is(before, "]") || (Is(before, ")") && !cast)) && s.refusal.empty())
                s.refusal = "calls a method through a name of its own";
        }
    }
}

}  // namespace

LineReading Read(std::string_view line) {
    LineReading r;
    LineTokens lt = Tokenize(line);
    r.stop = lt.stop;
    r.refused = lt.refused;
    std::size_t first = 0;
    for (std::size_t k = 0; k <= lt.tokens.size(); ++k) {
        const bool end = k == lt.tokens.size();
        if (!end && !Is(lt.tokens[k], ";")) continue;
        if (k > first) {
            Statement s;
            s.begin = lt.tokens[first].begin;
            s.end = end ? lt.tokens[k - 1].end : lt.tokens[k].end;
            Classify(lt.tokens, first, k, s);
            r.statements.push_back(std::move(s));
        }
        first = k + 1;
    }
    return r;
}

}  // namespace script

namespace {

using script::Call;

// Lines of a pass as VirtualDub may be given them: directives and the source's own file
// statements left out and counted, and what ends or diverts the run; a line keeps the rest of
// its statements as they were written.
class PassMaker {
public:
    explicit PassMaker(const std::string& source) : source_(source) {}

    void Take(std::string_view line, std::size_t number) {
        if (IsVirtualDubDirective(line)) {
            ++directives_;
            return;
        }
        const script::LineReading r = script::Read(line);
        bool cutAny = false;
        for (const script::Statement& s : r.statements) {
            if (!s.refusal.empty())
                throw Error("The settings source \"" + source_ + "\" cannot be used: line " + std::to_string(number) +
                            " (\"" + std::string(line) + "\") " + s.refusal +
                            ", so what it opens, saves or closes cannot be told. Write each call out as "
                            "\"VirtualDub.<method>(...)\"");
            cutAny = cutAny || s.call != Call::None;
        }
        if (!cutAny) {
            pass_->emplace_back(line);
            return;
        }
        // The statements left out go with the blanks that parted them from the rest.
        std::vector<char> cut(line.size(), 0);
        bool kept = r.refused;  // what VirtualDub refuses to read stays, to fail as it would
        bool contentBefore = false;
        for (const script::Statement& s : r.statements) {
            if (s.call == Call::None) {
                kept = contentBefore = true;
                continue;
            }
            ++(s.call == Call::Ending ? endings_ : fileStatements_);
            std::size_t from = s.begin, to = s.end;
            if (contentBefore) {
                while (from > 0 && IsBlank(line[from - 1]) && !cut[from - 1]) --from;
            } else {
                while (to < line.size() && IsBlank(line[to])) ++to;
            }
            std::fill(cut.begin() + static_cast<std::ptrdiff_t>(from), cut.begin() + static_cast<std::ptrdiff_t>(to),
                      1);
        }
        if (!kept) return;  // nothing of the line runs any more: a comment alone is not kept
        std::string rest;
        for (std::size_t i = 0; i < line.size(); ++i)
            if (!cut[i]) rest += line[i];
        pass_->push_back(std::move(rest));
    }
    // Part of a line, where a job starts or ends inside it.
    // A comment beside the statement that starts or ends the job goes with it.
    void TakePart(std::string_view part, std::size_t number) {
        part = WithoutTrailingBlanks(WithoutLeadingBlanks(part));
        const script::LineReading r = script::Read(part);
        if (!r.statements.empty() || r.refused) Take(part, number);
    }
    std::unique_ptr<TPass> Done() { return std::exchange(pass_, std::make_unique<TPass>()); }
    bool Empty() const { return pass_->empty(); }
    void LogLeftOut(ILog& log) const {
        if (directives_ > 0)
            log.LogLine("left out " + std::to_string(directives_) + " VirtualDub directive lines from " + source_);
        if (fileStatements_ > 0)
            log.LogLine("left out " + std::to_string(fileStatements_) +
                        " statements that open, append, save or close a file from " + source_);
        if (endings_ > 0)
            log.LogLine("left out " + std::to_string(endings_) +
                        " statements that end VirtualDub or start something outside the job (Exit, Preview, "
                        "StartServer) from " +
                        source_);
    }

private:
    const std::string& source_;
    std::unique_ptr<TPass> pass_ = std::make_unique<TPass>();
    std::size_t directives_ = 0;
    std::size_t fileStatements_ = 0;
    std::size_t endings_ = 0;
};

bool IsEndJob(std::string_view line) {
    line = WithoutLeadingBlanks(line);
    if (!StartsWith(line, "//")) return false;
    return StartsWith(WithoutLeadingBlanks(line.substr(2)), "$endjob");
}

// The first statement from `from` on that makes the call `call`, or none.
std::optional<std::size_t> FindCall(const script::LineReading& r, std::size_t from, Call call) {
    for (std::size_t k = from; k < r.statements.size(); ++k)
        if (r.statements[k].call == call) return k;
    return std::nullopt;
}

// The text of statements [from, to) of a line, with what stands between them.
std::string_view StatementsText(std::string_view line, const script::LineReading& r, std::size_t from, std::size_t to) {
    const std::size_t begin = from == 0 ? 0 : r.statements[from - 1].end;
    const std::size_t end = to >= r.statements.size() ? line.size() : r.statements[to].begin;
    return line.substr(begin, end - begin);
}

}  // namespace

void ParseVCFsClick(tVCFs& passes, ISourceRows& rows, ILog& log) {
    passes.Clear();
    log.Clear();
    const int count = rows.Count();
    for (int i = 0; i < count; ++i) {
        const std::string path = rows.Row(i);
        if (!FileExists(path)) {
            rows.SetRow(i, std::string());
            continue;
        }
        if (IsJobList(path)) {
            ParseJobsFile(passes, path, log);
        } else {
            PassMaker pass(path);
            std::size_t number = 0;
            for (const auto& line : ReadScriptLines(path)) pass.Take(line, ++number);
            pass.LogLeftOut(log);
            passes.AddPass(pass.Done());
        }
    }
}

void ParseJobsFile(tVCFs& passes, const std::string& path, ILog& log) {
    const std::string bytes = ReadFileBytes(path);
    log.LogLine("process Jobs File (" + path + ") -------------------");

    std::vector<std::string_view> lines;
    for (LineCursor cursor(bytes, ZeroByte::EndsLine); !cursor.AtEnd(); cursor.Advance())
        lines.push_back(cursor.Line());
    // Only statements count: a comment, a literal or a name that merely holds "VirtualDub.Open"
    // neither starts nor ends a job; a job may start or end inside a line.
    PassMaker pass(path);
    std::size_t at = 0, from = 0;  // where the next job is looked for: line, statement
    script::LineReading reading;
    std::size_t readingOf = static_cast<std::size_t>(-1);
    auto read = [&](std::size_t l) -> const script::LineReading& {
        if (readingOf != l) {
            reading = script::Read(lines[l]);
            readingOf = l;
        }
        return reading;
    };
    for (;;) {
        std::optional<std::size_t> open;
        for (; at < lines.size(); ++at, from = 0)
            if ((open = FindCall(read(at), from, Call::Open))) break;
        if (!open) break;
        const std::size_t openLine = at + 1;
        // The pass runs to the job's output call, whatever it is, and the next job is looked for
        // after it; a job that ends without one gives no pass.
        std::size_t line = at, start = *open + 1;
        bool saved = false;
        for (; line < lines.size(); ++line, start = 0) {
            if (start == 0 && IsEndJob(lines[line])) break;
            const script::LineReading& r = read(line);
            const std::optional<std::size_t> output = FindCall(r, start, Call::Output);
            const std::size_t to = output ? *output : r.statements.size();
            if (start == 0 && !output)
                pass.Take(lines[line], line + 1);
            else
                pass.TakePart(StatementsText(lines[line], r, start, to), line + 1);
            if (output) {
                saved = true;
                at = line;
                from = *output + 1;
                break;
            }
        }
        if (!saved) {
            log.LogLine("the job opened at line " + std::to_string(openLine) + " of " + path +
                        " writes no output (no SaveAVI or other output call), so it gives no pass");
            pass.Done();
            at = line;
            from = 0;
            continue;
        }
        // A job that leaves nothing for its pass ends the reading, as a job of no lines does.
        if (pass.Empty()) break;
        passes.AddPass(pass.Done());
    }
    pass.LogLeftOut(log);
    log.LogLine("... done");
}

namespace {

// Calls VirtualDub 1.10 does not have: VirtualDub2's output formats, sequences, preferences and
// filter updates. A job that makes one fails there ("Class 'VDApplication' does not have a member
// called 'SaveFormat'").
constexpr std::string_view kVirtualDub2Only[] = {
    "VirtualDub.SaveFormatAVI",          "VirtualDub.SaveFormat",
    "VirtualDub.SaveAudioFormat",        "VirtualDub.SaveAudio",
    "VirtualDub.OpenSequence",           "VirtualDub.AppendSequence",
    "VirtualDub.SaveImageSequence2",     "VirtualDub.SaveAnimatedPNG",
    "VirtualDub.SetPreferencesBool",     "VirtualDub.SetPreferencesInt",
    "VirtualDub.SetPreferencesString",   "VirtualDub.video.filters.BeginUpdate",
    "VirtualDub.video.filters.EndUpdate"};

// The members a line names from VirtualDub's object, each as "VirtualDub.video.filters.Add"
// ("[]" for an index).
std::vector<std::string> MembersNamed(std::string_view line) {
    const script::LineTokens lt = script::Tokenize(line);
    const auto& t = lt.tokens;
    auto is = [&](std::size_t k, std::string_view symbol) {
        return k < t.size() && t[k].kind == script::Token::Symbol && t[k].text == symbol;
    };
    std::vector<std::string> out;
    for (std::size_t k = 0; k < t.size(); ++k) {
        if (t[k].kind != script::Token::Name || t[k].text != "VirtualDub" || (k > 0 && is(k - 1, "."))) continue;
        std::string path = "VirtualDub";
        std::size_t j = k + 1;
        for (;;) {
            if (is(j, ".") && j + 1 < t.size() && t[j + 1].kind == script::Token::Name) {
                path += ".";
                path += t[j + 1].text;
                j += 2;
            } else if (is(j, "[")) {
                int depth = 0;
                for (; j < t.size(); ++j) {
                    if (is(j, "[")) ++depth;
                    if (is(j, "]") && --depth == 0) break;
                }
                path += "[]";
                ++j;
            } else {
                break;
            }
        }
        out.push_back(std::move(path));
    }
    return out;
}

std::uint32_t Le32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

}  // namespace

std::optional<ProgramVersion> ReadProgramVersion(std::string_view bytes) {
    // The version resource: the key "VS_VERSION_INFO" in UTF-16, then, on a 4-byte boundary of
    // the resource, the fixed part, which opens with its signature 0xFEEF04BD.
    static const std::string key = [] {
        std::string k;
        for (const char c : std::string_view("VS_VERSION_INFO")) k += {c, '\0'};
        return k + std::string(2, '\0');
    }();
    for (std::size_t at = bytes.find(key); at != std::string_view::npos; at = bytes.find(key, at + 1)) {
        for (std::size_t s = at + key.size(); s < at + key.size() + 8 && s + 16 <= bytes.size(); ++s) {
            if (Le32(bytes, s) != 0xFEEF04BDu) continue;
            const std::uint32_t ms = Le32(bytes, s + 8), ls = Le32(bytes, s + 12);
            return ProgramVersion{ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF};
        }
    }
    return std::nullopt;
}

void LogCallsVirtualDubLacks(const tVCFs& passes, const std::function<std::string()>& virtualDub, ILog& log) {
    std::string path;
    std::optional<ProgramVersion> version;
    try {
        path = virtualDub();
        if (path.empty() || !sys::IsRegularFile(path)) return;
        version = ReadProgramVersion(ReadFileBytes(path));
    } catch (const Error&) {
        return;  // a VirtualDub that cannot be read is said when the batch is run
    }
    // VirtualDub2 calls itself 2.x; what it made 1.x has every call of 1.10 and none of its own.
    if (!version || version->major >= 2) return;
    std::vector<std::string> lacking;
    for (int k = 0; k < passes.Count(); ++k) {
        for (const std::string& line : passes.GetPass(k)) {
            for (const std::string& member : MembersNamed(line)) {
                for (const std::string_view call : kVirtualDub2Only) {
                    if (member.compare(0, call.size(), call) != 0) continue;
                    if (member.size() > call.size() && member[call.size()] != '.' && member[call.size()] != '[')
                        continue;
                    const std::string said = std::string(call) + " (pass " + std::to_string(k + 1) + ")";
                    const bool known = std::any_of(lacking.begin(), lacking.end(), [&](const std::string& l) {
                        return l.compare(0, call.size() + 1, std::string(call) + " ") == 0;
                    });
                    if (!known) lacking.push_back(said);
                }
            }
        }
    }
    if (lacking.empty()) return;
    std::string list;
    for (const std::string& l : lacking) list += (list.empty() ? "" : ", ") + l;
    log.LogLine("VirtualDub " + std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
                std::to_string(version->build) + " (" + path + ") has no " + list +
                ": these are VirtualDub2's, and every job that makes one will fail there");
}

}  // namespace ost
