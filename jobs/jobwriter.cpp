#include "jobs/jobwriter.h"

#include "common/appinfo.h"
#include "common/errors.h"
#include "common/paths.h"
#include "common/textfile.h"

namespace ost {

std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement) {
    if (search.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(search, from)) != std::string_view::npos; from = at + search.size()) {
        out.append(text, from, at - from);
        out += replacement;
    }
    out.append(text, from);
    return out;
}

std::string EscapeBackslashes(std::string_view path) {
    return ReplaceAll(path, "\\", "\\\\");
}

std::string EscapeScriptString(std::string_view path) {
    return ReplaceAll(EscapeBackslashes(path), "\"", "\\\"");
}

std::string PassOutputPath(const std::string& video, const std::string& previous, int k) {
    if (previous.empty()) {
        std::string ext = ExtractFileExt(video);
        return ChangeFileExt(video, " - 0" + ext);
    }
    std::string ext = ExtractFileExt(previous);
    std::string bare = ReplaceAll(previous, " - " + std::to_string(k - 1) + ext, ext);
    return ChangeFileExt(bare, " - " + std::to_string(k) + ext);
}

namespace {

void Line(std::string& out, std::string_view text) {
    out += text;
    out += "\r\n";
}

void CheckNoLineBreak(const std::string& video) {
    if (video.find_first_of("\r\n") != std::string::npos)
        throw Error("The file name \"" + video + "\" holds a line break, which a job list cannot hold");
}

}  // namespace

std::string BuildJobList(const std::vector<std::string>& videos, const tVCFs& passes) {
    const int passCount = passes.Count();
    const long long jobCount = static_cast<long long>(videos.size()) * passCount;
    std::string out;
    std::size_t passBytes = 0;
    for (int k = 0; k < passCount; ++k)
        for (const auto& l : passes.GetPass(k)) passBytes += l.size() + 2;
    std::size_t pathBytes = 0;
    if (passCount > 0)
        for (const auto& v : videos) pathBytes += v.size();
    out.reserve(512 + static_cast<std::size_t>(jobCount) * 260 + videos.size() * passBytes +
                pathBytes * static_cast<std::size_t>(passCount) * 6);

    Line(out, "// VirtualDub job list (Sylia script format)");
    Line(out, "// Generated with Ostrevin. ");
    Line(out, std::string("// product page at ") + kHomePage + " ");
    Line(out, "// This is a program generated file -- edit at your own risk. ");
    Line(out, "//");
    Line(out, "// $numjobs " + std::to_string(jobCount));
    Line(out, "//");

    long long job = 0;
    if (passCount > 0) {
        for (const auto& video : videos) {
            CheckNoLineBreak(video);
            std::string previous;
            for (int k = 0; k < passCount; ++k) {
                const std::string& input = previous.empty() ? video : previous;
                std::string output = PassOutputPath(video, previous, k);
                Line(out, "");
                Line(out, "// $job \"Auto-Job " + std::to_string(++job) + "\"");
                out += "// $input \"";
                out += input;
                Line(out, "\"");
                out += "// $output \"";
                out += output;
                Line(out, "\"");
                Line(out, "// $script");
                Line(out, "");
                out += "VirtualDub.Open(\"";
                out += EscapeScriptString(input);
                Line(out, "\",\"\",0);");
                for (const auto& l : passes.GetPass(k)) Line(out, l);
                out += "VirtualDub.SaveAVI(\"";
                out += EscapeScriptString(output);
                Line(out, "\");");
                Line(out, "VirtualDub.Close();");
                Line(out, "// $endjob");
                Line(out, "//");
                Line(out, "//--------------------------------------------------");
                previous = std::move(output);
            }
        }
    }
    Line(out, "// $done");
    return out;
}

void suitempMakeJobsFileClick(const std::vector<std::string>& videos, ISourceRows& rows, ILog& log, tVCFs& passes,
                              const std::string& outputPath) {
    ParseVCFsClick(passes, rows, log);
    WriteFileAtomic(outputPath, BuildJobList(videos, passes));
}

}  // namespace ost
