#pragma once
// The Settings page's "Watch folders" list, and the watch the window keeps of them while it is
// open: the watch command's engine on a thread of its own, handing the files that arrive to the
// window, which queues them into its job list with the command's rules.

#include <QObject>
#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "batch/make.h"
#include "batch/watchfolder.h"

class QLabel;
class QPushButton;
class QSpacerItem;
class QTreeWidget;

namespace ost {

// The list of folders, each with or without its subfolders.
class TWatchFolders : public QWidget {
    Q_OBJECT
public:
    explicit TWatchFolders(QWidget* parent);

    QLabel* Label12;                  // "Watch folders"
    QTreeWidget* lvWatchFolders;      // folder, "With subfolders"
    QPushButton* bAddWatchFolder;     // "Add folder..."
    QPushButton* bRemoveWatchFolder;  // "Remove"
    QSpacerItem* indent;              // before the list
    QSpacerItem* buttonGap;           // between the list and its buttons

    struct Row {
        std::string folder;
        bool deep = false;
    };
    std::vector<Row> Rows() const;
    // As the settings keep them: "+FOLDER" with its subfolders, "-FOLDER" without.
    std::vector<std::string> Items() const;
    void SetItems(const std::vector<std::string>& items);
    // A folder already listed (spelled alike) is not listed twice.
    void AddFolder(const QString& folder, bool deep);

    // Asks the user for a folder for "Add folder..."; "" when cancelled.
    std::function<QString()> ChooseFolder;

signals:
    // A folder was added or removed, or its subfolders taken in or left out.
    void changed();

private:
    bool filling_ = false;
};

struct TWatchCore;

// Files that arrived, handed to the window, and what became of each: answered once. One dropped
// unanswered (the window closing, its work stopped) answers that each file waits.
struct TWatchAsk {
    explicit TWatchAsk(std::vector<std::string> files);
    ~TWatchAsk();
    TWatchAsk(const TWatchAsk&) = delete;
    TWatchAsk& operator=(const TWatchAsk&) = delete;

    std::vector<std::string> files;
    std::vector<TQueueAnswer> answers;            // one per file; each waits until it is queued
    std::vector<std::vector<std::uint64_t>> ids;  // the jobs of each file queued
    std::shared_ptr<TWatchCore> core;
    // Where they were queued, and how, for the rows' status.
    std::string list;
    int passes = 0;
    std::string outputFolder;
    bool keepLastOnly = false;

    void Reply();
    std::future<std::vector<TQueueAnswer>> Answered() { return reply_.get_future(); }

private:
    std::promise<std::vector<TQueueAnswer>> reply_;
    bool replied_ = false;
};

// Queues the files asked into the list, on any thread but the window's: the list may be on a
// share, or changed through Wine's helper.
void QueueAsked(TWatchAsk& ask);

// The watch of the folders listed, with the settings as the window showed them when it began: one
// watch of the engine for each of `watches` (those with subfolders, those without).
class TWindowWatch : public QObject {
    Q_OBJECT
public:
    TWindowWatch(std::vector<TWatchOptions> watches, TMakeRequest settings, QObject* parent = nullptr);
    // Stops; a thread a disk holds is left to end on its own.
    ~TWindowWatch() override;
    // True once the watch has ended: stopped, or unable to begin.
    bool Ended() const;
    // The folders watched, with subfolders or without, as it began.
    const std::vector<std::string>& Folders() const { return folders_; }

signals:
    // Files arrived: answer `ask` (on the window's thread, or later from any other).
    void arrived(std::shared_ptr<ost::TWatchAsk> ask);
    void logLine(const QString& line);

private:
    std::shared_ptr<TWatchCore> core_;
    std::vector<std::string> folders_;
    std::thread thread_;
};

}  // namespace ost
