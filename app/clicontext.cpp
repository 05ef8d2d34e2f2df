/*
 * Gives the subcommands their common ground: message output, arguments carried through Qt without
 * losing bytes, and the settings that hold for this run. A Context opens the settings store,
 * restores the stored values into a plain object that takes the window's place, and sets up path
 * resolution from them. Its methods then let an option on the command line win over the stored
 * value. They depend on the restore, so the constructor does that before it calls one of them
 * itself.
 */
#include "app/clicontext.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "common/errors.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/text.h"
#include "qt/text.h"
#include "settings/regfile.h"

namespace ost::cli {

using qt::Q;
using qt::S;

namespace {

// Bounds --instances only; the stored number is held to MaxInstances() instead.
constexpr int kMostInstances = 64;

}  // namespace

// Written by length rather than through a format, so percent signs and zero bytes in a path come
// out unchanged.
void Print(std::FILE* to, const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), to);
    std::fputc('\n', to);
}

// Outside Windows, well-formed UTF-8 is converted as it is and each other byte becomes 0xDC00 plus
// its value: a lone 0xE9 travels as U+DCE9. Bytes is the inverse, and the two must change
// together.
QStringList ArgumentsOf(const std::vector<std::string>& given) {
#ifdef _WIN32
    (void)given;
    return QCoreApplication::arguments();  // Qt takes them from the system's UTF-16 command line
#else
    QStringList arguments;
    for (const std::string& arg : given) {
        QString text;
        for (std::size_t i = 0; i < arg.size();) {
            if (const std::size_t n = Utf8SequenceAt(arg, i); n > 0) {
                text += Q(std::string_view(arg).substr(i, n));
                i += n;
            } else {
                // The cast to unsigned char matters where char is signed: 0xE9 would otherwise be
                // added as -23 and give U+DBE9, which Bytes does not recognise.
                text += QChar(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(arg[i++])));
            }
        }
        arguments.push_back(text);
    }
    return arguments;
#endif
}

std::string Bytes(const QString& text) {
#ifdef _WIN32
    return S(text);
#else
    std::string out;
    qsizetype from = 0;
    // Runs one step past the last character, so that the ordinary text after the last escaped byte
    // is written too.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        // A low surrogate after a high one is half of a real character and must stay. U+1F4FC is
        // the pair D83D DCFC, whose second half lies in the escape range and would otherwise be
        // torn off as byte 0xFC.
        const bool escaped = i < text.size() && text[i].isLowSurrogate() && text[i].unicode() >= 0xDC80 &&
                             text[i].unicode() <= 0xDCFF && (i == 0 || !text[i - 1].isHighSurrogate());
        if (i < text.size() && !escaped) continue;
        out += S(text.mid(from, i - from));
        if (escaped) out += static_cast<char>(text[i].unicode() - 0xDC00);
        from = i + 1;
    }
    return out;
#endif
}

// When an option is repeated, the parser's value is the last one given; Values keeps them all in
// order.
std::string Value(const QCommandLineParser& parser, const char* name) {
    return Bytes(parser.value(QString::fromLatin1(name)));
}

std::vector<std::string> Values(const QCommandLineParser& parser, const char* name) {
    std::vector<std::string> values;
    for (const QString& v : parser.values(QString::fromLatin1(name))) values.push_back(Bytes(v));
    return values;
}

// The test for an empty message comes first because back() may not be called on an empty string.
void Fail(const std::string& message) {
    Print(stderr, "ostrevin: " + message + (message.empty() || message.back() == '.' ? "" : "."));
}

bool StderrIsTerminal() {
#ifdef _WIN32
    return false;
#else
    return ::isatty(2) != 0;
#endif
}

// An unknown property answers false and leaves `text` as it was.
bool StoredValues::GetText(const std::string& prop, std::string& text) const {
    if (prop == "virtualdubjobs.Text") return text = jobList, true;
    if (prop == "vdubPath.Text") return text = virtualDub, true;
    if (prop == "VideoMask.Text") return text = mask, true;
    if (prop == "Instances.Text") return text = instances, true;
    if (prop == "SharedJobList.Text") return text = sharedList, true;
    if (prop == "OutputFolder.Text") return text = outputFolder, true;
    if (prop == "KeepLastOnly.Checked") return text = keepLastOnly, true;
    return false;
}
// Any name not listed falls through to the job list, so a new text property needs its own branch
// here, or storing it would overwrite that path.
void StoredValues::SetText(const std::string& prop, const std::string& text) {
    (prop == "vdubPath.Text"          ? virtualDub
     : prop == "VideoMask.Text"       ? mask
     : prop == "Instances.Text"       ? instances
     : prop == "SharedJobList.Text"   ? sharedList
     : prop == "OutputFolder.Text"    ? outputFolder
     : prop == "KeepLastOnly.Checked" ? keepLastOnly
                                      : jobList) = text;
}
// Every name but "PathMap.Items" means the sources, here and in SetStrings.
bool StoredValues::GetStrings(const std::string& prop, std::vector<std::string>& items) const {
    items = prop == "PathMap.Items" ? pathMap : sources;
    return true;
}
void StoredValues::SetStrings(const std::string& prop, const std::vector<std::string>& items) {
    (prop == "PathMap.Items" ? pathMap : sources) = items;
}

// The order matters: the stored values are restored first, because the path setup takes the stored
// VirtualDub path and the folders to clear depend on both.
Context::Context(const QCommandLineParser& parser) {
    const std::string settings = Value(parser, "settings");
    if (parser.isSet(QStringLiteral("settings")) && !sys::IsRegularFile(settings))
        throw Error("The settings file \"" + settings + "\" was not found");
    // A store named here is only read: a mistaken name must not cost the user that file.
    store = parser.isSet(QStringLiteral("settings"))
                ? std::make_shared<RegFileStore>(settings, RegFileStore::Access::ReadOnly)
                : OpenUserStore(qt::UserConfigFolder());
    if (const std::string notice = store->TakeNotice(); !notice.empty()) Fail(notice);
    TFormStorage storage(*store, stored, S(QCoreApplication::applicationFilePath()));
    storage.IniSection = "Ostrevin";
    storage.StoredProps = {"ListBox2.Items", "virtualdubjobs.Text", "vdubPath.Text",
                           "VideoMask.Text", "Instances.Text",      "SharedJobList.Text",
                           "PathMap.Items",  "OutputFolder.Text",   "KeepLastOnly.Checked"};
    storage.RestoreProperties();
    // getenv gives null for an unset variable, hence the empty strings below.
    const char* prefix = std::getenv("WINEPREFIX");
    const char* home = std::getenv("HOME");
    wine = std::make_unique<TWineSetup>(stored.virtualDub, prefix ? prefix : "", home ? home : "");
    // What killed writes left beside the store and the lists goes as the program starts.
    std::vector<std::string> folders;
    // Only a file store has a folder to clear, and the folder of a store named with --settings is
    // left alone.
    if (const auto* file = dynamic_cast<const RegFileStore*>(store.get());
        file && !parser.isSet(QStringLiteral("settings")))
        folders.push_back(ExtractFilePath(file->path()));
    // optionNames holds the options found on the command line, so this also works for commands
    // that never declared "shared".
    const bool sharedGiven = parser.optionNames().contains(QStringLiteral("shared"));
    for (const std::string& list : {JobListNamed(parser), sharedGiven ? Value(parser, "shared") : stored.sharedList}) {
        // Inside the loop, so that one list that fails does not keep the other's folder from being
        // cleared.
        try {
            if (!list.empty()) folders.push_back(ExtractFilePath(ExpandFileName(wine->Resolve(list))));
        } catch (const Error&) {
            // A list that cannot be found is said where it is used.
        }
    }
    for (const std::string& folder : folders) sys::ClearLeftoverTemporaries(folder);
}

TSharedSettings Context::Shared(const QCommandLineParser& parser) const {
    TSharedSettings shared;
    // atoi gives 0 for text that is no number, and the clamp raises that to 1. A bad stored value
    // is thus adjusted, while a bad --instances is refused.
    shared.instances = std::clamp(std::atoi(stored.instances.c_str()), 1, MaxInstances());
    if (parser.isSet(QStringLiteral("instances"))) {
        bool ok = false;
        shared.instances = parser.value(QStringLiteral("instances")).toInt(&ok);
        // More than the cores is allowed here: jobs that wait on a network share gain from it.
        if (!ok || shared.instances < 1 || shared.instances > kMostInstances)
            throw UsageError{"--instances takes a number from 1 to " + std::to_string(kMostInstances)};
    }
    // An option that is present wins even when its value is empty.
    shared.sharedList = parser.isSet(QStringLiteral("shared")) ? Value(parser, "shared") : stored.sharedList;
    shared.pathMap = stored.pathMap;
    if (parser.optionNames().contains(QStringLiteral("map"))) {  // "run" has no such option
        // Replaces the stored map as a whole; the two are not merged.
        shared.pathMap = Values(parser, "map");
    }
    return shared;
}

// The name is returned unresolved; JobList resolves it.
std::string Context::JobListNamed(const QCommandLineParser& parser) const {
    return parser.isSet(QStringLiteral("output")) ? Value(parser, "output") : stored.jobList;
}

// The option can only switch this on; it cannot undo a stored "1".
bool Context::KeepLastOnly(const QCommandLineParser& parser) const {
    return parser.isSet(QStringLiteral("keep-last-only")) || stored.keepLastOnly == "1";
}

std::string Context::JobList(const QCommandLineParser& parser) const {
    return ExpandFileName(wine->Resolve(JobListNamed(parser)));
}

std::string Context::OutputFolder(const QCommandLineParser& parser) const {
    std::string folder =
        parser.isSet(QStringLiteral("output-folder")) ? Value(parser, "output-folder") : stored.outputFolder;
    // No folder is a valid answer, so it returns before the existence check.
    if (folder.empty()) return folder;
    folder = ExpandFileName(wine->Resolve(folder));
    if (!sys::IsFolder(folder)) throw Error("The output folder \"" + folder + "\" was not found");
    return folder;
}

}  // namespace ost::cli
