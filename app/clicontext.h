#pragma once
// What the command line's commands share: the arguments as the bytes they were given as, the
// stored settings without a window, and how VirtualDub sees files.

#include <QCommandLineParser>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/cli.h"
#include "batch/sharedrun.h"
#include "common/appinfo.h"
#include "jobs/vcfs.h"
#include "settings/formstorage.h"
#include "settings/store.h"
#include "wine/prefix.h"

namespace ost::cli {

// A usage error: said with the subcommand's usage line, exit code 2.
struct UsageError {
    std::string message;
};

void Print(std::FILE* to, const std::string& line);
// The window's box text, with the full stop the error display adds.
void Fail(const std::string& message);
bool StderrIsTerminal();

// The arguments as given. Elsewhere than on Windows a path's bytes need not be UTF-8, and the file
// system takes them as they are: each byte that is not part of a well-formed sequence travels
// through Qt as a lone low surrogate (U+DC80 to U+DCFF), and Bytes gives it back as that byte.
QStringList ArgumentsOf(const std::vector<std::string>& given);
// An argument's text as the bytes it was given as.
std::string Bytes(const QString& text);
std::string Value(const QCommandLineParser& parser, const char* name);
std::vector<std::string> Values(const QCommandLineParser& parser, const char* name);

// The stored settings without a window: the rows and paths the window would start with.
class StoredValues : public IFormHost {
public:
    std::vector<std::string> sources{kInitialSource};
    std::string jobList = kInitialJobList;
    std::string virtualDub = kInitialVirtualDub;
    std::string mask = kDefaultVideoMask;  // the window's "Add folder..." mask
    std::string instances = "1";
    std::string sharedList;
    std::vector<std::string> pathMap;
    std::string outputFolder;
    std::string keepLastOnly = "0";

    TWindowPlacement GetPlacement() const override { return {}; }
    void SetNormalRect(int, int, int, int) override {}
    void SetWindowState(TWindowState) override {}
    void PostMinimizeApplication() override {}
    bool ApplicationMinimized() const override { return false; }
    int PixelsPerInch() const override { return 96; }
    std::pair<int, int> ScreenSize() const override { return {0, 0}; }
    bool FitsOnScreen(int, int, int, int) const override { return false; }
    bool GetText(const std::string& prop, std::string& text) const override;
    void SetText(const std::string& prop, const std::string& text) override;
    bool GetStrings(const std::string& prop, std::vector<std::string>& items) const override;
    void SetStrings(const std::string& prop, const std::vector<std::string>& items) override;
};

class RowList : public ISourceRows {
public:
    explicit RowList(std::vector<std::string> rows) : rows_(std::move(rows)) {}
    int Count() const override { return static_cast<int>(rows_.size()); }
    std::string Row(int i) const override { return rows_[static_cast<std::size_t>(i)]; }
    void SetRow(int i, const std::string& text) override { rows_[static_cast<std::size_t>(i)] = text; }

private:
    std::vector<std::string> rows_;
};

class PrintedLog : public ILog {
public:
    void Clear() override {}
    void LogLine(const std::string& line) override { Print(stdout, line); }
};

// What every subcommand shares: the store named by --settings or the user's own, what it holds,
// and how VirtualDub sees files.
struct Context {
    std::shared_ptr<IStore> store;
    StoredValues stored;
    std::unique_ptr<TWineSetup> wine;

    explicit Context(const QCommandLineParser& parser);
    // More than one VirtualDub: --instances and --shared, else what the Settings page says.
    TSharedSettings Shared(const QCommandLineParser& parser) const;
    std::string JobListNamed(const QCommandLineParser& parser) const;
    // Keep only the result: --keep-last-only, else what the Settings page says.
    bool KeepLastOnly(const QCommandLineParser& parser) const;
    // The output folder: --output-folder, else the Settings page's, as the program opens it; ""
    // for none. Throws Error when it names no folder.
    std::string OutputFolder(const QCommandLineParser& parser) const;
    // The job list named by -o, else the stored one, as the program opens it.
    std::string JobList(const QCommandLineParser& parser) const;
};

// The commands.
int Make(const QCommandLineParser& parser);
int Status(const QCommandLineParser& parser);
int Run(const QCommandLineParser& parser);
int Watch(const QCommandLineParser& parser);
int Repair(const QCommandLineParser& parser);
// What the list at `jobList` came to, on standard output, and the exit code that says it;
// `stopped` jobs were taken off it by a stop; the jobs `warned` (by id) were seen with warnings.
// `into`, when given, receives the report in place of standard output. With `progressFrom`, the
// jobs running on this machine say how far they are, as VirtualDub run so shows it.
int Report(const std::string& jobList, bool json, std::size_t stopped = 0,
           const std::unordered_set<std::uint64_t>* warned = nullptr, std::string* into = nullptr,
           const TWineSetup* progressFrom = nullptr);

}  // namespace ost::cli
