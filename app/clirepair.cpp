// "repair": a torn list written anew with its whole jobs, the torn one kept beside it.

#include <QCommandLineParser>

#include <string>

#include "app/clicontext.h"
#include "batch/repair.h"
#include "batch/sharedrun.h"
#include "common/errors.h"

namespace ost::cli {

int Repair(const QCommandLineParser& parser) {
    const QStringList lists = parser.positionalArguments();
    if (lists.size() != 1) throw UsageError{"Name the one job list to repair"};
    Context context(parser);
    const std::string list = Bytes(lists.front());
    const TRepairResult result = RepairList(list, TListUpdater(*context.wine));
    const std::vector<std::string> lines = RepairText(list, result);
    // A list being written is not torn; it cannot be told yet what it will be.
    if (result.shape == ListShape::Cut) throw Error(lines.front());
    for (const std::string& line : lines) Print(stdout, line);
    return kExitOk;
}

}  // namespace ost::cli
