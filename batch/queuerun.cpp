#include "batch/queuerun.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/fileidentity.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/textfile.h"
#include "settings/regstore.h"

namespace ost {

TQueueCommand QueueCommand(const TWineSetup& setup) {
    const std::string program = setup.Resolve(setup.ProgramPath());
    TQueueCommand command;
#ifdef _WIN32
    command.program = program;
    command.nativeArguments = "/r /x";
#else
    if (!setup.WineMode()) {
        command.program = program;
        command.arguments = {"/r", "/x"};
        return command;
    }
    const std::string wine = sys::FindOnPath("wine");
    if (wine.empty())
        throw Error(
            "VirtualDub is a Windows program, and Wine is not installed: no \"wine\" program was found "
            "on the PATH");
    if (!sys::IsRegularFile(program)) throw Error("VirtualDub was not found at \"" + program + "\"");
    command.program = wine;
    command.arguments = {program, "/r", "/x"};
    command.environment = {{"WINEPREFIX", setup.Prefix()->Folder()}};
    command.workingFolder = ExtractFilePath(program);  // VirtualDub finds its job list in its own folder
#endif
    return command;
}

TQueueCommand SharedQueueCommand(const TWineSetup& setup, const std::string& list) {
    TQueueCommand command = QueueCommand(setup);
#ifdef _WIN32
    command.nativeArguments = "/master \"" + list + "\" /r /x";
#else
    auto& a = command.arguments;
    a.insert(a.end() - 2, {"/master", list});
#endif
    return command;
}

namespace {

// VirtualDub takes the preference as set only from a non-zero dword.
bool IsSetDword(std::uint32_t type, const std::string& data) {
    return type == 4 && data.size() == 4 && data != std::string(4, '\0');
}

// "/name" on the command line, in any case, as VirtualDub looks its switches up.
bool HasSwitch(const TQueueCommand& command, std::string_view name) {
    std::vector<std::string> words = command.arguments;
    for (std::size_t from = 0; from < command.nativeArguments.size();) {
        const std::size_t end = std::min(command.nativeArguments.find(' ', from), command.nativeArguments.size());
        if (end > from) words.push_back(command.nativeArguments.substr(from, end - from));
        from = end + 1;
    }
    return std::any_of(words.begin(), words.end(), [&](const std::string& w) {
        return w.size() > 1 && w[0] == '/' && SameNoCase(w.substr(1), name);
    });
}

#ifdef _WIN32
std::string Environment(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    if (value == nullptr) return {};
    std::u16string units;
    for (; *value != 0; ++value) units += static_cast<char16_t>(*value);
    return Utf16ToUtf8(units);
}
#endif

}  // namespace

std::string QueueListPath([[maybe_unused]] const TWineSetup& setup, const std::string& program,
                          const TQueueCommand& command, bool* profile) {
    const std::string beside = ExtractFilePath(program) + "VirtualDub.jobs";
    if (profile != nullptr) *profile = false;
#ifndef _WIN32
    if (!setup.WineMode()) return beside;  // no registry and no profile folder to look in
    // The prefix's user keys, where Wine keeps HKEY_CURRENT_USER; a prefix not yet started has none.
    std::string userKeys;
    try {
        userKeys = ReadFileBytes(setup.Prefix()->Folder() + "/user.reg");
    } catch (const Error&) {
    }
#endif
    // A settings file beside the program replaces the registry (VirtualDub's portable mode).
    const std::string ini = ExtractFilePath(program) + "VirtualDub.ini";
    bool set = false;
    if (sys::IsRegularFile(ini)) {
        try {
            set = ProfilePathSetInIni(ReadFileBytes(ini));
        } catch (const Error&) {
            // VirtualDub would ask whether to go on with its defaults; those keep the list beside it.
        }
    } else {
#ifdef _WIN32
        const auto value =
            RegistryStore().GetValue(std::string(kVirtualDubPreferencesKey), std::string(kProfilePathName));
        set = value && IsSetDword(value->type, value->data);
#else
        const auto value = ReadWineRegValue(userKeys, kVirtualDubPreferencesKey, kProfilePathName);
        set = value && IsSetDword(value->type, value->data);
#endif
    }
    if (!(HasSwitch(command, "useprofile") || (set && !HasSwitch(command, "nouseprofile")))) return beside;
    if (profile != nullptr) *profile = true;
    const std::string inProfile = "\\virtualdub.org\\VirtualDub\\VirtualDub.jobs";
#ifdef _WIN32
    return Environment(L"LOCALAPPDATA") + inProfile;
#else
    // Wine keeps the folder's name with the user's shell folders; a prefix without them has it
    // where Wine makes it, under the user's name.
    std::string local;
    const auto folder = ReadWineRegValue(
        userKeys, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Local AppData");
    if (folder && folder->type == 1 && IsWindowsFormPath(folder->data)) {
        local = folder->data;
    } else {
        const char* user = std::getenv("USER");
        local = std::string("C:\\users\\") + (user != nullptr ? user : "") + "\\AppData\\Local";
    }
    return setup.Prefix()->ToUnix(local + inProfile);
#endif
}

TQueueRun PrepareQueueRun(const TWineSetup& setup, const std::string& virtualDubPath, const std::string& jobListPath) {
    if (std::none_of(virtualDubPath.begin(), virtualDubPath.end(),
                     [](char c) { return static_cast<unsigned char>(c) > ' '; }))
        throw Error("The VirtualDub path is empty. Set it on the Settings page, or let \"wiz\" find VirtualDub");
    TQueueRun run;
    run.program = setup.Resolve(virtualDubPath);
    if (!sys::IsRegularFile(run.program)) throw Error("VirtualDub was not found at \"" + run.program + "\"");
    run.command = QueueCommand(setup);
    bool profile = false;
    run.runs = QueueListPath(setup, run.program, run.command, &profile);
    run.where = profile ? "in the user's profile, as VirtualDub's preference \"Use profile-local path\" says"
                        : "beside the program";
    run.named = jobListPath;
    try {
        run.named = setup.Resolve(jobListPath);
    } catch (const Error&) {
        // A job list that cannot be found is not the one VirtualDub runs; the caller says so.
    }
    // One file however it is named: relative, through a link, or as Wine spells it.
    run.same = SameFile(run.named, run.runs);
    // VirtualDub would wait for ever on a pipe or a device, and the run would never be seen.
    if (sys::KindOf(run.runs) == sys::Kind::Other) throw FileOpenError(run.runs, sys::kNotRegularFile);
    return run;
}

}  // namespace ost
